#include "holderscanner.h"

#include "desktopfolders.h"
#include "hitidentity.h"
#include "matchrule.h"
#include "procreader.h"
#include "volumes/fscalls.h"
#include "volumes/systemroots.h"

#include <QDir>
#include <QFile>

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace HolderScanner {
namespace {

const QString procRoot = QStringLiteral("/proc");

QString targetPath(const VolumeTarget &target)
{
    return target.mountPath;
}

QString targetPath(const PathTarget &target)
{
    return target.path;
}

std::unique_ptr<ProcReader> readerFor(qint32 pid)
{
    auto reader = std::make_unique<ProcReader>(procRoot);
    if (!reader->select(pid))
        return nullptr;
    return reader;
}

using Prepared = std::pair<HoldTarget, ScanTuning>;

// For a target whose file system does not answer: the path as given and no device filter.
// Slower, matched by path alone, but an answer.
Prepared byName(const HoldTarget &target)
{
    HoldTarget asGiven = target;
    if (auto *pathTarget = std::get_if<PathTarget>(&asGiven))
        pathTarget->path = QDir::cleanPath(QDir::current().absoluteFilePath(pathTarget->path));
    return {asGiven, ScanTuning{DeviceFilter::any(), std::max(1, QThread::idealThreadCount())}};
}

// The target's real path and the devices worth reading: both look the target up, which blocks
// for good on a share that stopped answering; past the deadline the scan goes on by name.
Prepared lookedUp(const HoldTarget &target)
{
    const QList<MountEntry> mounts = MountInfo::read(SystemRoots().mountInfo);
    const QString path = std::visit([](const auto &t) { return targetPath(t); }, target);
    const QByteArray pathBytes = QFile::encodeName(path);
    const DeadlineCall<Prepared> call = FsCalls::start("scan target " + pathBytes, pathBytes, [target, mounts] {
        const HoldTarget normalised = HoldMatch::normalised(target);
        return Prepared{normalised, tuningFor(normalised, mounts)};
    });
    if (auto prepared = call.waitUntil(FsCalls::blockedAfter(call, targetDeadline)))
        return *prepared;
    return byName(target);
}

ScanResult scanSystem(const HoldTarget &target, bool excludeSelf, ScanMemory *memory, Prepared (*prepare)(const HoldTarget &))
{
    QElapsedTimer clock;
    clock.start();
    ProcTable table(procRoot);
    auto [normalised, tuning] = prepare(target);
    tuning.mountNamespaces = std::holds_alternative<VolumeTarget>(target);
    ScanResult result = ScanEngine::run(table, normalised, excludeSelf, qint32(getpid()), tuning, memory);
    // Desktop entries are read (or their folders found unchanged) once per scan, and only when
    // something holds the target.
    if (!result.hits.isEmpty())
        HitIdentity::identify(result.hits, table, *DesktopFolders::current());
    result.duration = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

} // namespace

ScanResult scan(const HoldTarget &target, bool excludeSelf, ScanMemory *memory)
{
    return scanSystem(target, excludeSelf, memory, lookedUp);
}

ScanResult scanByName(const HoldTarget &target, bool excludeSelf)
{
    return scanSystem(target, excludeSelf, nullptr, byName);
}

ScanResult scan(const HoldTarget &target, bool excludeSelf, ProcessTable &table, const ScanTuning &tuning,
                ScanMemory *memory)
{
    QElapsedTimer clock;
    clock.start();
    ScanResult result =
        ScanEngine::run(table, HoldMatch::normalised(target), excludeSelf, qint32(getpid()), tuning, memory);
    result.duration = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

ScanTuning tuningFor(const HoldTarget &target, const QList<MountEntry> &mounts)
{
    const HoldTarget normalised = HoldMatch::normalised(target);
    const DeviceFilter filter = CandidateDevices::forTarget(normalised, mounts, CandidateDevices::statDevice);
    return ScanTuning{CandidateDevices::narrowedToFile(normalised, filter), std::max(1, QThread::idealThreadCount())};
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
    // Only /proc is read: the executable's link names it without looking at its file system.
    if (auto reader = readerFor(pid))
        return ScanEngine::processName(*reader, pid, reader->executableLink().value_or(QString()));
    return QStringLiteral("PID %1").arg(pid);
}

bool isAlive(qint32 pid)
{
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace HolderScanner
