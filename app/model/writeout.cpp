// Data not yet written: a drive's row says how much, an eject writes it out before unmounting
// (syncfs, watched through the disk's own counters), and a drive stays listed until its eject
// has really ended. Waiting is bounded by silence, never by duration: a slow stick that writes
// is waited for, one that stops answering is not.
#include "appmodel.h"
#include "writingtext.h"

#include "services/l10n.h"
#include "services/sizetext.h"
#include "unmount/flushprogress.h"
#include "unmount/unmountdeadline.h"

#include <QPointer>
#include <cmath>

namespace {

FlushProgress::Time sinceEpoch(const QDateTime &time)
{
    return FlushProgress::Time(time.toMSecsSinceEpoch());
}

QString sizeText(qint64 bytes)
{
    return SizeText::bytes(bytes, QLocale(L10n::language()));
}

// From what is left over the rate: "about" for the disk's own figure, "up to" when what is left
// is only the whole system's bound.
QString timeLeftText(double seconds, bool exact)
{
    if (seconds < 55) {
        const int rounded = std::max(5, int(std::ceil(seconds / 5.0)) * 5);
        return L10n::trn(exact ? QStringLiteral("drive.secondsLeft") : QStringLiteral("drive.secondsLeftUpTo"), rounded,
                         L10n::number(rounded));
    }
    const int minutes = std::max(1, int(std::lround(seconds / 60.0)));
    return L10n::trn(exact ? QStringLiteral("drive.minutesLeft") : QStringLiteral("drive.minutesLeftUpTo"), minutes,
                     L10n::number(minutes));
}

} // namespace

namespace DriveWritingText {

QString of(const DriveWriting &w)
{
    if (!w.flushing) {
        if (!w.left || *w.left < AppModel::unwrittenShown)
            return {};
        return L10n::tr(w.exact ? QStringLiteral("drive.unwritten") : QStringLiteral("drive.unwrittenUpTo"), sizeText(*w.left));
    }
    // Written out: what remains is the unmount and the eject.
    if (!w.left || *w.left <= 0)
        return L10n::tr(QStringLiteral("drive.ejecting"));
    const QString writing = L10n::tr(w.exact ? QStringLiteral("drive.writing") : QStringLiteral("drive.writingUpTo"), sizeText(*w.left));
    if (!w.secondsLeft)
        return writing;
    return L10n::tr(QStringLiteral("drive.writingTimeLeft"), writing, timeLeftText(*w.secondsLeft, w.exact));
}

} // namespace DriveWritingText

QCoro::Task<std::optional<UnmountResult>> AppModel::writeOutAndUnmount(QList<Volume> volumes, bool force, bool eject)
{
    QPointer self(this);
    const QString disk = Writeback::diskOf(volumes);
    if (eject && !disk.isEmpty()) {
        for (const Drive &d : std::as_const(m_drives)) {
            if (d.key == disk)
                m_departing.insert(disk, d);
        }
    }
    const WriteOut end = disk.isEmpty() ? WriteOut::done : co_await writeOut(disk, volumes);
    if (!self)
        co_return std::nullopt;
    std::optional<UnmountResult> result;
    if (end == WriteOut::silent && !force) {
        result = UnmountResult{UnmountOutcome::timedOut(), volumes.first()};
    } else if (end != WriteOut::cancelled) {
        result = co_await runUnmount(volumes, force, eject);
        if (!self)
            co_return result;
    }
    m_departing.remove(disk);
    setWriting(disk, std::nullopt);
    co_return result;
}

QCoro::Task<AppModel::WriteOut> AppModel::writeOut(QString disk, QList<Volume> volumes)
{
    QPointer self(this);
    // Woken when every flush has returned, or by Cancel.
    CancelToken wake;
    m_flushWakes.insert(disk, wake);
    m_cancelledFlushes.remove(disk);
    // A volume already gone from the mount table has nothing of its own left to write; its path
    // would now name the file system underneath.
    const QSet<QString> mounted = m_env.backend.mountedPaths();
    QList<QFuture<std::optional<int>>> flushes;
    for (const Volume &v : std::as_const(volumes)) {
        if (!v.isNetwork && mounted.contains(v.mountPath))
            flushes.append(m_env.backend.flush(v));
    }
    auto pending = std::make_shared<qsizetype>(flushes.size());
    for (QFuture<std::optional<int>> &f : flushes) {
        f.then(this, [wake, pending](const std::optional<int> &) {
            if (--*pending == 0)
                wake.cancel();
        });
    }
    FlushProgress progress(sinceEpoch(m_env.clock.now()));
    auto publish = [&] {
        const FlushFigures f = progress.figures();
        setWriting(disk, DriveWriting{f.left, f.exact, true, f.fraction, f.secondsLeft});
    };
    progress.add(m_env.backend.writeback(disk), sinceEpoch(m_env.clock.now()));
    WriteOut end = WriteOut::done;
    while (*pending > 0) {
        co_await m_env.clock.sleep(writeTick, wake);
        if (!self)
            co_return WriteOut::cancelled;
        if (m_cancelledFlushes.contains(disk)) {
            end = WriteOut::cancelled;
            break;
        }
        if (*pending == 0)
            break;
        const auto now = sinceEpoch(m_env.clock.now());
        progress.add(m_env.backend.writeback(disk), now);
        publish();
        if (progress.silentFor(now) >= std::chrono::milliseconds(qint64(UnmountDeadline::seconds() * 1000))) {
            end = WriteOut::silent;
            break;
        }
    }
    m_flushWakes.remove(disk);
    m_cancelledFlushes.remove(disk);
    if (end == WriteOut::done && m_writing.contains(disk)) {
        progress.add(m_env.backend.writeback(disk), sinceEpoch(m_env.clock.now()));
        progress.finish();
        publish();
    }
    co_return end;
}

void AppModel::cancelEject(const QString &key)
{
    if (!m_flushWakes.contains(key))
        return;
    m_cancelledFlushes.insert(key);
    m_flushWakes.value(key).cancel();
}

void AppModel::setWriting(const QString &disk, std::optional<DriveWriting> writing)
{
    if (disk.isEmpty())
        return;
    QMap<QString, DriveWriting> changed = m_writing;
    if (writing)
        changed.insert(disk, *writing);
    else
        changed.remove(disk);
    if (changed == m_writing)
        return;
    m_writing = changed;
    emit writingChanged();
    emit drivesChanged();
    if (m_bulk)
        emit bulkChanged();
}

// While the popover is open, each listed drive's unwritten data is looked at every few seconds;
// closed, nothing runs. A flush publishes its own figures.
void AppModel::startWritingWatch()
{
    if (m_writingWatch || m_drives.isEmpty() || !isPopoverShown())
        return;
    m_writingWatch = CancelToken();
    watchWriting(*m_writingWatch);
}

QCoro::Task<> AppModel::watchWriting(CancelToken token)
{
    QPointer self(this);
    for (;;) {
        for (const Drive &d : std::as_const(m_drives)) {
            if (m_writing.value(d.key).flushing || d.volumes.isEmpty() || d.volumes.first().physicalDisk != d.key)
                continue;
            const DiskWriteback reading = m_env.backend.writeback(d.key);
            const bool worthSaying = reading.unwritten && *reading.unwritten >= unwrittenShown;
            setWriting(d.key, worthSaying ? std::optional(DriveWriting{reading.unwritten, reading.exact, false, {}, {}}) : std::nullopt);
        }
        if (m_drives.isEmpty() || !isPopoverShown())
            break;
        if (!co_await m_env.clock.sleep(writingWatchTick, token) || !self)
            co_return;
    }
    m_writingWatch.reset();
    // Nobody looks now, and a figure kept would go stale in the tooltip; a flush keeps its own.
    for (const QString &disk : m_writing.keys()) {
        if (!m_writing.value(disk).flushing)
            setWriting(disk, std::nullopt);
    }
}

QString AppModel::writingText() const
{
    QStringList lines;
    for (auto it = m_writing.cbegin(); it != m_writing.cend(); ++it) {
        const QString text = DriveWritingText::of(*it);
        if (text.isEmpty())
            continue;
        const auto drive = std::find_if(m_drives.cbegin(), m_drives.cend(), [&](const Drive &d) { return d.key == it.key(); });
        lines << (drive == m_drives.cend() ? text : drive->title() + QStringLiteral(": ") + text);
    }
    return lines.join(QLatin1Char('\n'));
}

// For a forced eject's confirmation: how much would still be written, and that it will be.
QString AppModel::unwrittenNote(const QList<Volume> &volumes)
{
    const QString disk = Writeback::diskOf(volumes);
    if (disk.isEmpty())
        return {};
    const DiskWriteback reading = m_env.backend.writeback(disk);
    if (!reading.unwritten || *reading.unwritten < unwrittenShown)
        return {};
    return L10n::tr(reading.exact ? QStringLiteral("confirm.forceEject.unwritten") : QStringLiteral("confirm.forceEject.unwrittenUpTo"),
                    sizeText(*reading.unwritten));
}
