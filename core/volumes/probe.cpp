#include "probe.h"

#include "deviceid.h"

#include <initializer_list>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A marker on a stranger's stick may be a symlink to anywhere: it counts only as an entry of
// the volume itself, looked at without following links and without leaving the volume.
bool hasMarker(const QByteArray &mountPath, dev_t volume, std::initializer_list<const char *> components)
{
    int dir = open(mountPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool found = false;
    for (auto it = components.begin(); it != components.end(); ++it) {
        struct stat st {};
        if (fstatat(dir, *it, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) || st.st_dev != volume)
            break;
        if (std::next(it) == components.end()) {
            found = true;
            break;
        }
        const int inner = openat(dir, *it, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = inner;
        if (dir < 0)
            return false;
    }
    close(dir);
    return found;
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
    result.isTimeMachine = result.deviceID
        && (hasMarker(mountPath, root.st_dev, {"Backups.backupdb"})
            || hasMarker(mountPath, root.st_dev, {".com.apple.TimeMachine.SnapshotHistory.plist"})
            || hasMarker(mountPath, root.st_dev, {"timeshift", "snapshots"}));
    if (bsdName)
        result.name = devices.label(*bsdName);
    return result;
}

} // namespace Probe
