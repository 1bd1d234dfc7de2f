#include "procreader.h"

#include "regularfile.h"

#include "appidentity.h"
#include "pathstring.h"
#include "procparsers.h"
#include "volumes/deviceid.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ProcTable::ProcTable(QString root)
    : m_root(std::move(root))
{
}

QList<qint32> ProcTable::allPIDs()
{
    QList<qint32> pids;
    DIR *dir = opendir(QFile::encodeName(m_root).constData());
    if (!dir)
        return pids;
    while (const dirent *entry = readdir(dir)) {
        if (const auto pid = ProcParsers::pidFromName(entry->d_name))
            pids.append(*pid);
    }
    closedir(dir);
    return pids;
}

std::unique_ptr<ProcessReader> ProcTable::reader()
{
    return std::make_unique<ProcReader>(m_root);
}

ProcReader::ProcReader(const QString &root)
    : m_rootFd(open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    , m_entries(32 * 1024)
    , m_contents(16 * 1024)
    , m_link(PATH_MAX + 1)
{
}

ProcReader::~ProcReader()
{
    release();
    if (m_rootFd >= 0)
        close(m_rootFd);
}

void ProcReader::release()
{
    if (m_pidFd >= 0)
        close(m_pidFd);
    m_pidFd = -1;
    m_threads.reset();
    m_threadsComplete = false;
}

bool ProcReader::select(qint32 pid)
{
    release();
    m_pid = pid;
    if (m_rootFd < 0 || pid <= 0)
        return false;
    char name[16];
    snprintf(name, sizeof name, "%d", pid);
    m_pidFd = openat(m_rootFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_pidFd >= 0;
}

bool ProcReader::isKernelThread()
{
    const auto stat = readFile("stat", ProcParsers::isWholeLine);
    const auto flags = stat ? ProcParsers::statFlags(*stat) : std::nullopt;
    return flags && (*flags & ProcParsers::kernelThreadFlag);
}

std::optional<quint64> ProcReader::startTime()
{
    // Through the process's own folder handle: once its process is gone it answers nothing,
    // even when the pid has been handed out again.
    const auto stat = m_pidFd < 0 ? std::nullopt : readFile("stat", ProcParsers::isWholeLine);
    return stat ? ProcParsers::statStartTime(*stat) : std::nullopt;
}

std::optional<ProcReader::FileKey> ProcReader::fileAt(int dirFd, const char *name)
{
    struct statx info;
    // Follows the magic link to the file itself; without syncing, so a file on a dead network
    // share or a hung FUSE server answers from the cache instead of blocking the scan.
    if (statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) != 0)
        return std::nullopt;
    return FileKey{DeviceID::fromMajorMinor(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
}

std::optional<qint32> ProcReader::deviceAt(int dirFd, const char *name)
{
    if (const auto file = fileAt(dirFd, name))
        return file->device;
    return errno == EACCES ? refusedDevice(dirFd, name) : std::nullopt;
}

std::optional<qint32> ProcReader::refusedDevice(int dirFd, const char *name)
{
    struct statx info;
    // A FUSE mount without allow_other refuses getattr to all but its owner, root included, yet
    // answers a statx that asks for no field with the device alone (Linux 5.14).
    if (statx(dirFd, name, AT_STATX_DONT_SYNC, 0, &info) != 0)
        return std::nullopt;
    return DeviceID::fromMajorMinor(info.stx_dev_major, info.stx_dev_minor);
}

std::optional<QByteArrayView> ProcReader::linkAt(int dirFd, const char *name)
{
    const ssize_t size = readlinkat(dirFd, name, m_link.data(), m_link.size() - 1);
    if (size <= 0)
        return std::nullopt;
    m_link[size] = '\0';
    return QByteArrayView(m_link.data(), size);
}

std::optional<QByteArrayView> ProcReader::readFile(const char *name, bool (*complete)(QByteArrayView))
{
    const int fd = openat(m_pidFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    size_t used = 0;
    for (;;) {
        if (m_contents.size() - used < 4096)
            m_contents.resize(m_contents.size() * 2);
        const ssize_t got = read(fd, m_contents.data() + used, m_contents.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += size_t(got);
        // Knowing the end when it is there saves the call that would only report it.
        if (complete && complete(QByteArrayView(m_contents.data(), qsizetype(used))))
            break;
    }
    close(fd);
    return QByteArrayView(m_contents.data(), qsizetype(used));
}

bool ProcReader::readMaps(const QByteArray &name, const DeviceFilter &filter, const ReferenceSink &sink)
{
    const auto maps = readFile(name.constData(), ProcParsers::endsWithGateArea);
    if (!maps || maps->isEmpty())
        return false;
    QByteArrayView previous;
    QList<QByteArray> seen;
    ProcParsers::forEachMapping(*maps, [&](const ProcParsers::Mapping &mapping) {
        const qint32 device = DeviceID::fromMajorMinor(mapping.major, mapping.minor);
        if (!filter.acceptsFile(device, mapping.inode) || mapping.path == previous)
            return;
        previous = mapping.path;
        if (seen.contains(mapping.path))
            return;
        seen.append(mapping.path.toByteArray());
        sink(HolderScanner::pathString(ProcParsers::unescapeMapPath(mapping.path)), device);
    });
    return true;
}

void ProcReader::mappedFiles(const DeviceFilter &filter, const ReferenceSink &sink)
{
    if (m_pidFd < 0 || readMaps("maps", filter, sink))
        return;
    // Threads share one address space: the first thread that still has one shows it.
    for (const qint32 tid : threads(true)) {
        if (readMaps("task/" + QByteArray::number(tid) + "/maps", filter, sink))
            return;
    }
}

bool ProcReader::onlyPathTells(int error)
{
    // Gone (the process or the descriptor) or guarded: the link cannot be read either.
    return error != ENOENT && error != ESRCH && error != EACCES && error != EPERM;
}

bool ProcReader::guardedReference(int dirFd, const char *name, const DeviceFilter &filter, const ReferenceSink &sink)
{
    // Reading a link takes the same ptrace check as following it: a refusal here is the
    // process's, one only from the stat was the file system's (another user's FUSE mount).
    const auto link = linkAt(dirFd, name);
    if (!link)
        return errno == EACCES || errno == EPERM;
    const auto device = refusedDevice(dirFd, name);
    // Without the inode a file filter passes the whole device: the path decides.
    if ((!device || filter.accepts(*device)) && link->startsWith('/'))
        sink(HolderScanner::pathString(*link), device);
    return false;
}

void ProcReader::linkReference(const char *name, const DeviceFilter &filter, const ReferenceSink &sink)
{
    const auto file = fileAt(m_pidFd, name);
    if (!file && (errno == EACCES || errno == EPERM)) {
        guardedReference(m_pidFd, name, filter, sink);
        return;
    }
    if (file ? !filter.acceptsFile(file->device, file->inode) : !onlyPathTells(errno))
        return;
    if (const auto link = linkAt(m_pidFd, name); link && link->startsWith('/'))
        sink(HolderScanner::pathString(*link), file ? std::optional(file->device) : std::nullopt);
}

void ProcReader::directories(const DeviceFilter &filter, const ReferenceSink &sink)
{
    if (m_pidFd < 0)
        return;
    linkReference("cwd", filter, sink);
    // A chrooted process pins its root directory just as it pins its working directory.
    linkReference("root", filter, [&](const QString &path, std::optional<qint32> device) {
        if (path != QLatin1String("/"))
            sink(path, device);
    });
    // A thread that unshared its file-system context may sit in a directory of its own.
    for (const qint32 tid : threads(false)) {
        const QByteArray name = "task/" + QByteArray::number(tid) + "/cwd";
        linkReference(name.constData(), filter, sink);
    }
}

const QList<qint32> &ProcReader::threads(bool evenIfFew)
{
    if (m_threads && (m_threadsComplete || !evenIfFew))
        return *m_threads;
    m_threads = QList<qint32>();
    struct statx info;
    // The task folder's link count is 2 plus the number of threads: one call tells whether a
    // listing is worth it. A process whose main thread has exited is listed regardless.
    if (!evenIfFew && statx(m_pidFd, "task", 0, STATX_NLINK, &info) == 0 && info.stx_nlink <= 3)
        return *m_threads;
    m_threadsComplete = true;
    const int dirFd = openat(m_pidFd, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return *m_threads;
    forEachEntry(dirFd, [&](const char *name) {
        const auto tid = ProcParsers::pidFromName(name);
        if (tid && *tid != m_pid)
            m_threads->append(*tid);
    });
    close(dirFd);
    return *m_threads;
}

std::optional<qint32> ProcReader::executableDevice()
{
    if (m_pidFd < 0)
        return std::nullopt;
    if (const auto device = deviceAt(m_pidFd, "exe"))
        return device;
    for (const qint32 tid : threads(false)) {
        if (const auto device = deviceAt(m_pidFd, ("task/" + QByteArray::number(tid) + "/exe").constData()))
            return device;
    }
    return std::nullopt;
}

std::optional<std::pair<QByteArray, QString>> ProcReader::readExecutableLink()
{
    if (m_pidFd < 0)
        return std::nullopt;
    if (const auto link = linkAt(m_pidFd, "exe"))
        return std::pair{QByteArray("exe"), HolderScanner::pathString(*link)};
    // After the main thread has exited, the executable is known through the other threads only.
    for (const qint32 tid : threads(false)) {
        QByteArray name = "task/" + QByteArray::number(tid) + "/exe";
        if (const auto link = linkAt(m_pidFd, name.constData()))
            return std::pair{name, HolderScanner::pathString(*link)};
    }
    return std::nullopt;
}

std::optional<QString> ProcReader::executableLink()
{
    const auto link = readExecutableLink();
    return link ? std::optional(link->second) : std::nullopt;
}

Executable ProcReader::executable()
{
    const auto link = readExecutableLink();
    if (!link)
        return {};
    // The device through the magic link, never by looking the path up again: a lookup on a
    // share that stopped answering would block the scan for good.
    return Executable{link->second, deviceAt(m_pidFd, link->first.constData())};
}

std::optional<QString> ProcReader::shortName()
{
    if (m_pidFd < 0)
        return std::nullopt;
    auto comm = readFile("comm", ProcParsers::isWholeLine);
    if (!comm)
        return std::nullopt;
    while (comm->endsWith('\n'))
        comm->chop(1);
    if (comm->isEmpty())
        return std::nullopt;
    return HolderScanner::pathString(*comm);
}

std::optional<QByteArray> ProcReader::commandLine()
{
    if (m_pidFd < 0)
        return std::nullopt;
    const auto cmdline = readFile("cmdline");
    return cmdline ? std::optional(cmdline->toByteArray()) : std::nullopt;
}

std::optional<std::pair<QString, qint32>> ProcReader::workingDirectory()
{
    std::optional<std::pair<QString, qint32>> result;
    if (m_pidFd >= 0)
        linkReference("cwd", DeviceFilter::any(), [&](const QString &path, std::optional<qint32> device) {
            if (device)
                result = {path, *device};
        });
    return result;
}

std::optional<QByteArray> ProcReader::controlGroups()
{
    if (m_pidFd < 0)
        return std::nullopt;
    const auto cgroup = readFile("cgroup");
    return cgroup ? std::optional(cgroup->toByteArray()) : std::nullopt;
}

std::optional<quint64> ProcReader::mountNamespace()
{
    const auto link = m_pidFd < 0 ? std::nullopt : linkAt(m_pidFd, "ns/mnt");
    return link ? ProcParsers::namespaceInode(*link) : std::nullopt;
}

bool ProcReader::inOtherMountNamespace()
{
    const auto theirs = mountNamespace();
    if (!theirs)
        return true;
    const auto ours = linkAt(m_rootFd, "self/ns/mnt");
    return !ours || ProcParsers::namespaceInode(*ours) != theirs;
}

std::optional<QByteArray> ProcReader::flatpakInfo()
{
    // 64 KiB is far beyond any real .flatpak-info; it is the sandboxed process's own file.
    constexpr qsizetype limit = 64 * 1024;
    if (m_pidFd < 0 || !inOtherMountNamespace())
        return std::nullopt;
    const auto mounts = readFile("mountinfo");
    if (!mounts || !AppIdentities::hasSandboxRoot(*mounts))
        return std::nullopt;
    // The process's root as it sees it; the file itself must not be a link out of it.
    const int rootFd = openat(m_pidFd, "root", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return std::nullopt;
    const int fd = openat(rootFd, ".flatpak-info", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    close(rootFd);
    if (fd < 0)
        return std::nullopt;
    const QByteArray bytes = RegularFile::readUpTo(fd, limit);
    return bytes.isEmpty() ? std::nullopt : std::optional(bytes);
}

bool ProcReader::appendRunCounts(const char *name, QByteArray &fingerprint)
{
    // "time on a CPU (ns), time waiting for one (ns), times scheduled": a thread that ran has a
    // larger first or last figure. Without scheduler statistics the kernel writes "0 0 0".
    const auto counts = readFile(name, ProcParsers::isWholeLine);
    if (!counts || counts->isEmpty() || counts->startsWith("0 "))
        return false;
    fingerprint.append(*counts);
    return true;
}

QByteArray ProcReader::activity()
{
    // Processes with many threads are read in full: their counters would cost as much.
    constexpr qsizetype fewThreads = 4;
    QByteArray fingerprint;
    if (m_pidFd < 0 || !appendRunCounts("schedstat", fingerprint))
        return {};
    const QList<qint32> &others = threads(false);
    if (others.size() >= fewThreads)
        return {};
    char name[48];
    for (const qint32 tid : others) {
        snprintf(name, sizeof name, "task/%d/schedstat", tid);
        if (!appendRunCounts(name, fingerprint))
            return {};
    }
    return fingerprint;
}
