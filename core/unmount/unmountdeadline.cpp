/*
 * Reads the deadline from the environment; unset, unparsable or out-of-range values give
 * standardSeconds.
 */
#include "unmountdeadline.h"

#include <QString>

double UnmountDeadline::seconds()
{
    bool ok = false;
    const double asked = qEnvironmentVariable("VORNIK_TEST_UNMOUNT_DEADLINE").toDouble(&ok);
    return ok && asked >= 1.0 && asked <= standardSeconds ? asked : standardSeconds;
}
