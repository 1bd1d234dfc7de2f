// Which kind of drive a local disk is, from its description; nothing for a fixed internal disk.
#pragma once

#include "blockdevices.h"
#include "drivekind.h"

namespace Classification {

std::optional<DriveKind> kindOfLocalDisk(const DiskDescription &disk);

} // namespace Classification
