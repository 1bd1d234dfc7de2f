// Which devices a reference must be on to have any chance of holding the target. The scan reads
// a descriptor's path only when its device passes (or cannot be read at all, when the path alone
// decides), which skips almost every descriptor.
#pragma once

#include "holdtarget.h"
#include "volumes/mountinfo.h"

#include <QList>
#include <functional>
#include <optional>

class DeviceFilter {
public:
    // Lets every device through: the plain algorithm, and the fallback when nothing is known.
    static DeviceFilter any() { return DeviceFilter(); }
    static DeviceFilter only(QList<qint32> devices);
    // One file (device and inode): a reference to any other file on its device is not read.
    // Only for a file that no other file system is mounted over, so its path names that inode.
    static DeviceFilter onlyFile(qint32 device, quint64 inode);

    bool acceptsAll() const { return m_all; }
    bool accepts(qint32 device) const { return m_all || m_devices.contains(device); }
    // Where the reader knows the inode too.
    bool acceptsFile(qint32 device, quint64 inode) const
    {
        return accepts(device) && (!m_inode || *m_inode == inode);
    }
    const QList<qint32> &devices() const { return m_devices; }

    bool operator==(const DeviceFilter &) const = default;

private:
    bool m_all = true;
    QList<qint32> m_devices;
    std::optional<quint64> m_inode;
};

namespace CandidateDevices {

// stat() of a path: the device of the file there, or nothing when it cannot be read.
using StatDevice = std::function<std::optional<qint32>(const QByteArray &path)>;

// For an already normalised target: a file on the volume or beneath the path lives on the
// target's own device or on a file system mounted at or beneath it. Falls back to any() where
// device numbers cannot be trusted to agree with the mount table (btrfs subvolumes, overlay)
// or the target's device cannot be read.
DeviceFilter forTarget(const HoldTarget &target, const QList<MountEntry> &mounts, const StatDevice &statDevice);

// The real stat, through statx() without syncing so a dead network share cannot block.
std::optional<qint32> statDevice(const QByteArray &path);

// For a file target (not a folder) whose filter names its device alone: the filter for that
// very file, so that the scan reads no other file's path. Otherwise `filter` unchanged.
DeviceFilter narrowedToFile(const HoldTarget &target, const DeviceFilter &filter);

} // namespace CandidateDevices
