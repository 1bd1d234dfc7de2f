#include "systemholds.h"

#include "procparsers.h"

#include "volumes/blockdevices.h"
#include "volumes/fscalls.h"
#include "volumes/mountinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray readSmallFile(const QString &path, qint64 limit = 64 * 1024)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

QByteArray trimmedLine(QByteArray text)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

void nestedMounts(const QList<MountEntry> &mounts, const SystemHoldTarget &target, QList<SystemHold> &holds)
{
    for (const MountEntry &e : mounts) {
        if (SystemHolds::isBeneath(e.mountPointBytes, target.mountPath))
            holds.append({SystemHold::Kind::nestedMount, e.mountPoint, e.source, {}, std::nullopt, e.mountPointBytes});
    }
}

bool hasNumbers(const SystemHoldTarget &target)
{
    return target.major != 0 || target.minor != 0;
}

// The device of a loop device's backing file. LOOP_GET_STATUS64 stats that file: on a share
// that stopped answering it never returns, so it runs as a deadline call of its own.
std::optional<dev_t> backingDevice(const QByteArray &node)
{
    const int fd = open(node.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    loop_info64 info {};
    const int got = ioctl(fd, LOOP_GET_STATUS64, &info);
    close(fd);
    if (got != 0)
        return std::nullopt;
    return dev_t(info.lo_device);
}

void diskImages(const SystemHoldTarget &target, const QList<MountEntry> &mounts, const SystemRoots &roots,
                QList<SystemHold> &holds)
{
    struct Loop {
        QString name;
        QByteArray backing;
        bool onVolume = false;
        std::optional<DeadlineCall<std::optional<dev_t>>> asked = std::nullopt;
    };
    QList<Loop> loops;
    // While the volume is mounted here, its mounts name every file on it. Once it is not (an eject
    // refused after its unmount, a lazy detach), a file opened through it may be named by a path
    // that no mount of ours holds: only the file itself can tell then.
    const bool unnamed = hasNumbers(target) && !MountInfo::topmostAt(mounts, target.mountPath);
    const QDir block(roots.sys + QStringLiteral("/block"));
    for (const QString &name : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QByteArray backing = trimmedLine(readSmallFile(block.filePath(name + QStringLiteral("/loop/backing_file"))));
        if (backing.isEmpty())
            continue;
        // The kernel names the file by the mount it was opened through: beneath the volume's
        // mount point, or beneath another mount of the same device (a second mount point).
        const MountEntry *on = MountInfo::containing(mounts, backing);
        Loop loop{name, backing};
        loop.onVolume = SystemHolds::isBeneath(backing, target.mountPath)
            || (on && hasNumbers(target) && on->major == target.major && on->minor == target.minor);
        if (!loop.onVolume && unnamed) {
            const QByteArray node = QFile::encodeName(roots.dev + QLatin1Char('/') + name);
            loop.asked = FsCalls::start("loop status " + node + ' ' + backing, backing, [node] { return backingDevice(node); });
        }
        loops.append(std::move(loop));
    }
    const dev_t volume = makedev(target.major, target.minor);
    for (const Loop &loop : std::as_const(loops)) {
        // Each waits until its own start plus the deadline: together about one deadline, and a
        // question still stuck from an earlier look is not waited for again.
        const auto device = loop.asked ? loop.asked->waitUntil(FsCalls::blockedAfter(*loop.asked, SystemHolds::loopDeadline))
                                       : std::nullopt;
        if (loop.onVolume || (device && *device && **device == volume))
            holds.append({SystemHold::Kind::diskImage, QString::fromUtf8(loop.backing), loop.name, {}, std::nullopt});
    }
}

void swapFilesOn(const SystemHoldTarget &target, const QList<SystemHolds::SwapArea> &swaps, QList<SystemHold> &holds)
{
    for (const SystemHolds::SwapArea &area : swaps) {
        if (!area.partition && SystemHolds::isBeneath(area.path, target.mountPath))
            holds.append({SystemHold::Kind::swapFile, QString::fromUtf8(area.path), {}, {}, std::nullopt});
    }
}

// The kernel names a swap device by its node under /dev, whichever link swapon was given.
void swapPartitionsOf(const QStringList &devices, const QList<SystemHolds::SwapArea> &swaps, QList<SystemHold> &holds)
{
    for (const SystemHolds::SwapArea &area : swaps) {
        const QString path = QString::fromUtf8(area.path);
        const QString name = path.section(QLatin1Char('/'), -1);
        if (area.partition && path == QStringLiteral("/dev/") + name && devices.contains(name))
            holds.append({SystemHold::Kind::swapPartition, path, name, {}, std::nullopt});
    }
}

// The volume's block device: as given, from its mount, or (already unmounted) from its number.
std::optional<QString> volumeDevice(const SystemHoldTarget &target, const QList<MountEntry> &mounts, const SystemRoots &roots)
{
    if (!target.device.isEmpty())
        return target.device;
    if (const MountEntry *entry = MountInfo::topmostAt(mounts, target.mountPath)) {
        if (const auto name = BlockDevices(roots).resolveSource(entry->source))
            return name;
    }
    if (!hasNumbers(target))
        return std::nullopt;
    const QString link = roots.sys + QStringLiteral("/dev/block/%1:%2").arg(target.major).arg(target.minor);
    const QString resolved = QFileInfo(link).canonicalFilePath();
    return resolved.isEmpty() ? std::nullopt : std::optional(QFileInfo(resolved).fileName());
}

// Partitions of the disk carrying `name` (and the disk itself), or only `name`.
QStringList devicesToCheck(const QString &name, bool wholeDisk, const BlockDevices &devices)
{
    if (!wholeDisk)
        return {name};
    const QString disk = devices.physicalWholeDisk(name).value_or(name);
    QStringList names = QStringList{disk} + devices.partitionsOf(disk);
    if (!names.contains(name))
        names << name;
    return names;
}

void stackedDevices(const QStringList &devices, const SystemRoots &roots, QList<SystemHold> &holds)
{
    const QString classBlock = roots.sys + QStringLiteral("/class/block/");
    for (const QString &device : devices) {
        const QDir holders(classBlock + device + QStringLiteral("/holders"));
        for (const QString &holder : holders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
            const QByteArray dmName = trimmedLine(readSmallFile(classBlock + holder + QStringLiteral("/dm/name")));
            const QByteArray dmUuid = trimmedLine(readSmallFile(classBlock + holder + QStringLiteral("/dm/uuid")));
            SystemHold hold{SystemHold::Kind::stackedDevice, {}, holder, device, std::nullopt};
            hold.path = dmName.isEmpty() ? QStringLiteral("/dev/") + holder : QStringLiteral("/dev/mapper/") + QString::fromUtf8(dmName);
            if (dmUuid.startsWith("CRYPT-LUKS"))
                hold.kind = SystemHold::Kind::encryptedMapping;
            holds.append(hold);
        }
    }
}

// The mount namespace of `pid` ("self" too) under an open /proc.
std::optional<quint64> namespaceOf(int procFd, const char *pid)
{
    char name[48], link[64];
    snprintf(name, sizeof name, "%s/ns/mnt", pid);
    const ssize_t size = readlinkat(procFd, name, link, sizeof link);
    return size > 0 ? ProcParsers::namespaceInode(QByteArrayView(link, size)) : std::nullopt;
}

// Each mount namespace with the first process listed in it, asking every process once.
QList<std::pair<quint64, qint32>> namespacesOnProc(int procFd)
{
    QList<std::pair<quint64, qint32>> namespaces;
    DIR *proc = fdopendir(dup(procFd));
    while (const dirent *entry = proc ? readdir(proc) : nullptr) {
        const auto pid = ProcParsers::pidFromName(entry->d_name);
        const auto ns = pid ? namespaceOf(procFd, entry->d_name) : std::nullopt;
        if (ns && std::none_of(namespaces.cbegin(), namespaces.cend(), [&](const auto &seen) { return seen.first == *ns; }))
            namespaces.append({*ns, *pid});
    }
    if (proc)
        closedir(proc);
    return namespaces;
}

// One process per mount namespace other than ours whose mount table still has the device.
void otherNamespaces(const SystemHoldTarget &target, const QString &procRoot,
                     const std::optional<QList<std::pair<quint64, qint32>>> &known, QList<SystemHold> &holds)
{
    const int procFd = open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return;
    const auto ours = namespaceOf(procFd, "self");
    const QList<std::pair<quint64, qint32>> namespaces = !ours ? QList<std::pair<quint64, qint32>>()
        : known                                                 ? *known
                                                                : namespacesOnProc(procFd);
    close(procFd);
    for (const auto &[ns, pid] : namespaces) {
        if (ns == *ours)
            continue;
        const QString dir = procRoot + QLatin1Char('/') + QString::number(pid);
        for (const MountEntry &e : MountInfo::read(dir + QStringLiteral("/mountinfo"))) {
            if (e.major != target.major || e.minor != target.minor)
                continue;
            const QString name = QString::fromUtf8(trimmedLine(readSmallFile(dir + QStringLiteral("/comm"))));
            const auto started = ProcParsers::statStartTime(readSmallFile(dir + QStringLiteral("/stat")));
            holds.append({SystemHold::Kind::otherNamespace, name, {}, {}, pid, {}, started.value_or(0)});
            break;
        }
    }
}

} // namespace

QString SystemHold::key() const
{
    return SystemHolds::kindName(kind) + QLatin1Char(':') + (pid ? QString::number(*pid) : device + QLatin1Char(':') + path);
}

namespace SystemHolds {

QString kindName(SystemHold::Kind kind)
{
    switch (kind) {
    case SystemHold::Kind::nestedMount:
        return QStringLiteral("nestedMount");
    case SystemHold::Kind::diskImage:
        return QStringLiteral("diskImage");
    case SystemHold::Kind::swapFile:
        return QStringLiteral("swapFile");
    case SystemHold::Kind::encryptedMapping:
        return QStringLiteral("encryptedMapping");
    case SystemHold::Kind::stackedDevice:
        return QStringLiteral("stackedDevice");
    case SystemHold::Kind::swapPartition:
        return QStringLiteral("swapPartition");
    case SystemHold::Kind::otherNamespace:
        return QStringLiteral("otherNamespace");
    }
    return {};
}

std::optional<SystemHoldTarget> targetAt(const QByteArray &mountPath, bool wholeDisk, const SystemRoots &roots)
{
    const QList<MountEntry> mounts = MountInfo::read(roots.mountInfo);
    if (const MountEntry *top = MountInfo::topmostAt(mounts, mountPath))
        return SystemHoldTarget{top->mountPointBytes, top->major, top->minor, wholeDisk,
                                BlockDevices(roots).resolveSource(top->source).value_or(QString())};
    return std::nullopt;
}

bool isBeneath(const QByteArray &path, const QByteArray &mountPath)
{
    if (mountPath.isEmpty() || path.size() <= mountPath.size() || !path.startsWith(mountPath))
        return false;
    return mountPath.endsWith('/') || path.at(mountPath.size()) == '/';
}

QList<SwapArea> swapAreas(QByteArrayView procSwaps)
{
    QList<SwapArea> areas;
    bool header = true;
    for (const QByteArray &line : procSwaps.toByteArray().split('\n')) {
        if (std::exchange(header, false) || !line.startsWith('/'))
            continue;
        // "Filename  Type  Size  Used  Priority", the file name escaped as in mountinfo.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        areas.append({MountInfo::decodeEscapes(fields[0]), fields[1] == "partition"});
    }
    return areas;
}

QList<QByteArray> swapFiles(QByteArrayView procSwaps)
{
    QList<QByteArray> files;
    for (const SwapArea &area : swapAreas(procSwaps)) {
        if (!area.partition)
            files.append(area.path);
    }
    return files;
}

QList<SystemHold> find(const SystemHoldTarget &target, const SystemRoots &roots, const QString &procRoot,
                       const std::optional<QList<std::pair<quint64, qint32>>> &namespaces)
{
    QList<SystemHold> holds;
    const QList<MountEntry> mounts = MountInfo::read(roots.mountInfo);
    nestedMounts(mounts, target, holds);
    diskImages(target, mounts, roots, holds);
    const QList<SwapArea> swaps = swapAreas(readSmallFile(procRoot + QStringLiteral("/swaps"), 1 << 20));
    swapFilesOn(target, swaps, holds);
    if (const auto name = volumeDevice(target, mounts, roots)) {
        const QStringList devices = devicesToCheck(*name, target.wholeDisk, BlockDevices(roots));
        stackedDevices(devices, roots, holds);
        swapPartitionsOf(devices, swaps, holds);
    }
    if (hasNumbers(target))
        otherNamespaces(target, procRoot, namespaces, holds);
    return holds;
}

} // namespace SystemHolds
