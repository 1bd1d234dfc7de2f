#include "realbackend.h"

#include "processsignals.h"

#include "holders/holdergrouping.h"
#include "holders/holderscanner.h"
#include "holders/procparsers.h"
#include "unmount/flush.h"
#include "unmount/unmountdeadline.h"
#include "unmount/unmounter.h"
#include "volumes/blockdevices.h"
#include "volumes/deviceid.h"
#include "volumes/mountinfo.h"
#include "volumes/freshthread.h"
#include "volumes/volumelister.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <QIcon>
#include <csignal>
#include <unistd.h>

QFuture<QList<Volume>> RealBackend::volumes()
{
    // Threads of our own, never Qt's pool: a call stuck in a dead share would keep a pool
    // thread, and a few of those stop every later listing and scan of the session.
    return onFreshThread([] { return VolumeLister::list(); });
}

QCoro::Task<UnmountResult> RealBackend::unmount(QList<Volume> volumes, bool force, bool eject)
{
    return Unmounter::shared().unmount(std::move(volumes), force, eject, UnmountDeadline::seconds());
}

DiskWriteback RealBackend::writeback(const QString &disk)
{
    return Writeback::Reader().read(disk);
}

QFuture<std::optional<int>> RealBackend::flush(Volume volume)
{
    return Flush::fileSystemUntilDone(volume.systemPath());
}

QFuture<HolderScan> RealBackend::holders(HoldTarget target)
{
    // The monitor asks again for the same target every few seconds: the memory spares reading
    // the processes that have not run since.
    return onFreshThread([target, shared = m_scanMemory] {
        std::unique_ptr<ScanMemory> memory = shared->borrow();
        const ScanResult result = HolderScanner::scan(target, true, memory.get());
        if (memory)
            shared->giveBack(std::move(memory));
        HolderScan scan{HolderGrouping::group(result.hits, HolderGrouping::defaultDisplayName), result.unreadable, {}};
        if (const auto *volume = std::get_if<VolumeTarget>(&target)) {
            // Unmounted here already (an eject refused at the disk): its device number still names it.
            const auto at = SystemHolds::targetAt(volume->systemPath(), volume->wholeDisk).value_or(SystemHoldTarget{
                volume->systemPath(), ::major(quint32(volume->deviceID)), ::minor(quint32(volume->deviceID)),
                volume->wholeDisk});
            scan.systemHolds = SystemHolds::find(at, {}, QStringLiteral("/proc"), result.mountNamespaces);
        }
        return scan;
    });
}

QCoro::Task<UnmountOutcome> RealBackend::release(SystemHold hold)
{
    const double deadline = UnmountDeadline::seconds();
    switch (hold.kind) {
    case SystemHold::Kind::nestedMount: {
        const auto volume = Unmounter::shared().mountedAt(hold.systemPath.isEmpty() ? QFile::encodeName(hold.path) : hold.systemPath);
        if (!volume)
            co_return UnmountOutcome::notMounted();
        QCoro::Task<UnmountOutcome> unmounted = Unmounter::shared().unmountOne(*volume, false, deadline);
        co_return co_await std::move(unmounted);
    }
    case SystemHold::Kind::diskImage: {
        // Its own mounts first, then the loop device goes.
        const QList<Volume> mounts = Unmounter::shared().mountsOfDisk(hold.device);
        if (mounts.isEmpty()) {
            QCoro::Task<UnmountOutcome> detached = Unmounter::shared().ejectDisk(hold.device, deadline);
            co_return co_await std::move(detached);
        }
        QCoro::Task<UnmountResult> released = Unmounter::shared().unmount(mounts, false, true, deadline);
        co_return (co_await std::move(released)).outcome;
    }
    case SystemHold::Kind::encryptedMapping: {
        QCoro::Task<UnmountOutcome> locked = Unmounter::shared().lockContainer(hold.container, deadline);
        co_return co_await std::move(locked);
    }
    case SystemHold::Kind::otherNamespace:
        if (hold.pid && ProcessSignals::sendToOwn({ProcessRef{*hold.pid, hold.startTime}}, SIGTERM) == 1)
            co_return UnmountOutcome::ok();
        co_return UnmountOutcome::failed(EPERM, QString::fromLocal8Bit(std::strerror(EPERM)));
    case SystemHold::Kind::swapFile:
    case SystemHold::Kind::swapPartition:
    case SystemHold::Kind::stackedDevice:
        break;
    }
    // Never done for the user: turning swap off or stopping an array is the administrator's call.
    co_return UnmountOutcome::failed(ENOTSUP, QString::fromLocal8Bit(std::strerror(ENOTSUP)));
}

void RealBackend::terminate(const HolderGroup &group)
{
    ProcessSignals::sendToOwn(group.processes, SIGTERM);
}

void RealBackend::forceTerminate(const HolderGroup &group)
{
    ProcessSignals::sendToOwn(group.processes, SIGKILL);
}

bool RealBackend::isAlive(const ProcessRef &process)
{
    return ProcessSignals::isRunning(process);
}

QString RealBackend::icon(const HolderGroup &group)
{
    // The application's desktop entry names its icon: a file (read by the page off the main
    // thread) or a theme name, used when the theme has it.
    if (group.icon && (group.icon->startsWith(QLatin1Char('/')) || QIcon::hasThemeIcon(*group.icon)))
        return *group.icon;
    // Most applications install an icon under their executable's name.
    for (const QString &candidate : {group.displayName.toLower(), group.displayName}) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate))
            return candidate;
    }
    return QStringLiteral("application-x-executable");
}

QString RealBackend::processName(qint32 pid)
{
    return HolderScanner::processName(pid);
}

QSet<QString> RealBackend::mountedPaths()
{
    return VolumeLister::mountedPaths();
}
