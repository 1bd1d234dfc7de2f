// The size line of a drive row or a partition row: used of total in decimal units, the kind's
// title for a volume without sizes, or the no-response text.
#pragma once

#include "volumes/drive.h"

#include <QLocale>
#include <QString>

namespace SizeText {

// Decimal units, KB to TB only (a 300-byte file is "0.3 KB", a 2 PB array "2,000 TB"), at most
// three significant digits, numbers in the locale's notation.
QString bytes(qint64 count, const QLocale &locale);

QString forVolume(const Volume &volume, const QLocale &locale);
QString forDrive(const Drive &drive, const QLocale &locale);

} // namespace SizeText
