// Writes dirty data out before a forced unmount or eject, so that forcing loses nothing that a
// holder already wrote. A flush is only worth a short wait: on a dead share or a failing disk it
// never answers, and the forced unmount that follows must not wait for it. At most one flush per
// path runs at a time, on a thread of its own; asking again while it hangs joins it.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <optional>

namespace Flush {

inline constexpr double deadline = 2.0;

// syncfs() of the file system mounted at the path: 0 or errno; nothing when it did not answer
// within the deadline. Await it on a thread with an event loop.
QFuture<std::optional<int>> fileSystem(QByteArray mountPath);
// fsync() of a block device (its page cache and the drive's write cache), likewise.
QFuture<std::optional<int>> device(QByteArray devicePath);
// syncfs() of the file system at the path, however long the disk takes to write: the caller
// watches the disk's progress and gives up only when it goes silent. Joins a flush of the same
// path that is already running.
QFuture<std::optional<int>> fileSystemUntilDone(QByteArray mountPath);

} // namespace Flush
