// One counter for the whole process, so every recorder and the telemetry service share a lock.
#include "services/usage.h"

#include "services/consent.h"
#include "services/prefs.h"

namespace Usage {

UsageCounter &counter()
{
    static UsageCounter instance(Prefs::shared().store());
    return instance;
}

void record(UsageEvent event)
{
    if (Consent::isGiven())
        counter().record(event, QDateTime::currentDateTime());
}

} // namespace Usage
