// The fifteen things the usage statistics count. The raw value is the event's name wherever it
// is stored or sent, so it never changes once released.
#pragma once

#include <QString>
#include <array>
#include <optional>

enum class UsageEvent {
    open,
    ejectDrive,
    ejectPartition,
    ejectAll,
    ejectOK,
    ejectRefused,
    forceEject,
    holdersShown,
    holderQuit,
    holderForceQuit,
    unknownShown,
    retry,
    fileCheck,
    finderBlocked,
    updateCheck,
};

namespace UsageEvents {

inline constexpr std::array<UsageEvent, 15> allCases{
    UsageEvent::open,         UsageEvent::ejectDrive,    UsageEvent::ejectPartition,  UsageEvent::ejectAll,
    UsageEvent::ejectOK,      UsageEvent::ejectRefused,  UsageEvent::forceEject,      UsageEvent::holdersShown,
    UsageEvent::holderQuit,   UsageEvent::holderForceQuit, UsageEvent::unknownShown,  UsageEvent::retry,
    UsageEvent::fileCheck,    UsageEvent::finderBlocked, UsageEvent::updateCheck,
};

QString rawValue(UsageEvent event);
// Exact, case-sensitive: "App.open" and "holders.forceQuit" are not events.
std::optional<UsageEvent> fromRawValue(QStringView raw);

} // namespace UsageEvents
