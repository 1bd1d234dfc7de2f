#include "kerneldisks.h"

#include "flush.h"
#include "userunmount.h"
#include "volumes/blockdevices.h"
#include "volumes/freshthread.h"
#include "volumes/mountinfo.h"
#include "volumes/volumelister.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <qcoro/qcorofuture.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

UnmountOutcome failedWith(int error)
{
    return UnmountOutcome::failed(error, QString::fromLocal8Bit(std::strerror(error)));
}

// "8:17" from a sysfs dev file.
std::optional<QPair<quint32, quint32>> deviceNumber(const QString &devFile)
{
    QFile file(devFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> parts = file.readAll().trimmed().split(':');
    bool majorOk = false, minorOk = false;
    if (parts.size() != 2)
        return std::nullopt;
    const quint32 major = parts[0].toUInt(&majorOk), minor = parts[1].toUInt(&minorOk);
    if (!majorOk || !minorOk)
        return std::nullopt;
    return QPair<quint32, quint32>{major, minor};
}

bool isLoopName(const QString &disk)
{
    static const QRegularExpression loop(QStringLiteral("^loop[0-9]+$"));
    return loop.match(disk).hasMatch();
}

} // namespace

int KernelDisks::unmountPath(const QByteArray &path, bool force)
{
    // UMOUNT_NOFOLLOW: the mount point must not be swapped for a symlink between list and unmount.
    if (::umount2(path.constData(), UMOUNT_NOFOLLOW | (force ? MNT_FORCE : 0)) == 0)
        return 0;
    const int error = errno;
    if (!force || error != EBUSY)
        return error;
    return ::umount2(path.constData(), UMOUNT_NOFOLLOW | MNT_DETACH) == 0 ? 0 : errno;
}

int KernelDisks::detachLoop(const QByteArray &devicePath)
{
    const int fd = ::open(devicePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::ioctl(fd, LOOP_CLR_FD, 0) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

UnmountOutcome KernelDisks::outcomeOfUnmount(int error, bool stillMounted)
{
    if (error == 0)
        return UnmountOutcome::ok();
    if (error == EBUSY)
        return UnmountOutcome::busy();
    if ((error == EINVAL || error == ENOENT) && !stillMounted)
        return UnmountOutcome::notMounted();
    return failedWith(error);
}

UnmountOutcome KernelDisks::outcomeOfDetach(int error)
{
    if (error == 0)
        return UnmountOutcome::ok();
    if (error == ENXIO || error == ENOENT || error == ENODEV)
        return UnmountOutcome::notMounted();
    if (error == EBUSY)
        return UnmountOutcome::busy();
    return failedWith(error);
}

// Awaited futures are named locals: GCC 12 destroys temporaries of a co_await expression twice.
QCoro::Task<ServiceAnswer> KernelDisks::unmount(Volume volume, bool force, DeadlineHold)
{
    const QByteArray path = volume.systemPath();
    QFuture<int> unmounted = onFreshThread([path, force] { return unmountPath(path, force); });
    const int error = co_await unmounted;
    // EACCES: the user cannot even look the mount point up (another user's folder).
    if ((error == EPERM || error == EACCES) && geteuid() != 0) {
        QCoro::Task<ServiceAnswer> asUser = unmountAsUser(volume, force);
        co_return co_await std::move(asUser);
    }
    const bool stillMounted = error != 0 && VolumeLister::isMountPoint(volume.systemPath(), m_roots);
    co_return outcomeOfUnmount(error, stillMounted);
}

// Only what the setuid helpers allow: the user's own FUSE mounts, fstab's user mounts.
QCoro::Task<ServiceAnswer> KernelDisks::unmountAsUser(Volume volume, bool force)
{
    const QList<MountEntry> mounts = MountInfo::read(m_roots.mountInfo);
    const MountEntry *entry = MountInfo::topmostAt(mounts, volume.systemPath());
    if (!entry)
        co_return UnmountOutcome::notMounted();
    const UserUnmount::Command command = UserUnmount::commandFor(*entry, geteuid(), force);
    QFuture<UserUnmount::Answer> ran = onFreshThread([command] { return UserUnmount::run(command); });
    const UserUnmount::Answer answer = co_await ran;
    co_return UserUnmount::outcomeOf(answer);
}

// Without UDisks2 the kernel can detach a loop device but cannot power a drive off; for any
// other disk "eject" means making it safe to pull: nothing of it mounted, its caches flushed.
QCoro::Task<ServiceAnswer> KernelDisks::eject(QString disk, DeadlineHold)
{
    const QString sysDir = m_roots.sys + QStringLiteral("/class/block/") + disk;
    const QByteArray node = QFile::encodeName(m_roots.dev + QLatin1Char('/') + disk);
    if (disk.isEmpty() || disk.contains(QLatin1Char('/')) || !QFileInfo::exists(sysDir))
        co_return UnmountOutcome::notMounted();
    QFuture<bool> inUse = onFreshThread([roots = m_roots, disk] { return diskInUse(roots, disk); });
    if (co_await inUse)
        co_return UnmountOutcome::busy();
    if (isLoopName(disk)) {
        QFuture<int> detached = onFreshThread([node] { return detachLoop(node); });
        co_return outcomeOfDetach(co_await detached);
    }
    QFuture<std::optional<int>> flushed = Flush::device(node);
    const std::optional<int> error = co_await flushed;
    if (!error)
        co_return UnmountOutcome::timedOut();
    co_return *error == 0 ? UnmountOutcome::ok() : failedWith(*error);
}

bool KernelDisks::diskInUse(const SystemRoots &roots, const QString &disk)
{
    const QDir sysDir(roots.sys + QStringLiteral("/class/block/") + disk);
    QStringList devices{QStringLiteral(".")};
    devices += sysDir.entryList({disk + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    QSet<QPair<quint32, quint32>> numbers;
    for (const QString &device : std::as_const(devices)) {
        if (const auto number = deviceNumber(sysDir.filePath(device + QStringLiteral("/dev"))))
            numbers.insert(*number);
    }
    for (const MountEntry &entry : MountInfo::read(roots.mountInfo)) {
        if (numbers.contains({entry.major, entry.minor}))
            return true;
    }
    // An open LUKS mapping, an LVM volume or a RAID array on top, an active swap partition, a
    // file system detached but still in use: the disk is in use however nothing of it is
    // mounted here, and writes may still be on their way to it.
    return claimedDevice(roots, disk, true).has_value();
}

std::optional<QString> KernelDisks::claimedDevice(const SystemRoots &roots, const QString &disk, bool stackedCounts)
{
    const QString classBlock = roots.sys + QStringLiteral("/class/block/");
    const QStringList devices = BlockDevices(roots).partitionsOf(disk) + QStringList{disk};
    bool stackedOnPartition = false;
    for (const QString &device : std::as_const(devices)) {
        if (!QDir(classBlock + device + QStringLiteral("/holders")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            if (stackedCounts)
                return device;
            // The disk service closes what is stacked on it before its eject.
            stackedOnPartition = true;
            continue;
        }
        // A claimed partition makes its whole disk answer busy too: the partitions tell first.
        if (device == disk && stackedOnPartition)
            break;
        const QByteArray node = QFile::encodeName(roots.dev + QLatin1Char('/') + device);
        const int fd = ::open(node.constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EBUSY)
            return device;
    }
    return std::nullopt;
}
