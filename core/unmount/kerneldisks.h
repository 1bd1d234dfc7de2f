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

private:
    QCoro::Task<ServiceAnswer> unmountAsUser(Volume volume, bool force);
    // Mounted, or held by a device stacked on it (device-mapper, md).
    bool diskInUse(const QString &disk) const;

    SystemRoots m_roots;
};
