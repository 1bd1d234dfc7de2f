/*
 * Reads the E: lines of a udev record into a hash, and separately turns \xNN escapes into text;
 * parseProperties leaves escapes in the values as they are.
 */
#include "udevdata.h"

namespace UdevData {

QHash<QString, QString> parseProperties(QByteArrayView record)
{
    QHash<QString, QString> properties;
    for (QByteArrayView line : QByteArray::fromRawData(record.data(), record.size()).split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Refuses both a missing equals sign (-1) and an empty name, as in "E:=x". Later equals
        // signs stay in the value.
        if (equals <= 2)
            continue;
        properties.insert(QString::fromUtf8(line.sliced(2, equals - 2)), QString::fromUtf8(line.sliced(equals + 1)));
    }
    return properties;
}

QString decodeHexEscapes(QStringView text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x') {
            bool ok = false;
            const int value = utf8.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                // Bytes are gathered first and decoded together, since one character may span
                // several escapes: \xc3\xa9 is a single é.
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(utf8[i]);
    }
    return QString::fromUtf8(bytes);
}

} // namespace UdevData
