#include "processsignals.h"

#include "holders/procparsers.h"

#include <QFile>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessSignals {
namespace {

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage
// (fixed in 2.37), so C++ cannot link against them.
int openPidFd(qint32 pid)
{
    return int(syscall(SYS_pidfd_open, pid, 0));
}

bool signalPidFd(int pidFd, int signal)
{
    return syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
}

QByteArray readProcFile(qint32 pid, const char *name, const QString &procRoot)
{
    QFile file(QStringLiteral("%1/%2/%3").arg(procRoot).arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<quint64> startTimeOf(qint32 pid, const QString &procRoot)
{
    return ProcParsers::statStartTime(readProcFile(pid, "stat", procRoot));
}

bool sendTo(const ProcessRef &process, int signal, uid_t me, const QString &procRoot)
{
    // Never a broadcast (0, -1) or a process group, whatever a scan reported.
    if (process.pid <= 0)
        return false;
    // The descriptor pins whichever process has the pid now. Read after it is open, /proc shows
    // that same process or a later one, never an earlier: a matching start time proves it is
    // the scanned one, and the signal through the descriptor cannot reach any other.
    const int pidFd = openPidFd(process.pid);
    if (pidFd < 0)
        return false; // ended (ESRCH)
    const bool same = startTimeOf(process.pid, procRoot) == process.startTime && ownerOf(process.pid, procRoot) == me;
    const bool sent = same && signalPidFd(pidFd, signal);
    close(pidFd);
    return sent;
}

} // namespace

std::optional<uint> ownerOf(qint32 pid, const QString &procRoot)
{
    return ProcParsers::ownerUid(readProcFile(pid, "status", procRoot));
}

std::optional<ProcessRef> current(qint32 pid, const QString &procRoot)
{
    const auto startTime = pid > 0 ? startTimeOf(pid, procRoot) : std::nullopt;
    return startTime ? std::optional(ProcessRef{pid, *startTime}) : std::nullopt;
}

bool isRunning(const ProcessRef &process, const QString &procRoot)
{
    return process.pid > 0 && startTimeOf(process.pid, procRoot) == process.startTime;
}

int sendToOwn(const QList<ProcessRef> &processes, int signal, const QString &procRoot)
{
    const uid_t me = getuid();
    int sent = 0;
    for (const ProcessRef &process : processes)
        sent += sendTo(process, signal, me, procRoot) ? 1 : 0;
    return sent;
}

} // namespace ProcessSignals
