/*
 * Turns byte counts into the text shown for a volume or a whole drive. A drive that is not
 * multi-part is handed to the volume version, and both format their numbers through the same byte
 * formatter. An unresponsive volume is reported before any size is used.
 */
#include "services/sizetext.h"

#include "services/l10n.h"

#include <array>
#include <cmath>

namespace SizeText {

namespace {

QString decimals(double value, int places, const QLocale &locale)
{
    QString text = locale.toString(value, 'f', places);
    // Without decimals the zeros belong to the number: 100 would shrink to 1. With two places 1.50
    // becomes 1.5, and 2.00 loses its zeros, then the point.
    if (places > 0) {
        const QString point = locale.decimalPoint();
        while (text.endsWith(locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

QString bytes(qint64 count, const QLocale &locale)
{
    static constexpr std::array<const char *, 4> units{"KB", "MB", "GB", "TB"};
    double value = double(std::max<qint64>(count, 0)) / 1000.0;
    size_t unit = 0;
    while (unit + 1 < units.size() && std::round(value * 100) / 100 >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // Fewer decimals as the value grows: 1.234 gives 1.23, 12.34 gives 12.3 and 123.4 gives 123.
    const int places = value >= 100 || value == 0 ? 0 : value >= 10 ? 1 : 2;
    return decimals(value, places, locale) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString forVolume(const Volume &volume, const QLocale &locale)
{
    if (!volume.responsive)
        return L10n::tr(QStringLiteral("drive.noResponse"));
    // Also keeps the dereference of total below valid.
    if (!volume.total || *volume.total < 1)
        return L10n::tr(QStringLiteral("kind.") + DriveKinds::rawValue(volume.kind));
    return L10n::tr(QStringLiteral("drive.usage"), bytes(volume.used.value_or(0), locale), bytes(*volume.total, locale));
}

QString forDrive(const Drive &drive, const QLocale &locale)
{
    qint64 used = 0;
    qint64 total = 0;
    for (const Volume &v : drive.volumes) {
        // One silent partition decides the text for the whole drive, whatever was summed so far.
        if (!v.responsive)
            return L10n::tr(QStringLiteral("drive.noResponse"));
        used += v.used.value_or(0);
        total += v.total.value_or(0);
    }
    // first() needs a non-empty list.
    if (!drive.isMulti())
        return forVolume(drive.volumes.first(), locale);
    return L10n::trn(QStringLiteral("drive.partitions"), drive.volumes.size()) + QStringLiteral(" \u00b7 ")
        + L10n::tr(QStringLiteral("drive.usage"), bytes(used, locale), bytes(total, locale));
}

} // namespace SizeText
