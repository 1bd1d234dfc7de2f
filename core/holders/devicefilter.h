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

    bool acceptsAll() const { return m_all; }
    bool accepts(qint32 device) const { return m_all || m_devices.contains(device); }
    const QList<qint32> &devices() const { return m_devices; }

    bool operator==(const DeviceFilter &) const = default;

private:
    bool m_all = true;
    QList<qint32> m_devices;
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

} // namespace CandidateDevices
