// Consent record in the shared preferences, with its change broadcast.
#include "services/consent.h"

#include "services/usage.h"
#include "services/prefs.h"

Consent &Consent::instance()
{
    static Consent broadcaster;
    return broadcaster;
}

qint64 Consent::level()
{
    return Prefs::shared().intValue(versionKey);
}

std::optional<QDateTime> Consent::date()
{
    // The level decides, so a date found in the preferences without a level of at least 1 is not
    // reported.
    if (!isGiven())
        return std::nullopt;
    return Prefs::shared().dateValue(dateKey);
}

void Consent::give(const QDateTime &now)
{
    Prefs &prefs = Prefs::shared();
    prefs.setValue(versionKey, currentVersion);
    prefs.setValue(dateKey, now);
    prefs.sync();
    // Announced only after both values are stored and synced, so a slot that calls isGiven() or
    // date() straight away reads the new state.
    emit instance().changed();
}

void Consent::withdraw()
{
    Prefs &prefs = Prefs::shared();
    prefs.remove(versionKey);
    prefs.remove(dateKey);
    Usage::counter().reset();
    prefs.remove(lastSentKey);
    prefs.sync();
    emit instance().changed();
}
