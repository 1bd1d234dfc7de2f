// The /proc reader's walk of one descriptor table: stat each descriptor for its device, read
// the link only where the device can match (or the stat was refused), and recognise tables that
// cannot be read.
#include "procreader.h"

#include "pathstring.h"
#include "procparsers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool processGone(int error)
{
    return error == ENOENT || error == ESRCH;
}

} // namespace

bool ProcReader::visitDescriptor(int dirFd, const char *name, const DeviceFilter &filter, const ReferenceSink &sink,
                                 TableWalk &walk)
{
    const auto file = fileAt(dirFd, name);
    const int error = file ? 0 : errno;
    if (error == ENOENT)
        return false;
    ++walk.entries;
    // The folder may list for anyone while each entry is guarded (PID 1 in a sandbox); or the
    // entry is readable and only its file's file system refused us.
    if (error == EACCES || error == EPERM) {
        walk.denied = guardedReference(dirFd, name, filter, sink);
        return true;
    }
    if (file ? !filter.acceptsFile(file->device, file->inode) : !onlyPathTells(error))
        return true;
    // Sockets, pipes and anonymous inodes read "socket:[…]", "pipe:[…]", "anon_inode:…".
    const auto link = linkAt(dirFd, name);
    if (link && link->startsWith('/'))
        sink(HolderScanner::pathString(*link), file ? std::optional(file->device) : std::nullopt);
    return true;
}

void ProcReader::listFileTable(int dirFd, qint32 from, const DeviceFilter &filter, const ReferenceSink &sink,
                               TableWalk &walk)
{
    forEachEntry(dirFd, [&](const char *name) {
        const auto number = ProcParsers::pidFromName(name);
        if (!walk.denied && number && *number >= from)
            visitDescriptor(dirFd, name, filter, sink, walk);
    });
}

// Since Linux 6.2 the size of /proc/PID/fd is the number of open descriptors, and most tables
// are dense: stat 0, 1, 2 … directly, which saves listing the folder. Only numbers below the
// count are tried, and only while gaps stay rare, so a sparse table costs a few misses at most.
// Returns the first number not looked at, or nothing when every descriptor was found.
std::optional<qint32> ProcReader::probeFileTable(quint64 count, const DeviceFilter &filter, const ReferenceSink &sink,
                                                 TableWalk &walk)
{
    constexpr int allowedMisses = 2;
    char name[24];
    qint32 number = 0;
    for (int misses = 0; quint64(walk.entries) < count && quint64(number) < count && misses <= allowedMisses
         && !walk.denied;
         ++number) {
        snprintf(name, sizeof name, "fd/%d", number);
        if (!visitDescriptor(m_pidFd, name, filter, sink, walk))
            ++misses;
    }
    return quint64(walk.entries) >= count ? std::nullopt : std::optional(number);
}

FileTable ProcReader::openFiles(const DeviceFilter &filter, const ReferenceSink &sink)
{
    if (m_pidFd < 0)
        return FileTable::gone;
    struct statx info;
    if (statx(m_pidFd, "fd", 0, STATX_SIZE, &info) != 0)
        return processGone(errno) ? FileTable::gone : FileTable::unreadable;
    TableWalk walk;
    qint32 listFrom = 0;
    if (info.stx_size > 0) {
        const auto rest = probeFileTable(info.stx_size, filter, sink, walk);
        if (walk.denied)
            return FileTable::unreadable;
        if (!rest)
            return FileTable::read;
        listFrom = *rest;
    }
    const int dirFd = openat(m_pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return processGone(errno) ? FileTable::gone : FileTable::unreadable;
    listFileTable(dirFd, listFrom, filter, sink, walk);
    close(dirFd);
    if (walk.denied)
        return FileTable::unreadable;
    if (walk.entries > 0)
        return FileTable::read;
    // Kernel threads have no descriptors; telling them apart now spares reading the rest.
    if (isKernelThread())
        return FileTable::kernelThread;
    threadFileTables(filter, sink);
    return FileTable::read;
}

void ProcReader::threadFileTables(const DeviceFilter &filter, const ReferenceSink &sink)
{
    // A process whose main thread has exited keeps its files under its other threads only.
    for (const qint32 tid : threads(true)) {
        const QByteArray name = "task/" + QByteArray::number(tid) + "/fd";
        const int threadFd = openat(m_pidFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (threadFd < 0)
            continue;
        TableWalk walk;
        listFileTable(threadFd, 0, filter, sink, walk);
        close(threadFd);
        if (walk.entries > 0)
            return;
    }
}
