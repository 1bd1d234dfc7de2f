#include "realbackend.h"

#include "holders/holdergrouping.h"
#include "holders/holderscanner.h"
#include "holders/procparsers.h"
#include "unmount/unmounter.h"
#include "volumes/freshthread.h"
#include "volumes/volumelister.h"

#include <QFile>
#include <QIcon>
#include <csignal>
#include <unistd.h>

namespace ProcessSignals {

std::optional<uint> ownerOf(qint32 pid, const QString &procRoot)
{
    QFile status(QStringLiteral("%1/%2/status").arg(procRoot).arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ProcParsers::ownerUid(status.readAll());
}

int sendToOwn(const QList<qint32> &pids, int signal, const QString &procRoot)
{
    const uid_t me = getuid();
    int sent = 0;
    for (qint32 pid : pids) {
        // Never a broadcast (0, -1) or a process group, whatever a scan reported.
        if (pid <= 0 || ownerOf(pid, procRoot) != me)
            continue;
        if (::kill(pid, signal) == 0)
            ++sent;
    }
    return sent;
}

} // namespace ProcessSignals

QFuture<QList<Volume>> RealBackend::volumes()
{
    // Threads of our own, never Qt's pool: a call stuck in a dead share would keep a pool
    // thread, and a few of those stop every later listing and scan of the session.
    return onFreshThread([] { return VolumeLister::list(); });
}

QCoro::Task<UnmountResult> RealBackend::unmount(QList<Volume> volumes, bool force, bool eject)
{
    return Unmounter::shared().unmount(std::move(volumes), force, eject, 15.0);
}

QFuture<HolderScan> RealBackend::holders(HoldTarget target)
{
    return onFreshThread([target] {
        const ScanResult result = HolderScanner::scan(target, true);
        return HolderScan{HolderGrouping::group(result.hits, HolderGrouping::defaultDisplayName), result.unreadable};
    });
}

void RealBackend::terminate(const HolderGroup &group)
{
    ProcessSignals::sendToOwn(group.pids, SIGTERM);
}

void RealBackend::forceTerminate(const HolderGroup &group)
{
    ProcessSignals::sendToOwn(group.pids, SIGKILL);
}

bool RealBackend::isAlive(qint32 pid)
{
    return HolderScanner::isAlive(pid);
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
