// Turns the processes a scan found into the rows the holders page shows: one per application
// bundle or process name, with a system role where one applies, in display order.
#pragma once

#include "holdergroup.h"
#include "holdtarget.h"

#include <functional>
#include <optional>

namespace HolderGrouping {

using DisplayName = std::function<QString(const QString &bundlePath)>;

// Groups, classifies and orders: ordinary applications first, then more held files first, then
// display names as a file browser orders them; full ties keep the order of first appearance.
QList<HolderGroup> group(const QList<ProcessHit> &hits, const DisplayName &displayName = {});

// The outermost ".app" bundle containing an executable path: the text before the first ".app/"
// plus ".app", or the path itself when it ends in ".app"; nothing otherwise.
std::optional<QString> outerBundle(const QString &executablePath);

// The bundle path's last component without ".app".
QString defaultDisplayName(const QString &bundlePath);

} // namespace HolderGrouping
