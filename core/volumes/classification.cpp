/*
 * Sorts a disk by a chain of tests in which the first match wins: images are told apart first,
 * fixed internal disks drop out, then the protocol decides, and removability settles what it
 * leaves open.
 */
#include "classification.h"

namespace Classification {

std::optional<DriveKind> kindOfLocalDisk(const DiskDescription &d)
{
    const QString model = d.model.value_or(QString());
    const bool isImage = d.protocol == QLatin1String("Virtual Interface") || d.protocol == QLatin1String("Disk Image")
        || model.contains(QLatin1String("Disk Image"));
    // An image goes on even with all three flags false.
    if (!isImage && !d.external && !d.ejectable && !d.removable)
        return std::nullopt;
    if (isImage)
        return DriveKind::diskImage;
    if (d.protocol == QLatin1String("USB")) {
        // Readers rarely say "card" in their names; udev's flash-reader flags stand in for it.
        const bool cardLike = model.contains(QLatin1String("card"), Qt::CaseInsensitive) || d.flashCardReader;
        // A USB disk with a removable medium but no card hint stays usb; so does a card-named one
        // whose medium is fixed.
        return d.removable && cardLike ? DriveKind::card : DriveKind::usb;
    }
    if (d.protocol == QLatin1String("Thunderbolt") || d.protocol == QLatin1String("PCI-Express"))
        return DriveKind::thunderbolt;
    if (d.protocol == QLatin1String("Secure Digital") || d.protocol == QLatin1String("SD"))
        return DriveKind::card;
    return d.removable ? DriveKind::card : DriveKind::other;
}

} // namespace Classification
