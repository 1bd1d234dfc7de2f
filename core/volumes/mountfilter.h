// Which mount-table entries are never the user's to eject, and which are network shares.
// Pure functions of one entry.
#pragma once

#include "mountinfo.h"

namespace MountFilter {

// Root, system and pseudo file systems, system mount points, bind mounts of a sub-tree and
// mounts marked x-gvfs-hide. The udev "ignore" mark needs the device and is checked by the lister.
bool isSystemMount(const MountEntry &entry);
bool isNetworkType(const QString &fsType);

} // namespace MountFilter
