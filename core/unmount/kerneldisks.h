// The kernel's own unmount and detach, for what UDisks2 cannot address: network shares,
// devices it ignores, or no UDisks2 at all. Each blocking call runs on a fresh thread.
#pragma once

#include "diskservice.h"
#include "volumes/systemroots.h"

#include <QByteArray>

class KernelDisks final : public DiskService {
public:
    explicit KernelDisks(SystemRoots roots) : m_roots(std::move(roots)) {}

    QCoro::Task<ServiceAnswer> unmount(Volume volume, bool force, DeadlineHold hold = {}) override;
    QCoro::Task<ServiceAnswer> eject(QString disk, DeadlineHold hold = {}) override;

    // umount2() of a path: 0, or errno. Forcing tries MNT_FORCE, then MNT_DETACH when busy.
    static int unmountPath(const QByteArray &path, bool force);
    // LOOP_CLR_FD on a loop device node: 0, or errno.
    static int detachLoop(const QByteArray &devicePath);

    // 0 → ok; EBUSY → busy without pid; EINVAL/ENOENT for a path no longer mounted →
    // notMounted; anything else → failed(errno, strerror).
    static UnmountOutcome outcomeOfUnmount(int error, bool stillMounted);
    // 0 → ok; ENXIO (nothing attached) or a vanished node → notMounted; EBUSY → busy.
    static UnmountOutcome outcomeOfDetach(int error);

    // The first of the disk's partitions, then the disk itself, that the kernel keeps claimed
    // however little of it is mounted here: a mount (here or in another namespace, or detached
    // lazily), an active swap area, a btrfs member, a stacked device. An exclusive open tells;
    // it needs root, so for anyone else nothing is claimed. With `stackedCounts` false a
    // partition with a device stacked on it is passed over, and so is the whole disk then (the
    // partition's claim is the disk's too). Opens device nodes: may block on a failing drive.
    static std::optional<QString> claimedDevice(const SystemRoots &roots, const QString &disk, bool stackedCounts);

private:
    QCoro::Task<ServiceAnswer> unmountAsUser(Volume volume, bool force);
    // Mounted, claimed or held by a device stacked on it (device-mapper, md). Blocking.
    static bool diskInUse(const SystemRoots &roots, const QString &disk);

    SystemRoots m_roots;
};
