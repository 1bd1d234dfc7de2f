#include "unmounter.h"

#include "callbox.h"
#include "flush.h"
#include "kerneldisks.h"
#include "udisksdisks.h"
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

bool Unmounter::isMounted(const QString &path) const
{
    return VolumeLister::mountedPaths(m_roots).contains(path);
}

QFuture<UnmountOutcome> Unmounter::call(double deadline, Request request)
{
    auto box = std::make_shared<CallBox>();
    QFuture<UnmountOutcome> future = box->future();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, box, ms = deadlineMs(deadline), request = std::move(request)] {
        QTimer::singleShot(ms, Qt::PreciseTimer, worker, [box] { box->finish(UnmountOutcome::timedOut()); });
        QCoro::connect(request(), worker, [box](const std::optional<UnmountOutcome> &answer) {
            if (answer)
                box->finish(*answer);
        });
    });
    return future;
}

// Forcing, on Linux: the volume is flushed first (syncfs), then detached lazily: UDisks2's
// "force" option and the kernel's MNT_FORCE, then MNT_DETACH when that still answers busy.
// The volume leaves the mount table at once; its file system is released (and written out
// once more) when the last holder lets go, so nothing a holder wrote is thrown away.
QCoro::Task<std::optional<UnmountOutcome>> Unmounter::requestUnmount(Volume volume, bool force)
{
    if (force)
        co_await Flush::fileSystem(QFile::encodeName(volume.mountPath));
    ServiceAnswer answer = co_await m_disks->unmount(volume, force);
    if (std::holds_alternative<ServiceAnswers::Unhandled>(answer))
        answer = co_await m_fallback->unmount(volume, force);
    co_return outcomeOf(answer);
}

QCoro::Task<std::optional<UnmountOutcome>> Unmounter::requestEject(QString disk, bool force)
{
    // A forced eject follows lazy detaches: flush the device once more before it goes away.
    if (force)
        co_await Flush::device(QFile::encodeName(m_roots.dev + QLatin1Char('/') + disk));
    ServiceAnswer answer = co_await m_disks->eject(disk);
    if (std::holds_alternative<ServiceAnswers::Unhandled>(answer))
        answer = co_await m_fallback->eject(disk);
    co_return outcomeOf(answer);
}

QCoro::Task<UnmountOutcome> Unmounter::unmountOne(Volume volume, bool force, double deadline)
{
    if (!isMounted(volume.mountPath))
        co_return UnmountOutcome::notMounted();
    co_return co_await call(deadline, [this, volume, force] { return requestUnmount(volume, force); });
}

QCoro::Task<UnmountOutcome> Unmounter::ejectDisk(QString bsdName, double deadline, bool force)
{
    co_return co_await call(deadline, [this, bsdName, force] { return requestEject(bsdName, force); });
}

QCoro::Task<UnmountResult> Unmounter::unmount(QList<Volume> volumes, bool force, bool eject, double deadline)
{
    for (const Volume &volume : std::as_const(volumes)) {
        const UnmountOutcome outcome = co_await unmountOne(volume, force, deadline);
        if (!outcome.isDone())
            co_return UnmountResult{outcome, volume};
    }
    if (!eject || volumes.isEmpty())
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    const Volume &first = volumes.first();
    if (!first.physicalDisk || first.isNetwork)
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    const UnmountOutcome outcome = co_await ejectDisk(*first.physicalDisk, deadline, force);
    if (outcome.isDone())
        co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    co_return UnmountResult{outcome, first};
}
