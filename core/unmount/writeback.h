// How much a disk still has to write, and how fast it writes: the kernel's own counters, read
// from sysfs, /proc and (for root, where it is mounted) debugfs. None of these touch a user's
// file system, so reading them cannot hang. Parsers take bytes; the reader only fetches them.
#pragma once

#include "volumes/systemroots.h"
#include "volumes/volume.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// One reading of a disk's writing.
struct DiskWriteback {
    // Completed writes (/sys/block/DISK/stat, in 512-byte sectors): its real write rate.
    std::optional<quint64> sectorsWritten;
    // Requests the device has not completed yet.
    std::optional<quint64> inFlight;
    // Data in memory not yet written to this disk, where it can be known.
    std::optional<qint64> unwritten;
    // `unwritten` is the disk's own figure (debugfs), not the whole system's.
    bool exact = false;
    bool operator==(const DiskWriteback &) const = default;
};

namespace Writeback {

inline constexpr qint64 sectorSize = 512;

// The whole disk whose counters follow a flush of these volumes: the first local volume's; none
// for a share.
QString diskOf(const QList<Volume> &volumes);

struct BlockStat {
    quint64 sectorsWritten = 0;
    quint64 inFlight = 0;
};
// /sys/block/DEV/stat: eleven or more unsigned fields; field 7 is sectors written, 9 in flight.
std::optional<BlockStat> parseBlockStat(QByteArrayView text);
// debugfs bdi/MAJ:MIN/stats: BdiReclaimable plus BdiWriteback, in bytes.
std::optional<qint64> parseBdiStats(QByteArrayView text);
// /proc/meminfo: Dirty plus Writeback, in bytes.
std::optional<qint64> parseMemInfo(QByteArrayView text);

class Reader {
public:
    explicit Reader(SystemRoots roots = {}, QString proc = QStringLiteral("/proc"),
                    QString debugfs = QStringLiteral("/sys/kernel/debug"));

    // `disk` is a whole disk's kernel name (sdb, loop3). The exact per-disk figure where debugfs
    // answers; else the whole system's unwritten data, attributed to this disk only while it is
    // the one disk with writes under way (an estimate); else nothing.
    DiskWriteback read(const QString &disk) const;
    // The disk's counters alone, without the figures of unwritten data.
    std::optional<BlockStat> blockStat(const QString &disk) const;

private:
    std::optional<qint64> exactUnwritten(const QString &disk) const;
    bool onlyDiskWriting(const QString &disk) const;

    SystemRoots m_roots;
    QString m_proc;
    QString m_debugfs;
};

} // namespace Writeback
