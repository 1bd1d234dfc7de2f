/*
 * Starts an Xvfb server as a child process, reads the display number it prints, and ends it with
 * the object.
 */
#include "xvfbdisplay.h"

#include <QDeadlineTimer>

XvfbDisplay::~XvfbDisplay()
{
    m_server.terminate();
    m_server.waitForFinished(5000);
}

QString XvfbDisplay::start(int timeoutMs)
{
    // -displayfd makes the server pick a free display and print its number once it accepts.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    if (!m_server.waitForStarted(timeoutMs))
        return {};
    const QDeadlineTimer deadline(timeoutMs);
    // Waits for a whole line, since the number may arrive in pieces, and stops early if the server
    // exits.
    while (!m_server.canReadLine() && !deadline.hasExpired() && m_server.state() == QProcess::Running)
        m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    if (!m_server.canReadLine())
        return {};
    // A printed "99" and newline become ":99".
    return QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
}
