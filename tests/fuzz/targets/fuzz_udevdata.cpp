// Any bytes as a udev database record, and as a value with \xNN escapes. Besides crashes and
// leaks: properties written back as E:KEY=VALUE lines read back the same, and text escaped as udev
// escapes it (every byte outside plain ASCII letters and digits) decodes to itself.
#include "require.h"
#include "volumes/udevdata.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray hexEscaped(const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(utf8.size() * 4);
    for (const char c : utf8) {
        const char escape[] = {'\\', 'x', hex[uchar(c) >> 4], hex[uchar(c) & 15]};
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
        else
            out.append(escape, 4);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QHash<QString, QString> properties = UdevData::parseProperties(bytes);
    QByteArray record = "S:disk/by-id/usb-x\nI:123\nG:systemd\n";
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        require(!it.key().isEmpty() && !it.key().contains(u'=') && !it.key().contains(u'\n'));
        require(!it.value().contains(u'\n'));
        record += "E:" + it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    }
    require(UdevData::parseProperties(record) == properties);

    const QString text = QString::fromUtf8(bytes);
    const QString decoded = UdevData::decodeHexEscapes(text);
    if (!text.contains(u'\\'))
        require(decoded == text);
    require(UdevData::decodeHexEscapes(QString::fromLatin1(hexEscaped(text.toUtf8()))) == text);
    return 0;
}
