/*
 * Starts a flush for each mounted local volume, then polls the disk's write-back figures until the
 * flushes finish, the disk falls silent or Ctrl+C arrives. Each pass feeds a reading into
 * FlushProgress and prints the resulting figures to stderr. The signal handler and the loop share
 * only one global flag, which InterruptCatcher resets on construction. The wait runs its own
 * QEventLoop, so run() needs a QCoreApplication.
 */
#include "writeout.h"
#include "terminaltext.h"

#include "unmount/flush.h"
#include "unmount/flushprogress.h"
#include "volumes/volumelister.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds tick{500};
constexpr qint64 plainLineEveryMs = 2000;

// Global because a signal handler is given no context of its own.
std::atomic_bool flushInterrupted{false};

void noteFlushInterrupt(int)
{
    flushInterrupted = true;
}

// Ctrl+C ends the wait, not the program, while only our own flush is running.
class InterruptCatcher {
public:
    InterruptCatcher()
    {
        // Cleared before the handler goes in, so a Ctrl+C from an earlier run cannot end this one.
        flushInterrupted = false;
        struct sigaction action = {};
        action.sa_handler = noteFlushInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_previous);
    }
    // Puts back the earlier action however run() is left, so Ctrl+C then acts as it did before.
    ~InterruptCatcher() { ::sigaction(SIGINT, &m_previous, nullptr); }

private:
    struct sigaction m_previous = {};
};

QString size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString duration(double seconds)
{
    // Minutes start at 55 s, where 55/60 already rounds to 1 min; 90 s gives 2 min. The lower
    // bound of 1 keeps 0.3 s from showing as "0 s".
    if (seconds < 55)
        return QStringLiteral("%1 s").arg(std::max(1, int(std::lround(seconds))));
    return QStringLiteral("%1 min").arg(std::max(1, int(std::lround(seconds / 60))));
}

QString line(const QString &disk, const FlushFigures &f)
{
    QString text = f.left ? QStringLiteral("Writing %1%2 to %3…").arg(f.exact ? QString() : QStringLiteral("up to "), size(*f.left), disk)
                          : QStringLiteral("Writing to %1…").arg(disk);
    if (f.bytesPerSecond)
        text += QStringLiteral(" %1/s").arg(size(qint64(*f.bytesPerSecond)));
    if (f.secondsLeft)
        text += QStringLiteral(", %1 %2 left").arg(f.exact ? QStringLiteral("about") : QStringLiteral("up to"), duration(*f.secondsLeft));
    return text;
}

} // namespace

namespace WriteOut {

Summary run(const QList<Volume> &volumes, double silence)
{
    Summary summary;
    const QString disk = Writeback::diskOf(volumes);
    // Without a disk no flush is started, and the default Summary reads as done with nothing
    // written.
    if (disk.isEmpty())
        return summary;
    QList<QFuture<std::optional<int>>> flushes;
    for (const Volume &v : volumes) {
        if (!v.isNetwork && VolumeLister::isMountPoint(v.systemPath()))
            flushes.append(Flush::fileSystemUntilDone(v.systemPath()));
    }
    const InterruptCatcher catcher;
    const Writeback::Reader reader;
    QElapsedTimer clock;
    clock.start();
    auto now = [&] { return FlushProgress::Time(clock.elapsed()); };
    FlushProgress progress(now());
    // This first reading comes before the loop so that firstLeft has figures to draw on.
    progress.add(reader.read(disk), now());
    summary.firstLeft = progress.figures().left;
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QTextStream err(stderr);
    // One interval in the past, so the first plain line is due at once: 0 - (-2000) >= 2000.
    qint64 lastPlainLine = -plainLineEveryMs;
    bool drawn = false;
    // True for an empty list as well, so the loop is skipped when no volume qualified.
    auto allDone = [&] { return std::all_of(flushes.cbegin(), flushes.cend(), [](const auto &f) { return f.isFinished(); }); };
    while (!allDone()) {
        QEventLoop wait;
        QTimer::singleShot(tick, &wait, &QEventLoop::quit);
        for (QFuture<std::optional<int>> &f : flushes)
            f.then(&wait, [&wait](const std::optional<int> &) { wait.quit(); });
        wait.exec();
        // Tested before allDone(), so a Ctrl+C noticed together with the last flush still counts
        // as interrupted.
        if (flushInterrupted) {
            summary.end = End::interrupted;
            break;
        }
        if (allDone())
            break;
        progress.add(reader.read(disk), now());
        const FlushFigures f = progress.figures();
        if (terminal) {
            // Our own controls redraw the line; its text is made printable like every other.
            err << "\r\033[K" << TerminalText::printable(line(disk, f)) << Qt::flush;
            drawn = true;
        } else if (clock.elapsed() - lastPlainLine >= plainLineEveryMs) {
            TerminalText::line(err, line(disk, f));
            err.flush();
            lastPlainLine = clock.elapsed();
        }
        // Seconds become milliseconds before the cast, so a silence of 2.5 gives 2500 ms and not
        // 2000. Breaking out does not cancel the flushes.
        if (progress.silentFor(now()) >= std::chrono::milliseconds(qint64(silence * 1000))) {
            summary.end = End::silent;
            break;
        }
    }
    if (drawn)
        err << "\r\033[K" << Qt::flush;
    // One more reading counts what was written since the last pass, whichever way the loop ended.
    progress.add(reader.read(disk), now());
    summary.written = progress.figures().written;
    summary.seconds = clock.elapsed() / 1000.0;
    return summary;
}

} // namespace WriteOut
