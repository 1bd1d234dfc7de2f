// The only component that unmounts volumes and ejects disks. Every request is issued, and its
// answer received, on one worker thread "vornik.da"; a deadline timer per request finishes it
// with timedOut, the first finish wins and a late answer is dropped. The deadline measures
// silence: it starts over whenever the disk completes more writes, and stands still while the
// user authenticates (see DeadlineHold). Callers co_await.
#pragma once

#include "diskservice.h"
#include "dissenter.h"
#include "unmountoutcome.h"
#include "volumes/mountinfo.h"
#include "volumes/systemroots.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class Unmounter {
public:
    // How long a refusal waits for our own calls still inside the volume to come out.
    static constexpr double ownCallsGrace = 3.0;
    // How often a request's disk is asked whether it still writes (more often for short deadlines).
    static constexpr std::chrono::milliseconds progressTick{1000};
    // How long opening a disk's device nodes may take before the drive counts as not responding.
    static constexpr double claimDeadline = 5.0;

    // `disks` is asked first; whatever it leaves unhandled goes to `fallback`.
    Unmounter(std::unique_ptr<DiskService> disks, std::unique_ptr<DiskService> fallback, SystemRoots roots = {});
    ~Unmounter();
    Unmounter(const Unmounter &) = delete;
    Unmounter &operator=(const Unmounter &) = delete;

    // UDisks2 with the kernel as fallback, created on first use and kept for the whole process.
    static Unmounter &shared();

    // Unmounts the volumes one after another, then (with `eject`) ejects the first volume's
    // whole disk. Stops at the first volume that neither unmounts nor was already gone and
    // names it in the result; a failed eject names the first volume.
    QCoro::Task<UnmountResult> unmount(QList<Volume> volumes, bool force, bool eject, double deadline);
    QCoro::Task<UnmountOutcome> unmountOne(Volume volume, bool force, double deadline);
    // With `force`, the disk is flushed first; the eject itself is never forced.
    QCoro::Task<UnmountOutcome> ejectDisk(QString bsdName, double deadline, bool force = false);

    // Locks an unlocked encrypted container ("sdb1", "dm-3") under the deadline, which stands
    // still while the user authenticates, as for an unmount.
    QCoro::Task<UnmountOutcome> lockContainer(QString container, double deadline);

    bool isMounted(const QByteArray &path) const;
    // Every mount of a file system on the disk: its partitions and what is stacked on them.
    QList<Volume> mountsOfDisk(const QString &disk) const;
    // The volume mounted at `path` (the topmost mount there, by the kernel's bytes).
    std::optional<Volume> mountedAt(const QByteArray &path) const;
    // A mount as the unmounter addresses it; without a block device it is a share.
    static Volume volumeOf(const MountEntry &entry, const std::optional<QString> &bsdName);

    static bool isBusy(qint32 status) { return Dissent::isBusy(status); }
    static std::optional<qint32> pidIn(const std::optional<QString> &text) { return Dissent::pidIn(text); }
    static UnmountOutcome outcome(const std::optional<Dissenter> &dissenter) { return Dissent::outcome(dissenter); }

private:
    // One request on the worker thread; an empty answer means "none will come".
    using Request = std::function<QCoro::Task<std::optional<UnmountOutcome>>(DeadlineHold)>;

    // `disk` (a whole disk's name, or empty) is watched for progress while the request runs.
    QFuture<UnmountOutcome> call(double deadline, Request request, QString disk);
    void watchProgress(QTimer *deadline, int ms, const QString &disk);
    QCoro::Task<UnmountResult> unmountInTurn(QList<Volume> volumes, bool force, bool eject, double deadline);
    QCoro::Task<std::optional<UnmountOutcome>> requestUnmount(Volume volume, bool force, DeadlineHold hold);
    QCoro::Task<std::optional<UnmountOutcome>> askToUnmount(Volume volume, bool force, DeadlineHold hold);
    QCoro::Task<std::optional<UnmountOutcome>> requestEject(QString disk, bool force, DeadlineHold hold);
    QCoro::Task<std::optional<UnmountOutcome>> requestLock(QString container, DeadlineHold hold);
    // Whether the disk or one of its partitions is still claimed by the kernel although nothing
    // of it is mounted here (a mount in another namespace or detached lazily, an active swap
    // partition, a btrfs member); nothing when the drive does not answer within claimDeadline.
    QFuture<std::optional<bool>> deviceOpenElsewhere(const QString &disk) const;

    // Whether a request of ours for this disk has not been answered yet, its deadline passed
    // or not: the kernel's claim on the disk is then that request's, stuck in the drive.
    bool unansweredFor(const QString &disk) const;

    std::unique_ptr<DiskService> m_disks;
    std::unique_ptr<DiskService> m_fallback;
    mutable QMutex m_unansweredLock;
    QHash<QString, int> m_unanswered; // disk -> requests still without an answer
    SystemRoots m_roots;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread: the context of timers and answers
};
