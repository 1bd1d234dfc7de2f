// A process table described in memory, for driving the scan's logic without /proc. It applies
// the device filter the way the /proc reader does, so filtered and plain scans can be compared.
#pragma once

#include "holders/processreader.h"

#include <QMap>
#include <QMutex>

struct FakeProcess {
    FileTable table = FileTable::read;
    QList<std::pair<QString, qint32>> files;
    QList<std::pair<QString, qint32>> mapped;
    QList<std::pair<QString, qint32>> directories;
    std::optional<QString> exe;
    std::optional<qint32> exeDevice;
    std::optional<QString> comm;
    bool kernelThread = false;
    std::optional<QByteArray> cmdline = std::nullopt; // raw, as /proc/PID/cmdline gives it
    std::optional<QByteArray> cgroup = std::nullopt;  // raw, as /proc/PID/cgroup gives it
    std::optional<QByteArray> flatpakInfo = std::nullopt;
    QByteArray activity = {}; // how much it has run, as the reader fingerprints it; empty: cannot tell
    std::optional<quint64> mountNamespace = std::nullopt;
    std::optional<quint64> startTime = 0; // nothing: it ended while it was read
};

// The processes whose command line a scan read, from any of its threads.
struct CommandLineReads {
    QMutex mutex;
    QList<qint32> pids;
};

class FakeReader final : public ProcessReader {
public:
    FakeReader(const QMap<qint32, FakeProcess> &processes, CommandLineReads &reads)
        : m_processes(processes)
        , m_reads(reads)
    {
    }
    bool select(qint32 pid) override
    {
        const auto found = m_processes.constFind(pid);
        m_current = found == m_processes.cend() ? nullptr : &*found;
        m_pid = pid;
        return m_current;
    }
    bool isKernelThread() override { return m_current->kernelThread; }
    FileTable openFiles(const DeviceFilter &filter, const ReferenceSink &sink) override
    {
        if (m_current->table == FileTable::read)
            feed(m_current->files, filter, sink);
        return m_current->table;
    }
    void mappedFiles(const DeviceFilter &filter, const ReferenceSink &sink) override
    {
        feed(m_current->mapped, filter, sink);
    }
    void directories(const DeviceFilter &filter, const ReferenceSink &sink) override
    {
        feed(m_current->directories, filter, sink);
    }
    std::optional<qint32> executableDevice() override { return m_current->exe ? m_current->exeDevice : std::nullopt; }
    Executable executable() override
    {
        return m_current->exe ? Executable{*m_current->exe, m_current->exeDevice} : Executable{};
    }
    std::optional<quint64> startTime() override { return m_current->startTime; }
    std::optional<QString> shortName() override { return m_current->comm; }
    std::optional<QByteArray> commandLine() override
    {
        const QMutexLocker lock(&m_reads.mutex);
        m_reads.pids.append(m_pid);
        return m_current->cmdline;
    }
    std::optional<QByteArray> controlGroups() override { return m_current->cgroup; }
    std::optional<QByteArray> flatpakInfo() override { return m_current->flatpakInfo; }
    QByteArray activity() override { return m_current->activity; }
    std::optional<quint64> mountNamespace() override { return m_current->mountNamespace; }

private:
    static void feed(const QList<std::pair<QString, qint32>> &refs, const DeviceFilter &filter,
                     const ReferenceSink &sink)
    {
        for (const auto &[path, device] : refs) {
            if (filter.accepts(device))
                sink(path, device);
        }
    }

    const QMap<qint32, FakeProcess> &m_processes;
    CommandLineReads &m_reads;
    const FakeProcess *m_current = nullptr;
    qint32 m_pid = 0;
};

class FakeProcessTable final : public ProcessTable {
public:
    QList<qint32> order;                // the process list as allPIDs() gives it
    QMap<qint32, FakeProcess> processes; // ids in `order` without an entry have vanished
    CommandLineReads commandLineReads;

    QList<qint32> allPIDs() override { return order; }
    std::unique_ptr<ProcessReader> reader() override
    {
        return std::make_unique<FakeReader>(processes, commandLineReads);
    }
};
