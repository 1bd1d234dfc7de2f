// The per-process readers a holder scan relies on, apart from where they read. The /proc reader
// is the real one; tests give the scan a fake process table instead.
#pragma once

#include "devicefilter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Receives one reference: the path of a file and the 32-bit device it lives on. The device is
// unknown when the file could not be stat'ed (ESTALE or EIO from a dead mount or a failing disk):
// then its path alone can tell whether it holds the target.
using ReferenceSink = std::function<void(const QString &path, std::optional<qint32> device)>;

// A kernel thread is never a holder; a reader may say so as soon as it knows.
enum class FileTable { read, unreadable, gone, kernelThread };

struct Executable {
    QString path;                  // empty when it could not be read
    std::optional<qint32> device;  // of the running executable's file, when known
};

// Reads one process at a time; one reader per thread, so it may keep buffers between processes.
// Every reader hands a reference to the sink only when the filter accepts its device, or when its
// device cannot be read.
class ProcessReader {
public:
    virtual ~ProcessReader() = default;

    // Points the reader at a process; false when it no longer exists.
    virtual bool select(qint32 pid) = 0;
    virtual bool isKernelThread() = 0;
    // Open descriptors on files with an absolute path. `unreadable` when the table cannot be read.
    virtual FileTable openFiles(const DeviceFilter &filter, const ReferenceSink &sink) = 0;
    // Files mapped into memory, each distinct path once.
    virtual void mappedFiles(const DeviceFilter &filter, const ReferenceSink &sink) = 0;
    // The working directory, a root directory other than "/", and threads' own working directories.
    virtual void directories(const DeviceFilter &filter, const ReferenceSink &sink) = 0;
    // The device of the running executable without reading its path; nothing when unknown.
    virtual std::optional<qint32> executableDevice() = 0;
    virtual Executable executable() = 0;
    // When the process started (see ProcessRef); nothing once it is gone.
    virtual std::optional<quint64> startTime() = 0;
    // The kernel's short name, when it can be read.
    virtual std::optional<QString> shortName() = 0;
    // The raw command line (arguments ending in zero bytes); nothing when it cannot be read.
    virtual std::optional<QByteArray> commandLine() = 0;
    // The raw /proc/PID/cgroup; nothing when it cannot be read.
    virtual std::optional<QByteArray> controlGroups() { return std::nullopt; }
    // The raw .flatpak-info at the root of the process's Flatpak sandbox; nothing outside one.
    virtual std::optional<QByteArray> flatpakInfo() { return std::nullopt; }
    // A fingerprint of how much each of the process's threads has run: equal fingerprints mean
    // it has not run in between. Empty when that cannot be told; then it is always read in full.
    virtual QByteArray activity() { return {}; }
    // The inode that names the process's mount namespace; nothing when it cannot be read.
    virtual std::optional<quint64> mountNamespace() { return std::nullopt; }
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Every process id, in the table's order; empty when the table cannot be read.
    virtual QList<qint32> allPIDs() = 0;
    virtual std::unique_ptr<ProcessReader> reader() = 0;
};
