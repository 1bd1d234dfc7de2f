// Mount options the kernel never records: mount(8) drops "x-*" options before the mount system
// call and keeps them in its utab (/run/mount/utab); fstab entries carry them for their mount
// point. Read through libmount, which knows both formats. libmount finds the utab itself
// ($LIBMOUNT_UTAB, else /run/mount/utab).
#pragma once

#include "mountinfo.h"
#include "systemroots.h"

#include <QList>

namespace UserspaceOptions {

// Fills each entry's userOptions from the utab (the mount's own record, matched by mount point
// and device) and from fstab (the entry for its mount point). Unreadable or malformed files add
// nothing; the entries stay as they were.
void annotate(QList<MountEntry> &entries, const SystemRoots &roots);

} // namespace UserspaceOptions
