// The process's resident memory in kB, from /proc/self/status; -1 when it cannot be read.
#pragma once

#include <QFile>
#include <QRegularExpression>

inline qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
