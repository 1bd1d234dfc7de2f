/*
 * Asks a mounted volume for its device, size and backup markers, and carries the answer between
 * processes as one line of text. probeVolume leaves the fields of a failed call unset, encodeProbe
 * writes those that are known, and decodeProbe reads them back, refusing the whole line at the
 * first field it does not understand. The calls on the volume may block, and no deadline is kept
 * here.
 */
#include "rawprobe.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// A marker on a stranger's stick may be a symlink to anywhere: it counts only as an entry of
// the volume itself, looked at without following links and without leaving the volume.
bool hasMarker(const char *mountPath, dev_t volume, std::initializer_list<const char *> components)
{
    int dir = open(mountPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool found = false;
    for (auto it = components.begin(); it != components.end(); ++it) {
        struct stat st {};
        if (fstatat(dir, *it, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) || st.st_dev != volume)
            break;
        // The last component only has to exist and may be a plain file; those before it must open
        // as directories.
        if (std::next(it) == components.end()) {
            found = true;
            break;
        }
        // openat needs the outer descriptor, so that one is closed only afterwards. If opening
        // failed, nothing is left to close.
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

RawProbe probeVolume(const char *mountPath)
{
    RawProbe result;
    struct stat root {};
    if (stat(mountPath, &root) == 0)
        result.device = root.st_dev;
    struct statvfs fs {};
    if (statvfs(mountPath, &fs) == 0) {
        // Block counts are in units of f_frsize; f_bsize stands in when that is zero.
        const int64_t fragment = int64_t(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
        result.total = int64_t(fs.f_blocks) * fragment;
        // Blocks reserved for root count as used, since f_bavail leaves them out. With 1000
        // blocks, 300 available and fragments of 4096 bytes, used is 700 * 4096 = 2867200.
        result.used = (int64_t(fs.f_blocks) - int64_t(fs.f_bavail)) * fragment;
    }
    // Backup volumes: the other platform's markers, and timeshift's on Linux.
    result.isBackup = result.device
        && (hasMarker(mountPath, root.st_dev, {"Backups.backupdb"})
            || hasMarker(mountPath, root.st_dev, {".com.apple.TimeMachine.SnapshotHistory.plist"})
            || hasMarker(mountPath, root.st_dev, {"timeshift", "snapshots"}));
    return result;
}

std::string encodeProbe(const RawProbe &probe)
{
    char buffer[160];
    std::string line;
    if (probe.device) {
        snprintf(buffer, sizeof buffer, "dev=%" PRIu64 " ", uint64_t(*probe.device));
        line += buffer;
    }
    // Written only as a pair, because decodeProbe refuses one without the other.
    if (probe.total && probe.used) {
        snprintf(buffer, sizeof buffer, "total=%" PRId64 " used=%" PRId64 " ", *probe.total, *probe.used);
        line += buffer;
    }
    line += probe.isBackup ? "backup=1\n" : "backup=0\n";
    return line;
}

std::optional<RawProbe> decodeProbe(const std::string &line)
{
    RawProbe probe;
    bool complete = false;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find_first_of(" \n", at);
        const std::string field = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? line.size() : end + 1;
        if (field.empty())
            continue;
        const size_t equals = field.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
        char *rest = nullptr;
        // strtoull and strtoll set errno on overflow but do not clear it, so a stale value would
        // reject a good number.
        errno = 0;
        if (key == "dev") {
            const unsigned long long number = strtoull(value.c_str(), &rest, 10);
            if (value.empty() || *rest || errno)
                return std::nullopt;
            probe.device = dev_t(number);
        } else if (key == "total" || key == "used") {
            const long long number = strtoll(value.c_str(), &rest, 10);
            if (value.empty() || *rest || errno)
                return std::nullopt;
            (key == "total" ? probe.total : probe.used) = int64_t(number);
        } else if (key == "backup" && (value == "0" || value == "1")) {
            probe.isBackup = value == "1";
            complete = true; // the last field: a line cut short never reads as an answer
        } else {
            return std::nullopt;
        }
    }
    // A line cut off after "total=4096000 used=28" still holds valid numbers; only the absent
    // backup field gives it away.
    if (!complete || probe.total.has_value() != probe.used.has_value())
        return std::nullopt;
    return probe;
}
