// Raw names of the usage events; the table is the single place they are spelled out.
#include "usageevent.h"

namespace {

// The texts do not follow from the enumerator names: forceEject is "eject.force" and retry is
// "unknown.retry". Renaming an enumerator is therefore harmless, while changing a text cuts the
// link to counts stored under the old one.
QLatin1StringView name(UsageEvent event)
{
    switch (event) {
    case UsageEvent::open: return QLatin1StringView("app.open");
    case UsageEvent::ejectDrive: return QLatin1StringView("eject.drive");
    case UsageEvent::ejectPartition: return QLatin1StringView("eject.partition");
    case UsageEvent::ejectAll: return QLatin1StringView("eject.all");
    case UsageEvent::ejectOK: return QLatin1StringView("eject.ok");
    case UsageEvent::ejectRefused: return QLatin1StringView("eject.refused");
    case UsageEvent::forceEject: return QLatin1StringView("eject.force");
    case UsageEvent::holdersShown: return QLatin1StringView("holders.shown");
    case UsageEvent::holderQuit: return QLatin1StringView("holders.quit");
    case UsageEvent::holderForceQuit: return QLatin1StringView("holders.force_quit");
    case UsageEvent::unknownShown: return QLatin1StringView("unknown.shown");
    case UsageEvent::retry: return QLatin1StringView("unknown.retry");
    case UsageEvent::fileCheck: return QLatin1StringView("file.check");
    case UsageEvent::finderBlocked: return QLatin1StringView("finder.blocked");
    case UsageEvent::updateCheck: return QLatin1StringView("update.check");
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

} // namespace

namespace UsageEvents {

QString rawValue(UsageEvent event)
{
    return name(event);
}

std::optional<UsageEvent> fromRawValue(QStringView raw)
{
    // Searches the same names that rawValue() gives out, so the two stay inverse for each event
    // listed in allCases. An event left out of that array could be written but not read back.
    for (UsageEvent event : allCases) {
        if (raw == name(event)) // QStringView == QLatin1StringView compares exactly
            return event;
    }
    return std::nullopt;
}

} // namespace UsageEvents
