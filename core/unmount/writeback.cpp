/*
 * Reads small kernel text files and turns them into sector, request and byte counts.
 * Reader::read() takes the disk's counters first, then tries its own debugfs figure, and falls
 * back to the system-wide one from /proc/meminfo when onlyDiskWriting() allows it. A file that
 * cannot be opened reads as empty bytes, which the parsers reject, so a missing source ends as an
 * absent value and not as a zero.
 */
#include "writeback.h"

#include <QDir>
#include <QFile>
#include <limits>

namespace {

// Whitespace-separated unsigned decimal fields; nothing when any field is something else.
std::optional<QList<quint64>> unsignedFields(QByteArrayView text)
{
    QList<quint64> fields;
    // simplified() folds runs of blanks and the final newline, so split() meets single spaces.
    // Empty text still splits into one empty field, which is skipped and leaves an empty list;
    // callers therefore check the count.
    for (const QByteArray &field : text.toByteArray().simplified().split(' ')) {
        if (field.isEmpty())
            continue;
        bool ok = false;
        const quint64 value = field.toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        fields.append(value);
    }
    return fields;
}

// "Name:   123 kB" lines; the kB values of the named keys summed, nothing when one is missing
// or not a number.
std::optional<qint64> sumOfKiB(QByteArrayView text, std::initializer_list<QByteArrayView> keys)
{
    qint64 sum = 0;
    for (QByteArrayView key : keys) {
        std::optional<qint64> found;
        for (const QByteArray &line : text.toByteArray().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            // The whole name before the colon must match, or "Writeback" would also pick up the
            // "WritebackTmp" line.
            if (colon < 0 || QByteArrayView(line).first(colon) != key)
                continue;
            QByteArray value = line.mid(colon + 1).trimmed();
            if (value.endsWith(" kB"))
                value.chop(3);
            bool ok = false;
            const qint64 kib = value.trimmed().toLongLong(&ok);
            // Dividing by 1024 keeps the conversion to bytes from overflowing, and the further 4
            // leaves room to add up four such values; the callers pass two keys.
            if (!ok || kib < 0 || kib > (std::numeric_limits<qint64>::max() / 1024) / 4)
                return std::nullopt;
            found = kib * 1024;
            break;
        }
        if (!found)
            return std::nullopt;
        sum += *found;
    }
    return sum;
}

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

} // namespace

namespace Writeback {

QString diskOf(const QList<Volume> &volumes)
{
    for (const Volume &v : volumes) {
        // A network volume is passed over even when it names a disk. With no match the empty
        // string results, which read() answers with an empty reading.
        if (v.physicalDisk && !v.isNetwork)
            return *v.physicalDisk;
    }
    return {};
}

std::optional<BlockStat> parseBlockStat(QByteArrayView text)
{
    const auto fields = unsignedFields(text);
    // Older kernels print 11 fields, newer ones 15 or 17: the first eleven never moved.
    if (!fields || fields->size() < 11)
        return std::nullopt;
    // Indexes count from 0. For "8 0 64 5 20 0 160 7 1 9 9" this gives 160 sectors written (81920
    // bytes) and 1 request in flight.
    return BlockStat{fields->at(6), fields->at(8)};
}

std::optional<qint64> parseBdiStats(QByteArrayView text)
{
    return sumOfKiB(text, {"BdiReclaimable", "BdiWriteback"});
}

std::optional<qint64> parseMemInfo(QByteArrayView text)
{
    return sumOfKiB(text, {"Dirty", "Writeback"});
}

Reader::Reader(SystemRoots roots, QString proc, QString debugfs)
    : m_roots(std::move(roots)), m_proc(std::move(proc)), m_debugfs(std::move(debugfs))
{
}

DiskWriteback Reader::read(const QString &disk) const
{
    DiskWriteback reading;
    // The name becomes part of a path, so a slash would address something other than one disk's
    // folder. The private helpers called below do not repeat this check.
    if (disk.isEmpty() || disk.contains(QLatin1Char('/')))
        return reading;
    if (const auto stat = blockStat(disk)) {
        reading.sectorsWritten = stat->sectorsWritten;
        reading.inFlight = stat->inFlight;
    }
    if (const auto exact = exactUnwritten(disk)) {
        reading.unwritten = exact;
        reading.exact = true;
    } else if (onlyDiskWriting(disk)) {
        reading.unwritten = parseMemInfo(readSmall(m_proc + QStringLiteral("/meminfo")));
    }
    return reading;
}

std::optional<BlockStat> Reader::blockStat(const QString &disk) const
{
    if (disk.isEmpty() || disk.contains(QLatin1Char('/')))
        return std::nullopt;
    return parseBlockStat(readSmall(m_roots.sys + QStringLiteral("/block/") + disk + QStringLiteral("/stat")));
}

// The disk's backing device is named by the whole disk's device number.
std::optional<qint64> Reader::exactUnwritten(const QString &disk) const
{
    // The file holds a line such as "8:16"; without its newline it is the name of the folder under
    // bdi.
    const QByteArray number = readSmall(m_roots.sys + QStringLiteral("/block/") + disk + QStringLiteral("/dev")).trimmed();
    if (number.isEmpty() || !QFile::exists(m_debugfs + QStringLiteral("/bdi")))
        return std::nullopt;
    return parseBdiStats(readSmall(m_debugfs + QStringLiteral("/bdi/") + QString::fromLatin1(number) + QStringLiteral("/stats")));
}

// /sys/block/*/inflight: reads and writes under way. The system's figure is this disk's only
// while no other disk writes.
bool Reader::onlyDiskWriting(const QString &disk) const
{
    auto writesOf = [this](const QString &name) -> std::optional<quint64> {
        const auto fields = unsignedFields(readSmall(m_roots.sys + QStringLiteral("/block/") + name + QStringLiteral("/inflight")));
        if (!fields || fields->size() != 2)
            return std::nullopt;
        return fields->at(1);
    };
    const auto own = writesOf(disk);
    // With no write of its own under way, this disk has no claim to the system's figure.
    if (!own || *own == 0)
        return false;
    const QStringList disks = QDir(m_roots.sys + QStringLiteral("/block")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // A disk whose counters cannot be read counts as idle. If sdb shows "0 3" and sda "1 0", sdb
    // is the one writer; with sda at "0 2" the answer is false.
    return std::none_of(disks.begin(), disks.end(), [&](const QString &other) { return other != disk && writesOf(other).value_or(0) > 0; });
}

} // namespace Writeback
