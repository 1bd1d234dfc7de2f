// Questions about a path that the model asks while the user looks at a file: whether it still
// exists, whether it is a folder. The path may lie on a share that stopped answering, so each
// question runs on a thread of its own under a deadline, at most one per path at a time.
// Await the answers on a thread with an event loop.
#pragma once

#include <QFuture>
#include <QString>
#include <optional>

namespace PathChecks {

inline constexpr double deadline = 2.0;

// True or false when the system said so; nothing when it did not answer in time or could not
// tell (a damaged disk, no permission to look).
QFuture<std::optional<bool>> exists(const QString &path);
QFuture<std::optional<bool>> isDirectory(const QString &path);

} // namespace PathChecks
