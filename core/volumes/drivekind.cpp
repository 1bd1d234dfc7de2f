/*
 * Maps drive kinds to their raw names and back; the reverse lookup goes through the forward one,
 * so the two cannot disagree.
 */
#include "drivekind.h"

namespace DriveKinds {

QString rawValue(DriveKind kind)
{
    switch (kind) {
    case DriveKind::usb: return QStringLiteral("usb");
    case DriveKind::thunderbolt: return QStringLiteral("thunderbolt");
    case DriveKind::card: return QStringLiteral("card");
    case DriveKind::diskImage: return QStringLiteral("diskImage");
    case DriveKind::network: return QStringLiteral("network");
    case DriveKind::timeMachine: return QStringLiteral("timeMachine");
    case DriveKind::other: return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

std::optional<DriveKind> fromRawValue(QStringView raw)
{
    // A kind left out of allCases would still have a name but never be found here.
    for (DriveKind kind : allCases) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace DriveKinds
