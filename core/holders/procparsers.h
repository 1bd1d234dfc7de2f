// Pure parsers of the /proc files the holder scanner reads: bytes in, fields out.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>
#include <optional>

namespace ProcParsers {

struct Mapping {
    quint32 major = 0;
    quint32 minor = 0;
    quint64 inode = 0;
    QByteArrayView path; // raw, into the parsed bytes; a deleted file keeps its " (deleted)"
};

// Calls `body` for every line of /proc/PID/maps that maps a file by absolute path, in order.
// Pseudo-regions ([heap], [vdso], anonymous) and malformed lines are skipped.
void forEachMapping(QByteArrayView maps, const std::function<void(const Mapping &)> &body);

// The kernel escapes a newline in a mapped file's name as "\012"; undo that.
QByteArray unescapeMapPath(QByteArrayView path);

// True when maps text ends with the x86-64 vsyscall page, which the kernel always lists last:
// nothing can follow it.
bool endsWithGateArea(QByteArrayView maps);

// True for text of one complete line, as /proc/PID/stat and comm give it in a single read.
bool isWholeLine(QByteArrayView text);

// The inode in a namespace link's text ("mnt:[4026531841]").
std::optional<quint64> namespaceInode(QByteArrayView link);

// The flags field of /proc/PID/stat (the name in parentheses may hold spaces and ")").
std::optional<quint64> statFlags(QByteArrayView stat);

// When the process started, in clock ticks after boot: field 22 of /proc/PID/stat. With the pid
// it names one process for good; a later process that reuses the pid starts later.
std::optional<quint64> statStartTime(QByteArrayView stat);

// PF_KTHREAD from include/linux/sched.h.
inline constexpr quint64 kernelThreadFlag = 0x00200000;

// The arguments of /proc/PID/cmdline, argv[0] first. Each ends in a zero byte, but a process
// that rewrote its own title may leave its last (or only) one without it. Empty for a kernel
// thread or a zombie.
QList<QByteArrayView> commandLine(QByteArrayView cmdline);

// A decimal process id as /proc names its folders; nothing for any other name.
std::optional<qint32> pidFromName(QByteArrayView name);

// The real user id: the first number on the "Uid:" line of /proc/PID/status.
std::optional<uint> ownerUid(QByteArrayView status);

} // namespace ProcParsers
