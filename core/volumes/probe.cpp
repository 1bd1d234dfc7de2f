#include "probe.h"

#include "deviceid.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

bool exists(const QByteArray &path)
{
    struct stat st {};
    return stat(path.constData(), &st) == 0;
}

} // namespace

namespace Probe {

ProbeResult run(const QByteArray &mountPath, const std::optional<QString> &bsdName, const BlockDevices &devices)
{
    ProbeResult result;
    struct stat root {};
    if (stat(mountPath.constData(), &root) == 0)
        result.deviceID = DeviceID::fromDev(root.st_dev);
    struct statvfs fs {};
    if (statvfs(mountPath.constData(), &fs) == 0) {
        const qint64 fragment = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
        result.total = qint64(fs.f_blocks) * fragment;
        result.used = (qint64(fs.f_blocks) - qint64(fs.f_bavail)) * fragment;
    }
    // Backup volumes: the other platform's markers, and timeshift's on Linux.
    result.isTimeMachine = exists(mountPath + "/Backups.backupdb")
        || exists(mountPath + "/.com.apple.TimeMachine.SnapshotHistory.plist")
        || exists(mountPath + "/timeshift/snapshots");
    if (bsdName)
        result.name = devices.label(*bsdName);
    return result;
}

} // namespace Probe
