/*
 * Works out which devices, and where possible which single file, a reference must be on to concern
 * a target. forTarget() gathers device numbers in a Collector, from the mount table and from stat,
 * and gives up with a filter that accepts everything as soon as one file system involved reports
 * numbers that cannot be compared. narrowedToFile() can then tighten a filter of exactly one
 * device to one inode.
 */
#include "devicefilter.h"

#include "volumes/deviceid.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// stat() of files on these reports per-subvolume or per-layer devices that differ from the
// mount table's, so a device test would wrongly rule their files out.
bool devicesUnreliable(const QString &fsType)
{
    return fsType == QLatin1String("btrfs") || fsType == QLatin1String("overlay")
        || fsType == QLatin1String("bcachefs");
}

struct Collector {
    const CandidateDevices::StatDevice &statDevice;
    QList<qint32> devices;
    bool reliable = true;

    void add(qint32 device)
    {
        // Duplicates must not get in: narrowedToFile() takes a list of exactly one device as its
        // sign that nothing else is involved.
        if (!devices.contains(device))
            devices.append(device);
    }
    void addMount(const MountEntry &entry)
    {
        // Once false it stays false, so a single unreliable mount decides for the whole target.
        reliable = reliable && !devicesUnreliable(entry.fsType);
        add(DeviceID::fromMajorMinor(entry.major, entry.minor));
        // The stat result is added beside the table's number, not in place of it; if the stat
        // fails, the table's number still counts.
        if (const auto device = statDevice(entry.mountPointBytes))
            add(*device);
    }
    void addMountsBeneath(const QList<MountEntry> &mounts, const QByteArray &base)
    {
        for (const MountEntry &entry : mounts) {
            if (MountInfo::isAtOrBeneath(entry.mountPointBytes, base))
                addMount(entry);
        }
    }
    bool addPath(const QByteArray &path)
    {
        const auto device = statDevice(path);
        if (device)
            add(*device);
        return device.has_value();
    }
};

} // namespace

DeviceFilter DeviceFilter::only(QList<qint32> devices)
{
    DeviceFilter filter;
    // From here on the list decides, and an empty one would let nothing through.
    filter.m_all = false;
    filter.m_devices = std::move(devices);
    return filter;
}

DeviceFilter DeviceFilter::onlyFile(qint32 device, quint64 inode)
{
    DeviceFilter filter = only({device});
    filter.m_inode = inode;
    return filter;
}

namespace CandidateDevices {

DeviceFilter forTarget(const HoldTarget &target, const QList<MountEntry> &mounts, const StatDevice &statDevice)
{
    Collector collector{statDevice, {}};
    if (const auto *volume = std::get_if<VolumeTarget>(&target)) {
        collector.add(volume->deviceID);
        for (const MountEntry &entry : mounts) {
            // Every mount of the volume's device is checked, including those outside its own mount
            // point.
            if (DeviceID::fromMajorMinor(entry.major, entry.minor) == volume->deviceID)
                collector.reliable = collector.reliable && !devicesUnreliable(entry.fsType);
        }
        // The result may be ignored here, since the volume's device number is already in the list;
        // a path target has no such number to fall back on.
        collector.addPath(volume->systemPath());
        collector.addMountsBeneath(mounts, volume->systemPath());
    } else {
        const auto &pathTarget = std::get<PathTarget>(target);
        const MountEntry *home = MountInfo::containing(mounts, QFile::encodeName(pathTarget.path));
        if (!home || !collector.addPath(QFile::encodeName(pathTarget.path)))
            return DeviceFilter::any();
        // This assignment must come before the mounts beneath are added, or it would overwrite an
        // unreliable one found there.
        collector.reliable = !devicesUnreliable(home->fsType);
        // For a file this finds only a bind mount over the file itself.
        collector.addMountsBeneath(mounts, QFile::encodeName(pathTarget.path));
    }
    return collector.reliable ? DeviceFilter::only(collector.devices) : DeviceFilter::any();
}

DeviceFilter narrowedToFile(const HoldTarget &target, const DeviceFilter &filter)
{
    const auto *file = std::get_if<PathTarget>(&target);
    // With more than one device, something else may be mounted over the file, and its path might
    // not name the inode the filter would then insist on.
    if (!file || file->isDirectory || filter.acceptsAll() || filter.devices().size() != 1)
        return filter;
    struct statx info {};
    // The mask is checked because a file system may leave the inode out of its answer. The device
    // must still be the filter's, or the path no longer leads to the file the filter was made for.
    if (statx(AT_FDCWD, QFile::encodeName(file->path).constData(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &info) != 0
        || !S_ISREG(info.stx_mode) || !(info.stx_mask & STATX_INO)
        || DeviceID::fromMajorMinor(info.stx_dev_major, info.stx_dev_minor) != filter.devices().first())
        return filter;
    return DeviceFilter::onlyFile(filter.devices().first(), info.stx_ino);
}

std::optional<qint32> statDevice(const QByteArray &path)
{
    struct statx info {};
    if (path.isEmpty() || statx(AT_FDCWD, path.constData(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0)
        return std::nullopt;
    return DeviceID::fromMajorMinor(info.stx_dev_major, info.stx_dev_minor);
}

} // namespace CandidateDevices
