#include "unmounter.h"

#include "callbox.h"
#include "flush.h"
#include "volumes/freshthread.h"
#include "kerneldisks.h"
#include "udisksdisks.h"
#include "writeback.h"
#include "volumes/blockdevices.h"
#include "volumes/deviceid.h"
#include "volumes/fscalls.h"
#include "volumes/mountinfo.h"
#include "volumes/volumelister.h"

#include <QFile>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstring>
#include <qcoro/qcorofuture.h>

namespace {

int deadlineMs(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return seconds * 1000.0 >= double(INT_MAX) ? INT_MAX : int(seconds * 1000.0);
}

std::optional<UnmountOutcome> outcomeOf(const ServiceAnswer &answer)
{
    if (const auto *outcome = std::get_if<UnmountOutcome>(&answer))
        return *outcome;
    if (std::holds_alternative<ServiceAnswers::NoAnswer>(answer))
        return std::nullopt;
    // Left unhandled by the fallback too: nothing on this system can address it.
    return UnmountOutcome::failed(ENOTSUP, QString::fromLocal8Bit(std::strerror(ENOTSUP)));
}

// The system gave no thread for a blocking call (a thread or process limit).
UnmountOutcome noThread()
{
    return UnmountOutcome::failed(EAGAIN, QStringLiteral("No thread could be started: ") + QString::fromLocal8Bit(std::strerror(EAGAIN)));
}

} // namespace

Unmounter::Unmounter(std::unique_ptr<DiskService> disks, std::unique_ptr<DiskService> fallback, SystemRoots roots)
    : m_disks(std::move(disks)), m_fallback(std::move(fallback)), m_roots(std::move(roots))
{
    m_thread.setObjectName(QStringLiteral("vornik.da"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

Unmounter::~Unmounter()
{
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

Unmounter &Unmounter::shared()
{
    // Never destroyed: answers may still arrive on its thread while the process exits.
    static Unmounter *const instance =
        new Unmounter(std::make_unique<UDisksDisks>(), std::make_unique<KernelDisks>(SystemRoots{}));
    return *instance;
}

QList<Volume> Unmounter::mountsOfDisk(const QString &disk) const
{
    const BlockDevices devices(m_roots);
    QList<Volume> mounts;
    for (const MountEntry &entry : MountInfo::read(m_roots.mountInfo)) {
        const auto name = devices.resolveSource(entry.source);
        if (!name || devices.physicalWholeDisk(*name).value_or(*name) != disk)
            continue;
        Volume v = volumeOf(entry, name);
        v.physicalDisk = disk;
        mounts.append(v);
    }
    return mounts;
}

std::optional<Volume> Unmounter::mountedAt(const QByteArray &path) const
{
    const QList<MountEntry> mounts = MountInfo::read(m_roots.mountInfo);
    const MountEntry *top = MountInfo::topmostAt(mounts, path);
    if (!top)
        return std::nullopt;
    return volumeOf(*top, BlockDevices(m_roots).resolveSource(top->source));
}

Volume Unmounter::volumeOf(const MountEntry &entry, const std::optional<QString> &bsdName)
{
    Volume v;
    v.mountPath = entry.mountPoint;
    v.mountPathBytes = entry.mountPointBytes;
    v.bsdName = bsdName;
    v.isNetwork = !bsdName; // a share or a tmpfs: addressed by its path alone
    v.deviceID = DeviceID::fromMajorMinor(entry.major, entry.minor);
    v.name = entry.mountPoint.mid(entry.mountPoint.lastIndexOf(QLatin1Char('/')) + 1);
    return v;
}

QFuture<std::optional<bool>> Unmounter::deviceOpenElsewhere(const QString &disk) const
{
    // Opening a device node may block on a failing drive: a thread of its own, under a deadline.
    return onFreshThread([roots = m_roots, disk] {
        return withDeadline(claimDeadline, [roots, disk] { return KernelDisks::claimedDevice(roots, disk, false).has_value(); });
    });
}

bool Unmounter::unansweredFor(const QString &disk) const
{
    const QMutexLocker lock(&m_unansweredLock);
    return m_unanswered.contains(disk);
}

bool Unmounter::isMounted(const QByteArray &path) const
{
    return VolumeLister::isMountPoint(path, m_roots);
}

// GCC 12 destroys non-trivial temporaries of a co_await expression twice (a lambda turned into
// a std::function, a QByteArray argument): in the coroutines below every awaited future or
// call result is first held in a named local.
QFuture<UnmountOutcome> Unmounter::call(double deadline, Request request, QString disk)
{
    auto box = std::make_shared<CallBox>();
    QFuture<UnmountOutcome> future = box->future();
    QMetaObject::invokeMethod(m_worker, [this, box, ms = deadlineMs(deadline), request = std::move(request), disk] {
        auto *deadline = new QTimer(m_worker);
        deadline->setSingleShot(true);
        deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(deadline, &QTimer::timeout, m_worker, [box, deadline] {
            box->finish(UnmountOutcome::timedOut());
            deadline->deleteLater();
        });
        deadline->start(ms);
        watchProgress(deadline, ms, disk);
        if (!disk.isEmpty()) {
            const QMutexLocker lock(&m_unansweredLock);
            ++m_unanswered[disk];
        }
        QCoro::connect(request(DeadlineHold(deadline)), m_worker, [this, box, disk, deadline = QPointer(deadline)](const std::optional<UnmountOutcome> &answer) {
            if (!disk.isEmpty()) {
                const QMutexLocker lock(&m_unansweredLock);
                if (--m_unanswered[disk] <= 0)
                    m_unanswered.remove(disk);
            }
            // Without an answer the deadline decides, so its timer stays.
            if (!answer)
                return;
            box->finish(*answer);
            if (deadline)
                deadline->deleteLater();
        });
    });
    return future;
}

// The deadline measures silence, not duration: an unmount that is writing a slow stick's data
// out takes as long as the stick needs, and each time the disk completes more writes the
// deadline starts over. A held deadline (a password being typed) stays held.
void Unmounter::watchProgress(QTimer *deadline, int ms, const QString &disk)
{
    if (disk.isEmpty())
        return;
    auto *ticker = new QTimer(deadline);
    ticker->setInterval(std::max(1, std::min(ms / 4, int(progressTick.count()))));
    const Writeback::Reader reader(m_roots);
    QObject::connect(ticker, &QTimer::timeout, deadline, [deadline, ms, reader, disk, last = reader.blockStat(disk)]() mutable {
        const auto now = reader.blockStat(disk);
        const bool progressed = now && last && now->sectorsWritten > last->sectorsWritten;
        last = now;
        if (progressed && deadline->isActive())
            deadline->start(ms);
    });
    ticker->start();
}

// Forcing, on Linux: the volume is flushed first (syncfs, skipped when it does not answer in
// a short while), then detached lazily: UDisks2's "force" option and the kernel's MNT_FORCE,
// then MNT_DETACH when that still answers busy. The volume leaves the mount table at once; its
// file system is released (and written out once more) when the last holder lets go, so
// nothing a holder wrote is thrown away.
QCoro::Task<std::optional<UnmountOutcome>> Unmounter::requestUnmount(Volume volume, bool force, DeadlineHold hold)
{
    if (force) {
        QFuture<std::optional<int>> flushed = Flush::fileSystem(volume.systemPath());
        co_await flushed;
    }
    QCoro::Task<std::optional<UnmountOutcome>> first = askToUnmount(volume, force, hold);
    std::optional<UnmountOutcome> outcome = co_await std::move(first);
    if (force || !outcome || !outcome->is(UnmountOutcome::Kind::busy))
        co_return outcome;
    // A listing's probe or a file check of ours may still be inside this file system and keep
    // it busy. Once those calls are out, the refusal is asked again; while they hang, the
    // volume is one that does not answer, not one that some unknown program holds.
    const QByteArray path = volume.systemPath();
    if (!FsCalls::pendingAtOrBeneath(path))
        co_return outcome;
    QFuture<std::optional<bool>> settled = onFreshThread(
        [path]() -> std::optional<bool> { return FsCalls::settledAtOrBeneath(path, deadlineAfter(ownCallsGrace)); });
    const std::optional<bool> outOfIt = co_await settled;
    if (!outOfIt)
        co_return noThread();
    if (!*outOfIt)
        co_return UnmountOutcome::timedOut();
    QCoro::Task<std::optional<UnmountOutcome>> again = askToUnmount(volume, force, hold);
    co_return co_await std::move(again);
}

QCoro::Task<std::optional<UnmountOutcome>> Unmounter::askToUnmount(Volume volume, bool force, DeadlineHold hold)
{
    QCoro::Task<ServiceAnswer> first = m_disks->unmount(volume, force, hold);
    ServiceAnswer answer = co_await std::move(first);
    if (std::holds_alternative<ServiceAnswers::Unhandled>(answer)) {
        QCoro::Task<ServiceAnswer> fallback = m_fallback->unmount(volume, force, hold);
        answer = co_await std::move(fallback);
    }
    co_return outcomeOf(answer);
}

QCoro::Task<std::optional<UnmountOutcome>> Unmounter::requestEject(QString disk, bool force, DeadlineHold hold)
{
    // A forced eject follows lazy detaches: flush the device once more before it goes away.
    if (force) {
        QFuture<std::optional<int>> flushed = Flush::device(QFile::encodeName(m_roots.dev + QLatin1Char('/') + disk));
        co_await flushed;
    }
    QCoro::Task<ServiceAnswer> first = m_disks->eject(disk, hold);
    ServiceAnswer answer = co_await std::move(first);
    if (std::holds_alternative<ServiceAnswers::Unhandled>(answer)) {
        QCoro::Task<ServiceAnswer> fallback = m_fallback->eject(disk, hold);
        answer = co_await std::move(fallback);
    }
    co_return outcomeOf(answer);
}

// Only a disk service can lock (the kernel fallback has no cryptsetup): no fallback is asked.
QCoro::Task<std::optional<UnmountOutcome>> Unmounter::requestLock(QString container, DeadlineHold hold)
{
    QCoro::Task<ServiceAnswer> locked = m_disks->lock(container, hold);
    const ServiceAnswer answer = co_await std::move(locked);
    co_return outcomeOf(answer);
}

QCoro::Task<UnmountOutcome> Unmounter::lockContainer(QString container, double deadline)
{
    QFuture<UnmountOutcome> answer =
        call(deadline, [this, container](DeadlineHold hold) { return requestLock(container, hold); }, QString());
    co_return co_await answer;
}

QCoro::Task<UnmountOutcome> Unmounter::unmountOne(Volume volume, bool force, double deadline)
{
    if (!isMounted(volume.systemPath()))
        co_return UnmountOutcome::notMounted();
    QFuture<UnmountOutcome> answer = call(
        deadline, [this, volume, force](DeadlineHold hold) { return requestUnmount(volume, force, hold); },
        volume.physicalDisk.value_or(volume.bsdName.value_or(QString())));
    co_return co_await answer;
}

QCoro::Task<UnmountOutcome> Unmounter::ejectDisk(QString bsdName, double deadline, bool force)
{
    // Unmounted here, but perhaps still mounted in another mount namespace (a sandbox, a
    // service's private one), swapped on, or detached lazily while still in use: then the kernel
    // keeps the device open, and removing it would lose what has not been written yet.
    if (!force) {
        QFuture<std::optional<bool>> claimed = deviceOpenElsewhere(bsdName);
        const std::optional<bool> held = co_await claimed;
        if (!held)
            co_return UnmountOutcome::timedOut();
        // An unmount of ours that never came back (a drive hung inside the kernel) is what keeps
        // the device claimed: the drive does not answer, and no program could be named.
        if (*held)
            co_return unansweredFor(bsdName) ? UnmountOutcome::timedOut() : UnmountOutcome::busy();
    }
    QFuture<UnmountOutcome> answer =
        call(deadline, [this, bsdName, force](DeadlineHold hold) { return requestEject(bsdName, force, hold); }, bsdName);
    co_return co_await answer;
}

// Not a coroutine itself, so that a braced list (unmount({a, b}, …)) becomes an ordinary argument
// before any coroutine sees it: GCC 12 mishandles non-trivial temporaries around coroutines.
QCoro::Task<UnmountResult> Unmounter::unmount(QList<Volume> volumes, bool force, bool eject, double deadline)
{
    return unmountInTurn(std::move(volumes), force, eject, deadline);
}

QCoro::Task<UnmountResult> Unmounter::unmountInTurn(QList<Volume> volumes, bool force, bool eject, double deadline)
{
    for (const Volume &volume : std::as_const(volumes)) {
        QCoro::Task<UnmountOutcome> one = unmountOne(volume, force, deadline);
        const UnmountOutcome outcome = co_await std::move(one);
        if (!outcome.isDone())
            co_return UnmountResult{outcome, volume};
    }
    if (!eject || volumes.isEmpty())
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    const Volume &first = volumes.first();
    if (!first.physicalDisk || first.isNetwork)
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    // The list shows a file system once; it may be mounted more often (a second mount point, a
    // bind mount, another btrfs subvolume), and the disk is safe to remove only when none is left.
    // Each round unmounts one: UDisks2 may release another of the device's mounts than asked.
    for (int round = 0;; ++round) {
        const QList<Volume> left = mountsOfDisk(*first.physicalDisk);
        if (left.isEmpty())
            break;
        if (round > 2 * left.size() + 8)
            co_return UnmountResult{UnmountOutcome::busy(), left.first()};
        QCoro::Task<UnmountOutcome> one = unmountOne(left.first(), force, deadline);
        const UnmountOutcome outcome = co_await std::move(one);
        if (!outcome.isDone())
            co_return UnmountResult{outcome, left.first()};
    }
    QCoro::Task<UnmountOutcome> ejected = ejectDisk(*first.physicalDisk, deadline, force);
    const UnmountOutcome outcome = co_await std::move(ejected);
    if (outcome.isDone())
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    co_return UnmountResult{outcome, first};
}
