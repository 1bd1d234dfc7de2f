// Readers of /etc/machine-id and os-release. os-release values may be quoted with " or ' and
// use backslash escapes (os-release(5)); only VERSION_ID matters here.
#include "stats/machine.h"

#include <QFile>
#include <QList>

namespace Machine {
namespace {

// Reading stops here, so a longer file is cut at this size rather than refused.
constexpr qint64 maxFileBytes = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(maxFileBytes);
}

QByteArray unquote(QByteArray value)
{
    // The size check keeps a lone quote from counting as both ends. Escapes are undone only inside
    // matching quotes; a backslash that ends the value stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
        QByteArray plain;
        for (qsizetype i = 0; i < value.size(); ++i)
            plain += (value[i] == '\\' && i + 1 < value.size()) ? value[++i] : value[i];
        return plain;
    }
    return value;
}

// The decimal number at the start of a component; nothing when it starts otherwise or overflows.
std::optional<quint64> leadingNumber(const QByteArray &component)
{
    // Takes "04" as 4 and "10rc1" as 10. With no leading digit the text to convert is empty, so
    // the conversion fails and nothing is returned.
    qsizetype digits = 0;
    while (digits < component.size() && component[digits] >= '0' && component[digits] <= '9')
        ++digits;
    bool ok = false;
    const quint64 n = component.left(digits).toULongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

} // namespace

QString parseId(QByteArrayView contents)
{
    // Trimming drops the newline that ends the file, and lower-casing comes before the test
    // because that accepts only a to f.
    const QByteArray id = contents.trimmed().toByteArray().toLower();
    const bool hex
        = std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return id.size() == 32 && hex ? QString::fromLatin1(id) : unknownId;
}

QString readId(const QString &path)
{
    const auto contents = readSmallFile(path);
    return contents ? parseId(*contents) : unknownId;
}

const QString &id()
{
    // A failed read is kept too: "unknown-mac" then stays until the process ends.
    static const QString machine = readId(QStringLiteral("/etc/machine-id"));
    return machine;
}

QString parseOsVersion(QByteArrayView osRelease)
{
    const QList<QByteArray> lines = osRelease.toByteArray().split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        // The first such line decides, even when its value is no number.
        if (!trimmed.startsWith("VERSION_ID="))
            continue;
        const QList<QByteArray> parts = unquote(trimmed.mid(11).trimmed()).split('.');
        const auto major = leadingNumber(parts.value(0));
        if (!major)
            return QStringLiteral("0.0");
        // A minor part that is absent or no number counts as 0, so "9.x" gives "9.0".
        const quint64 minor = parts.size() > 1 ? leadingNumber(parts[1]).value_or(0) : 0;
        return QStringLiteral("%1.%2").arg(*major).arg(minor);
    }
    return QStringLiteral("0.0");
}

QString osVersion(const QString &etcPath, const QString &libPath)
{
    // The second path is tried only when the first cannot be opened; a first file without
    // VERSION_ID already gives "0.0".
    if (const auto contents = readSmallFile(etcPath))
        return parseOsVersion(*contents);
    if (const auto contents = readSmallFile(libPath))
        return parseOsVersion(*contents);
    return QStringLiteral("0.0");
}

} // namespace Machine
