// Turns the processes a scan found into the rows the holders page shows: one per application
// (see AppIdentity), one per shell inside a terminal, one per process name outside any
// application, with a system role where one applies, in display order.
#pragma once

#include "holdergroup.h"
#include "holdtarget.h"

#include <functional>
#include <optional>

namespace HolderGrouping {

using DisplayName = std::function<QString(const QString &bundlePath)>;

// Groups, classifies and orders: ordinary applications first, then more held files first, then
// display names as a file browser orders them; full ties keep the order of first appearance.
// An application's row is keyed by its id and named by its desktop entry (else by its first
// process); a process with a system role by its name and executable stays out of it, in a row
// of its own name, so an application's row is never a system service's. A shell inside a terminal is "bash — in Terminal", keyed "shell:<pid>". A process without an
// application keeps "proc:<name>" (an interpreter named by its script). The ".app" bundle rule
// of the other platform still applies to executables inside such a folder; `displayName` names those.
QList<HolderGroup> group(const QList<ProcessHit> &hits, const DisplayName &displayName = {});

// The outermost ".app" bundle containing an executable path: the text before the first ".app/"
// plus ".app", or the path itself when it ends in ".app"; nothing otherwise.
std::optional<QString> outerBundle(const QString &executablePath);

// The bundle path's last component without ".app".
QString defaultDisplayName(const QString &bundlePath);

} // namespace HolderGrouping
