// The seven sorts of drive a volume can belong to, with their fixed raw names.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class DriveKind { usb, thunderbolt, card, diskImage, network, timeMachine, other };

namespace DriveKinds {

inline constexpr std::array<DriveKind, 7> allCases{DriveKind::usb,       DriveKind::thunderbolt,
                                                   DriveKind::card,      DriveKind::diskImage,
                                                   DriveKind::network,   DriveKind::timeMachine,
                                                   DriveKind::other};

QString rawValue(DriveKind kind);
// Exact, case-sensitive: "USB" is not a kind.
std::optional<DriveKind> fromRawValue(QStringView raw);

} // namespace DriveKinds
