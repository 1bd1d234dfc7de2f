// What holds a volume when no process does: the kernel itself, on behalf of something that can be
// named exactly. Another file system mounted inside it, a disk image attached from a file on it,
// a swap file on it, a device-mapper or md device stacked on its disk (an open LUKS mapping, an
// LVM volume, a RAID member), an active swap partition of its disk, or a mount of it kept alive in
// another mount namespace. Read from the mount table, sysfs and /proc; the one question that has
// to ask a loop device's backing file runs under a deadline.
#pragma once

#include "volumes/systemroots.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct SystemHold {
    enum class Kind {
        nestedMount,      // path: its mount point; device: its source
        diskImage,        // path: the image file; device: the loop device ("loop5")
        swapFile,         // path: the swap file
        encryptedMapping, // path: /dev/mapper/<name>; device: "dm-0"; container: the partition ("sdb1")
        stackedDevice,    // path: /dev/mapper/<name> or /dev/md…; device: "dm-1", "md127"; container as above
        swapPartition,    // path: the swap area's device node ("/dev/sdb2"); device: "sdb2"
        otherNamespace,   // path: the process's name; pid: a process of that namespace
    };
    Kind kind = Kind::nestedMount;
    QString path;
    QString device;
    QString container;
    std::optional<qint32> pid;
    QByteArray systemPath = {}; // nestedMount: its mount point as the kernel has it, to unmount exactly that one
    quint64 startTime = 0;      // otherNamespace: the process's start time, so that a pid reused since is left alone

    // A stable identity for the page's rows and actions.
    QString key() const;
    bool operator==(const SystemHold &) const = default;
};

struct SystemHoldTarget {
    QByteArray mountPath;   // the volume's mount point, as the kernel has it; empty for a disk alone
    quint32 major = 0;      // the device of its files; 0:0 when unknown
    quint32 minor = 0;
    bool wholeDisk = false; // an eject: what is stacked on, or swaps on, any partition of its disk counts too
    // The volume's block device ("sdb1", "dm-0") or, for a disk alone, the disk. Empty: found from
    // the mount at mountPath, else from the device number (already unmounted).
    QString device = {};
};

namespace SystemHolds {

// How long the loop devices' backing files may take to say which device they are on (a file on a
// share that stopped answering never does); the question runs on a thread of its own.
inline constexpr double loopDeadline = 2.0;

QString kindName(SystemHold::Kind kind); // "nestedMount" …, for JSON and the pages

// The target for the volume mounted at `mountPath` (the topmost mount there); nothing when
// nothing is mounted there.
std::optional<SystemHoldTarget> targetAt(const QByteArray &mountPath, bool wholeDisk, const SystemRoots &roots = {});

// In a fixed order: nested mounts, disk images, swap files, stacked devices, swap partitions,
// other namespaces.
// The namespaces a scan just noted (inode, first process) spare a walk of /proc; without them
// every process is asked.
QList<SystemHold> find(const SystemHoldTarget &target, const SystemRoots &roots = {},
                       const QString &procRoot = QStringLiteral("/proc"),
                       const std::optional<QList<std::pair<quint64, qint32>>> &namespaces = std::nullopt);

// Parsers, pure, for tests: the areas of /proc/swaps, names decoded (a block device's type is
// "partition", whatever it is: a partition, a whole disk, a mapping).
struct SwapArea {
    QByteArray path;
    bool partition = false;
    bool operator==(const SwapArea &) const = default;
};
QList<SwapArea> swapAreas(QByteArrayView procSwaps);
QList<QByteArray> swapFiles(QByteArrayView procSwaps); // the areas that are files
bool isBeneath(const QByteArray &path, const QByteArray &mountPath);

} // namespace SystemHolds
