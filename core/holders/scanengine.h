// The holder scan's matching and assembly, independent of where process data come from: walks
// a process table once, possibly split over several threads, and keeps what holds the target.
#pragma once

#include "devicefilter.h"
#include "holdtarget.h"
#include "processreader.h"
#include "scanmemory.h"

struct ScanTuning {
    // Devices a holding reference can be on; any() reads every path (the plain algorithm).
    DeviceFilter filter = DeviceFilter::any();
    int workers = 1;
    // Also note each process's mount namespace (ScanResult::mountNamespaces), which saves what
    // the system holds a walk of its own.
    bool mountNamespaces = false;
};

namespace ScanEngine {

// `target` must already be normalised. Entries with a pid of 0 or less, and `selfPid` when
// `excludeSelf`, are skipped but counted in `scanned`. The order of hits is the table's, however
// many workers share the walk. With a memory, processes that have not run since an earlier scan
// of the same target keep that scan's outcome, and the memory keeps this scan's.
ScanResult run(ProcessTable &table, const HoldTarget &target, bool excludeSelf, qint32 selfPid,
               const ScanTuning &tuning, ScanMemory *memory = nullptr);

// One process on its own; nothing when it does not hold the target. `unreadable` is set when its
// descriptor table could not be read (kernel threads aside, which are never holders).
std::optional<ProcessHit> examine(ProcessReader &reader, qint32 pid, const HoldTarget &target,
                                  const DeviceFilter &filter, bool &unreadable);

// The name a process is shown and grouped by, for the process `reader` has selected: its
// executable's file name (the link's text, a " (deleted)" dropped), else the kernel's short name,
// else "PID 4242". An interpreter is named by the file name of the script it runs; its command
// line is read for that, and only for interpreters.
QString processName(ProcessReader &reader, qint32 pid, const QString &executableLink);

} // namespace ScanEngine
