// The responsiveness probe: what a volume tells about itself when asked. Runs under a deadline,
// since every step may block on a hung file system.
#pragma once

#include "blockdevices.h"

#include <QByteArray>
#include <optional>

struct ProbeResult {
    std::optional<QString> name;
    std::optional<qint64> total;
    std::optional<qint64> used;
    bool isTimeMachine = false;
    // st_dev of the mount point: on btrfs the files report a per-subvolume device that the mount
    // table does not show, so this is the number a held file is compared with.
    std::optional<qint32> deviceID;
};

namespace Probe {

// mountPath is raw bytes so a mount point that is not valid UTF-8 can still be asked.
ProbeResult run(const QByteArray &mountPath, const std::optional<QString> &bsdName, const BlockDevices &devices);

} // namespace Probe
