// Which application each holding process was started as: its cgroup's unit or its Flatpak
// sandbox, else the desktop entry that runs its executable; named by the desktop entry.
#pragma once

#include "appidentity.h"
#include "desktopentries.h"
#include "holdtarget.h"
#include "processreader.h"

namespace HitIdentity {

// What /proc tells about the process `reader` has selected: the application ids its cgroup can
// name; only when it names none, the id in its Flatpak sandbox.
std::optional<AppIdentities::UnitReading> origin(ProcessReader &reader);

// The identity from that origin, the process's executable (as the hit has it) and the installed
// entries. An id with an entry wins over one without. Inside a terminal's scope only the terminal's
// own program is the terminal; a shell there is "in" it, and anything else the user started there
// is no application (as a program run from a terminal on other systems is not the terminal).
std::optional<AppIdentity> resolve(const std::optional<AppIdentities::UnitReading> &origin,
                                   const QString &executablePath, const QString &processName,
                                   const DesktopIndex &index);

// Sets the identity of every hit, looking at only these processes; one that has exited meanwhile
// keeps none.
void identify(QList<ProcessHit> &hits, ProcessTable &table, const DesktopIndex &index);

} // namespace HitIdentity
