// Parser of udev's database records (/run/udev/data/b<major>:<minor>): the E:KEY=VALUE lines.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace UdevData {

QHash<QString, QString> parseProperties(QByteArrayView record);

// Decodes udev's \xNN escapes (ID_MODEL_ENC, by-label link names) as UTF-8.
QString decodeHexEscapes(QStringView text);

} // namespace UdevData
