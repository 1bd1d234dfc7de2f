#include "scanengine.h"

#include "interpreters.h"
#include "matchrule.h"
#include "pathstring.h"
#include "procparsers.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ScanEngine {
namespace {

struct Slot {
    std::optional<ProcessHit> hit;
    bool unreadable = false;
    bool reused = false;
    std::optional<quint64> mountNamespace;
    QByteArray activity; // read before the process itself, so a change in between shows next time
    ScanMemory::Time readAt;
};

// Reads the executable's path only when it can hold the target: its device passes the filter,
// or its device is unknown and only the path can tell.
std::optional<Executable> matchExecutable(ProcessReader &reader, const DeviceFilter &filter)
{
    if (!filter.acceptsAll()) {
        const auto device = reader.executableDevice();
        if (device && !filter.accepts(*device))
            return std::nullopt;
    }
    return reader.executable();
}

// Runs `work` on this thread and on up to `helpers` more; a helper that cannot be started
// leaves its share to the others.
template<typename Work>
void runSplit(const Work &work, int helpers)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &thread : threads)
        thread.join();
}

ScanResult assemble(std::vector<Slot> &outcomes)
{
    ScanResult result;
    for (Slot &slot : outcomes) {
        result.unreadable += slot.unreadable ? 1 : 0;
        result.reused += slot.reused ? 1 : 0;
        if (slot.hit)
            result.hits.append(*slot.hit);
    }
    return result;
}

QList<std::pair<quint64, qint32>> namespacesOf(const QList<qint32> &pids, const std::vector<Slot> &walked)
{
    QList<std::pair<quint64, qint32>> namespaces;
    for (size_t i = 0; i < walked.size(); ++i) {
        const auto ns = walked[i].mountNamespace;
        if (ns && std::none_of(namespaces.cbegin(), namespaces.cend(), [&](const auto &seen) { return seen.first == *ns; }))
            namespaces.append({*ns, pids.at(qsizetype(i))});
    }
    return namespaces;
}

QHash<qint32, ScanMemory::Outcome> outcomesToRemember(const QList<qint32> &pids, std::vector<Slot> &walked)
{
    QHash<qint32, ScanMemory::Outcome> outcomes;
    for (size_t i = 0; i < walked.size(); ++i) {
        Slot &slot = walked[i];
        if (!slot.activity.isEmpty())
            outcomes.insert(pids.at(qsizetype(i)), {std::move(slot.activity), std::move(slot.hit), slot.unreadable,
                                                   slot.mountNamespace, slot.readAt});
    }
    return outcomes;
}

std::optional<ProcessHit> examineSelected(ProcessReader &reader, qint32 pid, const HoldTarget &target,
                                          const DeviceFilter &filter, bool &unreadable);

} // namespace

std::optional<ProcessHit> examine(ProcessReader &reader, qint32 pid, const HoldTarget &target,
                                  const DeviceFilter &filter, bool &unreadable)
{
    unreadable = false;
    if (!reader.select(pid))
        return std::nullopt;
    return examineSelected(reader, pid, target, filter, unreadable);
}

namespace {

std::optional<ProcessHit> examineSelected(ProcessReader &reader, qint32 pid, const HoldTarget &target,
                                          const DeviceFilter &filter, bool &unreadable)
{
    QList<QString> paths;
    const ReferenceSink keep = [&](const QString &path, std::optional<qint32> device) {
        if (HoldMatch::holds(target, path, device))
            paths.append(path);
    };
    switch (reader.openFiles(filter, keep)) {
    case FileTable::gone:
    case FileTable::kernelThread:
        return std::nullopt;
    case FileTable::unreadable:
        unreadable = !reader.isKernelThread();
        return std::nullopt;
    case FileTable::read:
        break;
    }
    reader.mappedFiles(filter, keep);
    reader.directories(filter, keep);
    auto executable = matchExecutable(reader, filter);
    if (executable && !executable->path.isEmpty() && HoldMatch::holds(target, executable->path, executable->device))
        paths.append(executable->path);
    if (paths.isEmpty() || reader.isKernelThread())
        return std::nullopt;
    // Read after its files, from the same handle: the start time is the process's whose files
    // these are, or nothing when it ended meanwhile (and then it holds nothing).
    const auto startTime = reader.startTime();
    if (!startTime)
        return std::nullopt;
    if (!executable)
        executable = reader.executable();
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    ProcessHit hit{pid, processName(reader, pid, executable->path),
                   HolderScanner::withoutDeletedMark(executable->path), paths};
    hit.startTime = *startTime;
    return hit;
}

// One entry of the walk: the remembered outcome when the process has not run since, else a
// full reading. With `fingerprint`, the process's activity is read first, for the next scan;
// `memory` is given when it answers this scan's question.
void visit(ProcessReader &reader, qint32 pid, const HoldTarget &target, const ScanTuning &tuning,
           bool fingerprint, const ScanMemory *memory, Slot &slot)
{
    if (!reader.select(pid))
        return;
    if (fingerprint) {
        slot.readAt = std::chrono::steady_clock::now();
        slot.activity = reader.activity();
        // Only a process that runs can enter another mount namespace, too.
        if (const auto *known = memory ? memory->recall(pid, slot.activity, slot.readAt) : nullptr) {
            slot.hit = known->hit;
            slot.unreadable = known->unreadable;
            slot.mountNamespace = known->mountNamespace;
            slot.readAt = known->readAt;
            slot.reused = true;
            return;
        }
    }
    if (tuning.mountNamespaces)
        slot.mountNamespace = reader.mountNamespace();
    slot.hit = examineSelected(reader, pid, target, tuning.filter, slot.unreadable);
}

} // namespace

QString processName(ProcessReader &reader, qint32 pid, const QString &executableLink)
{
    const QString program = executableLink.isEmpty()
        ? reader.shortName().value_or(QString())
        : HolderScanner::lastPathComponent(HolderScanner::withoutDeletedMark(executableLink));
    if (program.isEmpty())
        return QStringLiteral("PID %1").arg(pid);
    if (!Interpreters::isInterpreter(program))
        return program;
    const auto cmdline = reader.commandLine();
    const auto script = cmdline ? Interpreters::script(program, ProcParsers::commandLine(*cmdline)) : std::nullopt;
    // "/srv/app/" names "app"; a script "/" names nothing, and the interpreter's name stays.
    const QString scriptName =
        script ? HolderScanner::lastPathComponent(HolderScanner::pathString(*script)) : QString();
    return scriptName.isEmpty() ? program : scriptName;
}

ScanResult run(ProcessTable &table, const HoldTarget &target, bool excludeSelf, qint32 selfPid,
               const ScanTuning &tuning, ScanMemory *memory)
{
    QElapsedTimer clock;
    clock.start();
    const QList<qint32> pids = table.allPIDs();
    std::vector<Slot> outcomes(size_t(pids.size()));
    const ScanMemory::Question question{target, tuning.filter, tuning.mountNamespaces};
    const ScanMemory *recallFrom = memory && memory->answers(question) ? memory : nullptr;
    std::atomic<qsizetype> next{0};
    constexpr qsizetype chunk = 16; // small enough to balance, large enough to keep the counter cold
    const auto work = [&] {
        const std::unique_ptr<ProcessReader> reader = table.reader();
        for (qsizetype first; (first = next.fetch_add(chunk)) < pids.size();) {
            for (qsizetype i = first; i < std::min(first + chunk, pids.size()); ++i) {
                const qint32 pid = pids.at(i);
                Slot &slot = outcomes[size_t(i)];
                if (pid > 0 && !(excludeSelf && pid == selfPid))
                    visit(*reader, pid, target, tuning, memory != nullptr, recallFrom, slot);
            }
        }
    };
    runSplit(work, int(std::clamp<qsizetype>(pids.size() / 64, 0, std::max(tuning.workers, 1) - 1)));
    ScanResult result = assemble(outcomes);
    if (tuning.mountNamespaces)
        result.mountNamespaces = namespacesOf(pids, outcomes);
    if (memory)
        memory->remember(question, outcomesToRemember(pids, outcomes));
    result.scanned = int(pids.size());
    result.duration = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

} // namespace ScanEngine
