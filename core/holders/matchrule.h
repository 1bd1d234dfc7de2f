// The rule that decides whether one reference (a path and the device of its file) holds a scan
// target, and the normalisation of a target before a scan. Pure apart from realpath().
#pragma once

#include "holdtarget.h"

#include <optional>

namespace HoldMatch {

// A path target resolved to its canonical absolute form (links, "." and ".." removed); kept as
// given when it cannot be resolved. A volume target is returned unchanged.
HoldTarget normalised(const HoldTarget &target);

// True when `path` equals `base`, or lies beneath it ("/" follows `base`, or `base` already ends
// in "/"). "/mnt/Data 2/x" is not beneath "/mnt/Data".
bool isAtOrBeneath(const QString &path, const QString &base);

// The match rule for an already normalised target. Devices count only for volume targets, and
// only when known (an executable whose stat failed is matched by its path alone).
bool holds(const HoldTarget &target, const QString &path, std::optional<qint32> device);

} // namespace HoldMatch
