#include "systemholds.h"

#include "procparsers.h"

#include "volumes/blockdevices.h"
#include "volumes/mountinfo.h"

#include <QDir>
#include <QFile>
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

// The device and inode of a loop device's backing file, when the device can be opened.
std::optional<dev_t> backingDevice(const QString &devPath)
{
    const int fd = open(QFile::encodeName(devPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    loop_info64 info {};
    const int got = ioctl(fd, LOOP_GET_STATUS64, &info);
    close(fd);
    if (got != 0)
        return std::nullopt;
    return dev_t(info.lo_device);
}

void diskImages(const SystemHoldTarget &target, const SystemRoots &roots, QList<SystemHold> &holds)
{
    const QDir block(roots.sys + QStringLiteral("/block"));
    const dev_t volume = makedev(target.major, target.minor);
    for (const QString &name : block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QByteArray backing = trimmedLine(readSmallFile(block.filePath(name + QStringLiteral("/loop/backing_file"))));
        if (backing.isEmpty())
            continue;
        // The path is the one given when it was attached; the device number is exact even when
        // the volume has been mounted elsewhere since.
        const auto device = backingDevice(roots.dev + QLatin1Char('/') + name);
        const bool onVolume = (device && *device == volume) || SystemHolds::isBeneath(backing, target.mountPath);
        if (onVolume)
            holds.append({SystemHold::Kind::diskImage, QString::fromUtf8(backing), name, {}, std::nullopt});
    }
}

void swapFilesOn(const SystemHoldTarget &target, const QString &procRoot, QList<SystemHold> &holds)
{
    for (const QByteArray &file : SystemHolds::swapFiles(readSmallFile(procRoot + QStringLiteral("/swaps"), 1 << 20))) {
        if (SystemHolds::isBeneath(file, target.mountPath))
            holds.append({SystemHold::Kind::swapFile, QString::fromUtf8(file), {}, {}, std::nullopt});
    }
}

// Partitions of the disk carrying `name` (and the disk itself), or only `name`.
QStringList devicesToCheck(const QString &name, bool wholeDisk, const BlockDevices &devices, const SystemRoots &roots)
{
    if (!wholeDisk)
        return {name};
    const QString disk = devices.physicalWholeDisk(name).value_or(name);
    QStringList names{disk};
    const QDir diskDir(roots.sys + QStringLiteral("/class/block/") + disk);
    for (const QString &entry : diskDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFile::exists(diskDir.filePath(entry + QStringLiteral("/partition"))))
            names << entry;
    }
    if (!names.contains(name))
        names << name;
    return names;
}

void stackedDevices(const QString &name, bool wholeDisk, const SystemRoots &roots, QList<SystemHold> &holds)
{
    const BlockDevices devices(roots);
    const QString classBlock = roots.sys + QStringLiteral("/class/block/");
    for (const QString &device : devicesToCheck(name, wholeDisk, devices, roots)) {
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
            holds.append({SystemHold::Kind::otherNamespace, name, {}, {}, pid});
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
    case SystemHold::Kind::otherNamespace:
        return QStringLiteral("otherNamespace");
    }
    return {};
}

std::optional<SystemHoldTarget> targetAt(const QByteArray &mountPath, bool wholeDisk, const SystemRoots &roots)
{
    const QList<MountEntry> mounts = MountInfo::read(roots.mountInfo);
    if (const MountEntry *top = MountInfo::topmostAt(mounts, mountPath))
        return SystemHoldTarget{top->mountPointBytes, top->major, top->minor, wholeDisk};
    return std::nullopt;
}

bool mountedInAnotherNamespace(quint32 major, quint32 minor, const QString &procRoot)
{
    QList<SystemHold> holds;
    otherNamespaces(SystemHoldTarget{{}, major, minor, false}, procRoot, std::nullopt, holds);
    return !holds.isEmpty();
}

bool isBeneath(const QByteArray &path, const QByteArray &mountPath)
{
    if (mountPath.isEmpty() || path.size() <= mountPath.size() || !path.startsWith(mountPath))
        return false;
    return mountPath.endsWith('/') || path.at(mountPath.size()) == '/';
}

QList<QByteArray> swapFiles(QByteArrayView procSwaps)
{
    QList<QByteArray> files;
    bool header = true;
    for (const QByteArray &line : procSwaps.toByteArray().split('\n')) {
        if (std::exchange(header, false) || line.isEmpty())
            continue;
        // "Filename  Type  Size  Used  Priority", the file name escaped as in mountinfo.
        const qsizetype space = line.indexOf(' ');
        const qsizetype tab = line.indexOf('\t');
        const qsizetype cut = space < 0 ? tab : (tab < 0 ? space : qMin(space, tab));
        if (cut <= 0 || !line.startsWith('/'))
            continue;
        files.append(MountInfo::decodeEscapes(QByteArrayView(line).first(cut)));
    }
    return files;
}

QList<SystemHold> find(const SystemHoldTarget &target, const SystemRoots &roots, const QString &procRoot,
                       const std::optional<QList<std::pair<quint64, qint32>>> &namespaces)
{
    QList<SystemHold> holds;
    const QList<MountEntry> mounts = MountInfo::read(roots.mountInfo);
    nestedMounts(mounts, target, holds);
    diskImages(target, roots, holds);
    swapFilesOn(target, procRoot, holds);
    if (const MountEntry *entry = MountInfo::topmostAt(mounts, target.mountPath)) {
        if (const auto name = BlockDevices(roots).resolveSource(entry->source))
            stackedDevices(*name, target.wholeDisk, roots, holds);
    }
    otherNamespaces(target, procRoot, namespaces, holds);
    return holds;
}

} // namespace SystemHolds
