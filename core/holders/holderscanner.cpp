#include "holderscanner.h"

#include "matchrule.h"
#include "procreader.h"
#include "volumes/systemroots.h"

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace HolderScanner {
namespace {

const QString procRoot = QStringLiteral("/proc");

std::unique_ptr<ProcReader> readerFor(qint32 pid)
{
    auto reader = std::make_unique<ProcReader>(procRoot);
    if (!reader->select(pid))
        return nullptr;
    return reader;
}

} // namespace

ScanResult scan(const HoldTarget &target, bool excludeSelf)
{
    QElapsedTimer clock;
    clock.start();
    ProcTable table(procRoot);
    const ScanTuning tuning = tuningFor(target, MountInfo::read(SystemRoots().mountInfo));
    ScanResult result = ScanEngine::run(table, HoldMatch::normalised(target), excludeSelf, qint32(getpid()), tuning);
    result.duration = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

ScanResult scan(const HoldTarget &target, bool excludeSelf, ProcessTable &table, const ScanTuning &tuning)
{
    QElapsedTimer clock;
    clock.start();
    ScanResult result = ScanEngine::run(table, HoldMatch::normalised(target), excludeSelf, qint32(getpid()), tuning);
    result.duration = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

ScanTuning tuningFor(const HoldTarget &target, const QList<MountEntry> &mounts)
{
    return ScanTuning{CandidateDevices::forTarget(HoldMatch::normalised(target), mounts, CandidateDevices::statDevice),
                      std::max(1, QThread::idealThreadCount())};
}

QList<qint32> allPIDs()
{
    return ProcTable(procRoot).allPIDs();
}

bool openVnodePaths(qint32 pid, const ReferenceSink &body)
{
    auto reader = readerFor(pid);
    if (!reader)
        return false;
    const FileTable table = reader->openFiles(DeviceFilter::any(), body);
    return table == FileTable::read || table == FileTable::kernelThread;
}

void mappedVnodePaths(qint32 pid, const ReferenceSink &body)
{
    if (auto reader = readerFor(pid))
        reader->mappedFiles(DeviceFilter::any(), body);
}

std::optional<std::pair<QString, qint32>> cwd(qint32 pid)
{
    auto reader = readerFor(pid);
    return reader ? reader->workingDirectory() : std::nullopt;
}

std::optional<QString> executablePath(qint32 pid)
{
    auto reader = readerFor(pid);
    const QString path = reader ? reader->executable().path : QString();
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

QString processName(qint32 pid)
{
    if (auto reader = readerFor(pid)) {
        if (const QString path = reader->executable().path; !path.isEmpty())
            return lastPathComponent(path);
        if (auto name = reader->shortName())
            return *name;
    }
    return QStringLiteral("PID %1").arg(pid);
}

bool isAlive(qint32 pid)
{
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace HolderScanner
