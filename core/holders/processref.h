// One process as a scan saw it. A pid alone may name another process by the time the user acts
// on a scan: the kernel hands out a freed pid again. Its start time tells the two apart.
#pragma once

#include <QtGlobal>

struct ProcessRef {
    qint32 pid = 0;
    quint64 startTime = 0; // clock ticks after boot, as /proc/PID/stat field 22 gives it

    bool operator==(const ProcessRef &) const = default;
};
