// Writes dirty data out before a forced unmount or eject, so that forcing loses nothing that a
// holder already wrote. Each flush runs on a fresh thread: a hung file system may never answer.
#pragma once

#include <QByteArray>
#include <QFuture>

namespace Flush {

// syncfs() of the file system mounted at the path; 0 or errno.
QFuture<int> fileSystem(QByteArray mountPath);
// fsync() of a block device (its page cache and the drive's write cache); 0 or errno.
QFuture<int> device(QByteArray devicePath);

} // namespace Flush
