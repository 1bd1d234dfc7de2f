// The holder scanner's readers on /proc (or a copy of its layout under another root): one
// directory handle per process, openat/readlinkat/statx relative to it, buffers kept per reader.
#pragma once

#include "processreader.h"

#include <QByteArray>
#include <climits>
#include <dirent.h>
#include <unistd.h>
#include <vector>

class ProcTable final : public ProcessTable {
public:
    explicit ProcTable(QString root = QStringLiteral("/proc"));
    QList<qint32> allPIDs() override;
    std::unique_ptr<ProcessReader> reader() override;

private:
    QString m_root;
};

class ProcReader final : public ProcessReader {
public:
    explicit ProcReader(const QString &root);
    ~ProcReader() override;
    ProcReader(const ProcReader &) = delete;
    ProcReader &operator=(const ProcReader &) = delete;

    bool select(qint32 pid) override;
    bool isKernelThread() override;
    FileTable openFiles(const DeviceFilter &filter, const ReferenceSink &sink) override;
    void mappedFiles(const DeviceFilter &filter, const ReferenceSink &sink) override;
    void directories(const DeviceFilter &filter, const ReferenceSink &sink) override;
    std::optional<qint32> executableDevice() override;
    Executable executable() override;
    // The executable's path as the kernel names it, without looking at the file itself.
    std::optional<QString> executableLink();
    std::optional<quint64> startTime() override;
    std::optional<QString> shortName() override;
    std::optional<QByteArray> commandLine() override;
    std::optional<QByteArray> controlGroups() override;
    std::optional<QByteArray> flatpakInfo() override;
    QByteArray activity() override;
    std::optional<quint64> mountNamespace() override;

    // The process's own working directory alone, with its device.
    std::optional<std::pair<QString, qint32>> workingDirectory();

private:
    struct TableWalk {
        int entries = 0;
        bool denied = false;
    };
    bool visitDescriptor(int dirFd, const char *name, const DeviceFilter &filter, const ReferenceSink &sink,
                         TableWalk &walk);
    void listFileTable(int dirFd, qint32 from, const DeviceFilter &filter, const ReferenceSink &sink, TableWalk &walk);
    void threadFileTables(const DeviceFilter &filter, const ReferenceSink &sink);
    std::optional<qint32> probeFileTable(quint64 count, const DeviceFilter &filter, const ReferenceSink &sink,
                                         TableWalk &walk);
    bool appendRunCounts(const char *name, QByteArray &fingerprint);
    bool readMaps(const QByteArray &name, const DeviceFilter &filter, const ReferenceSink &sink);
    void linkReference(const char *name, const DeviceFilter &filter, const ReferenceSink &sink);
    const QList<qint32> &threads(bool evenIfFew);
    struct FileKey {
        qint32 device;
        quint64 inode;
    };
    // The file a link under the process leads to; nothing when it cannot be stat'ed (see errno).
    std::optional<FileKey> fileAt(int dirFd, const char *name);
    std::optional<qint32> deviceAt(int dirFd, const char *name);
    // After deviceAt() failed with `error`: true when the file itself could not be stat'ed (a dead
    // mount's ESTALE, a failing disk's EIO), so its link still names a path worth comparing.
    static bool onlyPathTells(int error);
    // After fileAt() failed with EACCES or EPERM: hands on the link's path when the link still
    // reads (the file's own file system refused the stat) and the filter allows its device.
    // True when the link is refused too: the process is guarded.
    bool guardedReference(int dirFd, const char *name, const DeviceFilter &filter, const ReferenceSink &sink);
    // The device of a file whose file system refuses to stat it for this process.
    static std::optional<qint32> refusedDevice(int dirFd, const char *name);
    std::optional<QByteArrayView> linkAt(int dirFd, const char *name);
    // False when the process shares this reader's mount namespace (as far as both can be read).
    bool inOtherMountNamespace();
    // The link's name under the process ("exe", or a thread's) and the path it reads.
    std::optional<std::pair<QByteArray, QString>> readExecutableLink();
    std::optional<QByteArrayView> readFile(const char *name, bool (*complete)(QByteArrayView) = nullptr);
    template<typename Body>
    bool forEachEntry(int dirFd, Body body);
    void release();

    int m_rootFd = -1;
    int m_pidFd = -1;
    qint32 m_pid = 0;
    std::optional<QList<qint32>> m_threads;
    bool m_threadsComplete = false;
    std::vector<char> m_entries;     // directory entries
    std::vector<char> m_contents;    // file contents
    std::vector<char> m_link;        // one link target, zero-terminated
};

template<typename Body>
inline bool ProcReader::forEachEntry(int dirFd, Body body)
{
    for (;;) {
        const ssize_t size = getdents64(dirFd, m_entries.data(), m_entries.size());
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(m_entries.data() + at);
            at += entry->d_reclen;
            if (entry->d_name[0] != '.')
                body(entry->d_name);
        }
        // /proc emits every entry that fits: with room left for the largest one, it has no more,
        // and the call that would say so can be saved.
        if (m_entries.size() - size_t(size) >= sizeof(dirent64) + NAME_MAX)
            return true;
    }
}
