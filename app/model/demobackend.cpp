/*
 * Answers the model from fixed tables and a little changing state: the volumes still mounted, the
 * system's holds, and the pids that are alive or on their way out. An unmount is checked against
 * that state and either refused or carried out by dropping the volumes, which the next listing
 * then shows. Quitting or killing holders changes what the next scan reports. The card runs on a
 * single countdown: the first flush starts it, and the write-back figures are worked out from the
 * time left on it.
 */
#include "demobackend.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

namespace {

constexpr qint64 GB = 1000LL * 1000 * 1000;
// A copy just made to the card, and the pace an older card writes at.
constexpr qint64 cardUnwritten = 412LL * 1000 * 1000;
// At this pace the card's 412 MB take 412,000,000 * 1000 / 6,000,000 = 68,666 ms, a little over a
// minute.
constexpr qint64 cardBytesPerSecond = 6LL * 1000 * 1000;
const auto cardDisk = QStringLiteral("mmcblk0");

Volume volume(const QString &path, const QString &name, DriveKind kind, std::optional<QString> disk,
              std::optional<qint64> total, std::optional<qint64> used)
{
    Volume v;
    v.mountPath = path;
    v.name = name;
    v.kind = kind;
    v.physicalDisk = disk;
    v.total = total;
    v.used = used;
    v.isNetwork = kind == DriveKind::network;
    return v;
}

HolderGroup group(const QString &key, const QString &name, QList<qint32> pids, QStringList paths,
                  std::optional<SystemRole> role = std::nullopt)
{
    HolderGroup g;
    g.key = key;
    g.displayName = name;
    // Only the pid matters in this backend: isAlive looks it up and ignores the second value.
    for (const qint32 pid : pids)
        g.processes.append({pid, 0});
    g.paths = paths;
    g.role = role;
    return g;
}

const auto heldPath = QStringLiteral("/run/media/demo/PHOTOS");
// The installer image is held by the system alone: a live system mounted from it, and a swap
// file on it.
const auto imagePath = QStringLiteral("/run/media/demo/Debian 12");

} // namespace

// The pids of all demo holders start out alive: 4211, 4302, 4303 and 1804. The holder tables
// themselves stay constant, so this set decides which groups a later scan still shows.
DemoBackend::DemoBackend()
    : m_mounted(demoVolumes()),
      m_systemHolds{{SystemHold::Kind::nestedMount, imagePath + QStringLiteral("/live"), QStringLiteral("/dev/loop4"), {}, std::nullopt},
                    {SystemHold::Kind::swapFile, imagePath + QStringLiteral("/swapfile"), {}, {}, std::nullopt}}
{
    for (const HolderGroup &g : demoHolders())
        for (qint32 pid : g.pids())
            m_alive.insert(pid);
}

QList<Volume> DemoBackend::demoVolumes()
{
    Volume share = volume(QStringLiteral("/mnt/studio"), QStringLiteral("studio"), DriveKind::network, std::nullopt,
                          std::nullopt, std::nullopt);
    // This flag is what makes an unforced unmount of the share end in a timeout.
    share.responsive = false;
    // PHOTOS and BACKUP both name sdb, which makes them two partitions of one disk. The image's
    // used size comes to 4 GB less 0.05 GB, so 3.95 GB.
    return {
        volume(heldPath, QStringLiteral("PHOTOS"), DriveKind::usb, QStringLiteral("sdb"), 256 * GB, 171 * GB),
        volume(QStringLiteral("/run/media/demo/BACKUP"), QStringLiteral("BACKUP"), DriveKind::usb, QStringLiteral("sdb"),
               744 * GB, 212 * GB),
        volume(QStringLiteral("/run/media/demo/EOS_DIGITAL"), QStringLiteral("EOS_DIGITAL"), DriveKind::card,
               QStringLiteral("mmcblk0"), 64 * GB, 59 * GB),
        volume(imagePath, QStringLiteral("Debian 12"), DriveKind::diskImage,
               QStringLiteral("loop3"), 4 * GB, 4 * GB - 5 * GB / 100),
        share,
    };
}

QList<HolderGroup> DemoBackend::demoHolders()
{
    return {
        group(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), {4211},
              {heldPath + QStringLiteral("/2026/notes.txt")}),
        group(QStringLiteral("org.darktable.darktable"), QStringLiteral("darktable"), {4302, 4303},
              {heldPath + QStringLiteral("/2026/IMG_0412.CR3"), heldPath + QStringLiteral("/2026/IMG_0413.CR3"),
               heldPath + QStringLiteral("/library.db")}),
        group(QStringLiteral("proc:tracker-miner-fs-3"), QStringLiteral("tracker-miner-fs-3"), {1804},
              {heldPath + QStringLiteral("/2026")}, SystemRole::spotlight),
    };
}

QFuture<QList<Volume>> DemoBackend::volumes()
{
    return QtFuture::makeReadyFuture(m_mounted);
}

// Checks the whole request before changing anything: if one volume is refused, the others in the
// same request stay mounted too. The first refusal found is returned with the volume that caused
// it, and force skips all three checks.
QCoro::Task<UnmountResult> DemoBackend::unmount(QList<Volume> volumes, bool force, bool eject)
{
    for (const Volume &v : volumes) {
        if (!force && v.mountPath == heldPath) {
            for (qint32 pid : std::as_const(m_alive))
                co_return UnmountResult{UnmountOutcome::busy(pid), v};
        }
        if (!force && !v.responsive)
            co_return UnmountResult{UnmountOutcome::timedOut(), v};
        // Without a pid, since it is the system and not a process that holds the image.
        if (!force && v.mountPath == imagePath && !m_systemHolds.isEmpty())
            co_return UnmountResult{UnmountOutcome::busy(), v};
    }
    for (const Volume &v : volumes)
        m_mounted.removeIf([&](const Volume &m) { return m.mountPath == v.mountPath; });
    co_return UnmountResult{UnmountOutcome::ok(), std::nullopt};
}

QFuture<HolderScan> DemoBackend::holders(HoldTarget target)
{
    // The image has no process holders, only the system's holds. Any other target gets the demo
    // holders, whichever volume it names.
    if (const auto *volume = std::get_if<VolumeTarget>(&target); volume && volume->mountPath == imagePath)
        return QtFuture::makeReadyFuture(HolderScan{{}, 0, m_systemHolds});
    QList<HolderGroup> alive;
    for (HolderGroup g : demoHolders()) {
        // A group shrinks as its processes go and is left out once none remains, so darktable
        // stays listed while either 4302 or 4303 lives.
        g.processes.removeIf([this](const ProcessRef &process) { return !isAlive(process); });
        if (!g.processes.isEmpty())
            alive << g;
    }
    // As an ordinary user sees it: two processes of other users stay closed to the scan.
    return QtFuture::makeReadyFuture(HolderScan{alive, 2, {}});
}

QCoro::Task<UnmountOutcome> DemoBackend::release(SystemHold hold)
{
    // A swap file's hold stays in the list even when its release is asked for, so the image goes
    // on being refused unless the unmount is forced.
    m_systemHolds.removeIf([&](const SystemHold &h) { return h.key() == hold.key() && h.kind != SystemHold::Kind::swapFile; });
    co_return UnmountOutcome::ok();
}

void DemoBackend::terminate(const HolderGroup &group)
{
    // The editor takes its time to save; the photo tool ignores the request.
    if (group.key == QLatin1String("org.darktable.darktable"))
        return;
    for (qint32 pid : group.pids()) {
        // Three seconds from the first request. Asking again must not restart the countdown, or
        // repeated requests would keep the process alive.
        if (!m_exiting.contains(pid))
            m_exiting.insert(pid, QDeadlineTimer(3000));
    }
}

// Takes effect at once and for any group, including the one that ignores terminate. An entry left
// in m_exiting does no harm, because isAlive needs the pid in m_alive as well.
void DemoBackend::forceTerminate(const HolderGroup &group)
{
    for (qint32 pid : group.pids())
        m_alive.remove(pid);
}

// A process asked to quit counts as alive until its deadline passes. Nothing has to fire at that
// moment: the expiry is noticed when somebody next asks.
bool DemoBackend::isAlive(const ProcessRef &process)
{
    const auto exiting = m_exiting.constFind(process.pid);
    return m_alive.contains(process.pid) && (exiting == m_exiting.cend() || !exiting->hasExpired());
}

QString DemoBackend::icon(const HolderGroup &group)
{
    if (group.key == QLatin1String("org.gnome.TextEditor"))
        return QStringLiteral("accessories-text-editor");
    if (group.key == QLatin1String("org.darktable.darktable"))
        return QStringLiteral("applets-screenshooter");
    return QStringLiteral("application-x-executable");
}

QString DemoBackend::processName(qint32 pid)
{
    for (const HolderGroup &g : demoHolders())
        if (g.pids().contains(pid))
            return g.displayName;
    return QStringLiteral("process %1").arg(pid);
}

qint64 DemoBackend::cardLeft() const
{
    if (!m_cardFlushing)
        return cardUnwritten;
    // Time gone is the full duration less what remains on the countdown. With 38,666 ms remaining,
    // 30,000 ms have gone, 180 MB are written and 232 MB are left.
    const qint64 elapsedMs = cardUnwritten * 1000 / cardBytesPerSecond - m_cardFlushing->remainingTime();
    return std::max<qint64>(0, cardUnwritten - elapsedMs * cardBytesPerSecond / 1000);
}

DiskWriteback DemoBackend::writeback(const QString &disk)
{
    if (disk != cardDisk)
        return DiskWriteback{0, 0, 0, true};
    // Counted in sectors and derived from the same countdown as the bytes left, so one figure
    // rises as the other falls.
    const quint64 written = quint64(cardUnwritten - cardLeft()) / Writeback::sectorSize;
    return DiskWriteback{written, 1, cardLeft(), true};
}

QFuture<std::optional<int>> DemoBackend::flush(Volume volume)
{
    if (volume.physicalDisk != cardDisk)
        return QtFuture::makeReadyFuture(std::optional<int>(0));
    // Started once and kept: a second flush joins the countdown already running instead of
    // beginning the copy again, and one that comes after its end finishes as soon as the event
    // loop runs.
    if (!m_cardFlushing)
        m_cardFlushing = QDeadlineTimer(cardUnwritten * 1000 / cardBytesPerSecond);
    // Shared with the timer's callback, which keeps the promise alive after this method returns. A
    // promise destroyed before it finishes would cancel the future the caller is waiting on.
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    promise->start();
    QTimer::singleShot(std::max<qint64>(0, m_cardFlushing->remainingTime()), [promise] {
        promise->addResult(std::optional<int>(0));
        promise->finish();
    });
    return promise->future();
}

QSet<QString> DemoBackend::mountedPaths()
{
    QSet<QString> paths;
    for (const Volume &v : m_mounted)
        paths.insert(v.mountPath);
    return paths;
}
