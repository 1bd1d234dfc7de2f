#include "flush.h"

#include "freshthread.h"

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

} // namespace

namespace Flush {

QFuture<int> fileSystem(QByteArray mountPath)
{
    return onFreshThread([path = std::move(mountPath)] { return flushOpened(path, O_DIRECTORY, ::syncfs); });
}

QFuture<int> device(QByteArray devicePath)
{
    // O_NONBLOCK: an empty card slot or tray must not make open() wait for a medium.
    return onFreshThread([path = std::move(devicePath)] { return flushOpened(path, O_NONBLOCK, ::fsync); });
}

} // namespace Flush
