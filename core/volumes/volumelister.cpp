/*
 * Builds the volume list in two phases: mount entries are filtered and classified into candidates,
 * then a probe is started for every candidate before the first one is waited for. That order lets
 * slow mounts use up their deadlines side by side instead of one after another. Candidates and
 * probes are matched by index, so both lists must keep the same length and order. The smaller
 * queries at the end build their own view of the system on each call and skip the filters.
 */
#include "volumelister.h"

#include "blockdevices.h"
#include "classification.h"
#include "fscalls.h"
#include "deviceid.h"
#include "mountfilter.h"
#include "mountinfo.h"
#include "probe.h"
#include "userspaceoptions.h"

namespace {

// A volume that passed the filters, waiting for its probe.
struct Candidate {
    Volume volume;
    QByteArray mountPathBytes;
    double deadline = VolumeLister::localProbeDeadline;
};

// "/media/usb" gives "usb". A path that ends in a slash, such as "/", leaves nothing after it and
// is returned whole, so a volume at the root still gets a name.
QString lastPathComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString last = path.mid(slash + 1);
    return last.isEmpty() ? path : last;
}

std::optional<Candidate> candidateFor(const MountEntry &entry, const BlockDevices &devices)
{
    if (MountFilter::isSystemMount(entry))
        return std::nullopt;
    Candidate c;
    c.mountPathBytes = entry.mountPointBytes;
    Volume &v = c.volume;
    v.mountPath = entry.mountPoint;
    v.mountPathBytes = entry.mountPointBytes;
    v.deviceID = DeviceID::fromMajorMinor(entry.major, entry.minor);

    // Returns before the block device lookup, so a network volume has no bsdName or physicalDisk
    // and forms a group of its own, keyed by its mount path.
    if (MountFilter::isNetworkType(entry.fsType)) {
        v.kind = DriveKind::network;
        v.isNetwork = true;
        c.deadline = VolumeLister::networkProbeDeadline;
        return c;
    }
    // Local: the source must name a block device; btrfs and friends carry an anonymous
    // major:minor, so the source is the only way to the disk.
    const auto bsdName = devices.resolveSource(entry.source);
    if (!bsdName)
        return std::nullopt;
    const auto description = devices.describe(*bsdName);
    if (!description || description->hidden || description->system)
        return std::nullopt;
    const auto kind = Classification::kindOfLocalDisk(*description);
    if (!kind)
        return std::nullopt;
    v.kind = *kind;
    v.bsdName = bsdName;
    v.physicalDisk = devices.physicalWholeDisk(*bsdName);
    v.deviceName = description->model;
    return c;
}

} // namespace

namespace VolumeLister {

QList<Volume> list(const SystemRoots &roots)
{
    const BlockDevices devices(roots);
    QList<Candidate> candidates;
    QSet<QPair<quint32, quint32>> seenDevices;
    QList<MountEntry> entries = MountInfo::read(roots.mountInfo);
    // Must come before the loop, so that the entries handed to the filter already carry their user
    // options.
    UserspaceOptions::annotate(entries, roots);
    for (const MountEntry &entry : std::as_const(entries)) {
        // One file system mounted twice is one volume: keep the first mount point.
        if (seenDevices.contains({entry.major, entry.minor}))
            continue;
        auto candidate = candidateFor(entry, devices);
        if (!candidate)
            continue;
        // Recorded only once a candidate is accepted: a rejected mount point does not hide a
        // later, acceptable one of the same device.
        seenDevices.insert({entry.major, entry.minor});
        candidates.append(std::move(*candidate));
    }

    // One probe per mount at a time: a mount whose last probe is still blocked is answered
    // "unresponsive" at once, without one more thread stuck in it.
    std::vector<DeadlineCall<ProbeResult>> probes;
    probes.reserve(candidates.size());
    for (const Candidate &c : std::as_const(candidates)) {
        const QByteArray key = "probe " + QByteArray::number(c.volume.deviceID) + ' ' + c.mountPathBytes;
        // Everything is captured by value, because a blocked probe can outlive this call and its
        // local variables.
        probes.push_back(FsCalls::start(key, c.mountPathBytes, [path = c.mountPathBytes, bsd = c.volume.bsdName, devices] {
            return Probe::run(path, bsd, devices);
        }));
    }

    QList<Volume> volumes;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        Volume v = candidates[i].volume;
        const std::optional<ProbeResult> probe =
            probes[i].waitUntil(FsCalls::blockedAfter(probes[i], candidates[i].deadline));
        // No result in time still lists the volume, with the device ID from the mount table, its
        // path's last component as name and no sizes.
        v.responsive = probe.has_value();
        v.name = lastPathComponent(v.mountPath);
        if (probe) {
            v.total = probe->total;
            v.used = probe->used;
            v.deviceID = probe->deviceID.value_or(v.deviceID);
            // Overrides whatever kind the candidate had, network included.
            if (probe->isTimeMachine)
                v.kind = DriveKind::timeMachine;
            if (probe->name && !probe->name->isEmpty())
                v.name = *probe->name;
        }
        volumes.append(std::move(v));
    }
    return volumes;
}

QSet<QString> mountedPaths(const SystemRoots &roots)
{
    QSet<QString> paths;
    for (const MountEntry &entry : MountInfo::read(roots.mountInfo))
        paths.insert(entry.mountPoint);
    return paths;
}

bool isMountPoint(const QByteArray &path, const SystemRoots &roots)
{
    // The result is compared within this expression, while the temporary list still exists; do not
    // store the pointer.
    return MountInfo::topmostAt(MountInfo::read(roots.mountInfo), path) != nullptr;
}

std::optional<QString> physicalWholeDisk(const QString &bsdName, const SystemRoots &roots)
{
    return BlockDevices(roots).physicalWholeDisk(bsdName);
}

} // namespace VolumeLister
