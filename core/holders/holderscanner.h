// Finds the processes that hold files on a volume or beneath a path: open files, mapped files,
// working and root directories, executables. Stateless; any number of scans may run at once.
#pragma once

#include "holdtarget.h"
#include "pathstring.h"
#include "processreader.h"
#include "scanengine.h"
#include "volumes/mountinfo.h"

#include <optional>
#include <utility>

namespace HolderScanner {

// How long looking the target up may take before the scan goes on without it.
inline constexpr double targetDeadline = 2.0;

// The whole scan on this system's /proc, using every core and reading only the paths that can
// match, each hit with the application it was started as (HitIdentity). Blocks its thread for
// the whole scan: never call it on the main thread. With a memory (see ScanMemory), a rescan of
// the same target reads only the processes that have run since; one memory per caller at a time.
// For a volume it notes the mount namespaces too, for SystemHolds::find.
ScanResult scan(const HoldTarget &target, bool excludeSelf, ScanMemory *memory = nullptr);
// The same scan without looking the target up, for a caller that has just seen the lookup hang:
// matched by path alone, so a dead share costs one deadline, not two.
ScanResult scanByName(const HoldTarget &target, bool excludeSelf);

// The same scan against any process table; the plain algorithm is the default tuning. Hits come
// without applications: HitIdentity::identify adds them from an index the caller chooses.
ScanResult scan(const HoldTarget &target, bool excludeSelf, ProcessTable &table, const ScanTuning &tuning = {},
                ScanMemory *memory = nullptr);

// The fast tuning for a target on a machine with this mount table.
ScanTuning tuningFor(const HoldTarget &target, const QList<MountEntry> &mounts);

// The per-process readers on this system's /proc.
QList<qint32> allPIDs();
// False when the descriptor table could not be read at all (then `body` was never called).
bool openVnodePaths(qint32 pid, const ReferenceSink &body);
void mappedVnodePaths(qint32 pid, const ReferenceSink &body);
std::optional<std::pair<QString, qint32>> cwd(qint32 pid);
std::optional<QString> executablePath(qint32 pid);
// The executable's last path component, else the kernel's short name, else "PID 4242"; for a
// script interpreter, the script's (see ScanEngine::processName).
QString processName(qint32 pid);
// kill(pid, 0): a process of another user (EPERM) is alive too.
bool isAlive(qint32 pid);

} // namespace HolderScanner
