#include "flush.h"

#include "volumes/deadlinefuture.h"
#include "volumes/fscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int flushOpened(const QByteArray &path, int flags, int (*flush)(int))
{
    const int fd = ::open(path.constData(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = flush(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

QFuture<std::optional<int>> flushWithin(const QByteArray &path, int flags, int (*flush)(int), double seconds)
{
    const DeadlineCall<int> call =
        FsCalls::start("flush " + path, path, [path, flags, flush] { return flushOpened(path, flags, flush); });
    return answerBy(call, FsCalls::blockedAfter(call, seconds));
}

} // namespace

namespace Flush {

QFuture<std::optional<int>> fileSystem(QByteArray mountPath)
{
    return flushWithin(mountPath, O_DIRECTORY, ::syncfs, deadline);
}

QFuture<std::optional<int>> device(QByteArray devicePath)
{
    // O_NONBLOCK: an empty card slot or tray must not make open() wait for a medium.
    return flushWithin(devicePath, O_NONBLOCK, ::fsync, deadline);
}

QFuture<std::optional<int>> fileSystemUntilDone(QByteArray mountPath)
{
    // A day stands for "no deadline of its own": silence ends the wait long before.
    return flushWithin(mountPath, O_DIRECTORY, ::syncfs, 24 * 60 * 60);
}

} // namespace Flush
