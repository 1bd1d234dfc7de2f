/*
 * Converts kernel device names to UDisks2 object paths and back. Escaping works on UTF-8 bytes and
 * covers the underscore too ("_" becomes "_5f"), which keeps the result reversible.
 */
#include "udisksnames.h"

namespace {

bool isPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

namespace UDisksNames {

QString escape(const QString &name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        if (isPlain(c)) {
            out.append(c);
        } else {
            // Through uchar, a byte above 127 stays two digits: "é" becomes "_c3_a9". The padding
            // turns a lone "a" into "0a", as unescape reads exactly two.
            out.append('_');
            out.append(QByteArray::number(uchar(c), 16).rightJustified(2, '0'));
        }
    }
    return QString::fromLatin1(out);
}

std::optional<QString> unescape(const QString &element)
{
    const QByteArray in = element.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '_') {
            out.append(in[i]);
            continue;
        }
        bool ok = false;
        const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
        // The length check catches a cut-off escape such as "_2", which would still parse as a
        // number.
        if (!ok || i + 2 >= in.size())
            return std::nullopt;
        out.append(char(byte));
        i += 2;
    }
    return QString::fromUtf8(out);
}

QString blockObjectPath(const QString &bsdName)
{
    return QLatin1String(blockPrefix) + escape(bsdName);
}

std::optional<QString> deviceNameOf(const QString &objectPath)
{
    if (!objectPath.startsWith(QLatin1String(blockPrefix)))
        return std::nullopt;
    // sizeof counts the terminating NUL, hence the minus one.
    const QString element = objectPath.mid(qsizetype(sizeof(blockPrefix) - 1));
    if (element.isEmpty() || element.contains(QLatin1Char('/')))
        return std::nullopt;
    return unescape(element);
}

bool isDrivePath(const QString &objectPath)
{
    // The bare prefix, with no drive after it, is refused.
    return objectPath.startsWith(QLatin1String(drivePrefix)) && objectPath.size() > qsizetype(sizeof(drivePrefix) - 1);
}

} // namespace UDisksNames
