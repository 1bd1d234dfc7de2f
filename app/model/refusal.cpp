// After a refusal: find who holds the volume and show them, watch them while the page is open,
// and retry by itself once nobody holds it any more. Also the entries from a notification click
// and from a file the user wants checked.
#include "appmodel.h"

#include "services/l10n.h"
#include "volumes/pathchecks.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>

namespace {

// Works on its own copy, so the scan's list stays as it was. Callers decide by the filtered list:
// a scan that found only kernel groups counts as one that found nobody.
QList<HolderGroup> withoutKernel(QList<HolderGroup> groups)
{
    groups.removeIf([](const HolderGroup &g) { return g.role == SystemRole::kernel; });
    return groups;
}

// The text for the no-response page when no holder was found. A busy outcome with a pid gives the
// process name and number, and name is called only then. Otherwise a non-empty failure message is
// used as it stands, and without one the result is empty.
std::optional<QString> processTextFor(const UnmountOutcome &outcome, const std::function<QString(qint32)> &name)
{
    if (outcome.is(UnmountOutcome::Kind::busy) && outcome.pid())
        return L10n::tr(QStringLiteral("unknown.process"), name(*outcome.pid()), QString::number(*outcome.pid()));
    if (const auto failure = outcome.failure(); failure && failure->message && !failure->message->isEmpty())
        return *failure->message;
    return std::nullopt;
}

} // namespace

// Ends in one of four ways: a denial only raises a banner, a timeout opens the no-response page,
// found holders open their page with the monitor running, and a busy volume without holders opens
// the no-response page too. The list must hold at least one volume even when who is set, because
// the fallback volumes.first() is evaluated either way. Parameters are taken by value since the
// coroutine outlives its caller's variables.
QCoro::Task<> AppModel::handleRefusal(UnmountOutcome outcome, std::optional<Volume> who, QList<Volume> volumes,
                                      QString title, bool eject)
{
    QPointer self(this);
    const Volume vol = who.value_or(volumes.first());
    record(UsageEvent::ejectRefused);
    // Behind the consent or declined page no page of a refusal opens.
    if (locked())
        co_return;
    // Not allowed, or the password dialog dismissed: nobody holds the volume, so neither the
    // holders nor the no-response page would be true; the banner says why.
    if (const auto denial = outcome.denial(); denial != UnmountOutcome::Denial::none) {
        if (denial == UnmountOutcome::Denial::dismissed)
            say(Banner::Kind::error, L10n::tr(QStringLiteral("banner.authDismissed"), title), true);
        else
            say(Banner::Kind::error, L10n::tr(QStringLiteral("banner.notAllowed"), title, outcome.failure()->message.value_or(QString())), true);
        co_return;
    }
    // No scan follows a timeout. The state carries no target, so rescanUnknown has nothing to look
    // at and returns at once.
    if (outcome.is(UnmountOutcome::Kind::timedOut)) {
        showUnknown({title, volumes, eject, UnknownState::Reason::noResponse, std::nullopt, std::nullopt, false, {}, std::nullopt});
        say(Banner::Kind::error, L10n::tr(QStringLiteral("banner.noResponse"), title), true);
        co_return;
    }
    const VolumeTarget target{vol.mountPath, vol.deviceID, eject, vol.mountPathBytes};
    const HolderScan scan = co_await scanGroups(target);
    const QList<HolderGroup> groups = withoutKernel(scan.groups);
    // Both are asked again after the scan: while it was awaited the model may have been destroyed
    // or the application locked.
    if (!self || locked())
        co_return;
    if (!groups.isEmpty()) {
        setHold(HoldState{title, volumes, eject, groups, false, false, {}, target, scan.unreadable, scan.systemHolds});
        setUnknown(std::nullopt);
        leave(Page::holders);
        startMonitor();
        if (!isPopoverShown())
            notifyBlocked(title, groups, vol.mountPath);
        co_return;
    }
    const auto processText = processTextFor(outcome, [this](qint32 pid) { return m_env.backend.processName(pid); });
    // System holds go along with the target, so the page can have them released and rescanUnknown
    // can look at the same volume again.
    showUnknown({title, volumes, eject, UnknownState::Reason::busy, processText, std::nullopt, false, scan.systemHolds, target});
    if (!isPopoverShown())
        notifyBlocked(title, {}, vol.mountPath);
}

// Names at most two applications; without any, says that nobody could be found.
void AppModel::notifyBlocked(const QString &subject, const QList<HolderGroup> &groups, const QString &mountPath)
{
    if (!m_env.notify)
        return;
    QStringList names;
    for (qsizetype i = 0; i < groups.size() && i < 2; ++i)
        names << groups[i].displayName;
    const QString body = groups.isEmpty()
        ? L10n::tr(QStringLiteral("notify.blockedUnknown"), subject)
        : L10n::tr(QStringLiteral("notify.blocked"), subject, names.join(QStringLiteral(", ")));
    m_env.notify(body, {{QStringLiteral("mount"), mountPath}});
}

QCoro::Task<HolderScan> AppModel::scanGroups(HoldTarget target)
{
    co_return co_await m_env.backend.holders(std::move(target));
}

// Cancels the earlier loop before starting another, so two loops do not write to the same page
// state. The new loop keeps a copy of its token and can tell that it was replaced.
void AppModel::startMonitor()
{
    cancel(m_monitorTask);
    m_monitorTask = CancelToken();
    monitor(*m_monitorTask);
}

// Each tick asks cheaply whether the known processes still live. The costly scan runs only when
// that changed something, or on ticks 4, 8, 12 and so on, which also finds new holders. The loop
// ends when its token is cancelled, the page is left, or nothing holds the subject any more; on
// the holders page that last end starts the retry.
QCoro::Task<> AppModel::monitor(CancelToken token)
{
    QPointer self(this);
    for (int tick = 1;; ++tick) {
        if (!co_await m_env.clock.sleep(monitorTick, token) || !self)
            co_return;
        const bool fileMode = m_page == Page::file;
        if (!fileMode && m_page != Page::holders)
            co_return;
        const std::optional<HoldState> &subject = fileMode ? m_file : m_hold;
        if (!subject)
            co_return;
        HoldState copy = *subject;

        bool changed = false;
        const QDateTime now = m_env.clock.now();
        // Walks the member's list while removing from the copy, so the removal does not disturb
        // the loop. A group goes only when none of its processes is alive.
        for (const HolderGroup &group : subject->groups) {
            const bool anyAlive = std::any_of(group.processes.begin(), group.processes.end(),
                                              [this](const ProcessRef &p) { return m_env.backend.isAlive(p); });
            if (!anyAlive) {
                copy.groups.removeIf([&](const HolderGroup &g) { return g.key == group.key; });
                copy.quitting.remove(group.key);
                changed = true;
            } else if (askedLongAgo(copy.quitting, group.key, now)) {
                // Replacing Asked also makes askedLongAgo false from now on, so this group does
                // not cause a scan on each later tick.
                copy.quitting[group.key] = QuitState{QuitState::CanForce{}};
                changed = true;
            }
        }

        if (changed || tick % 4 == 0) {
            const HolderScan scan = co_await scanGroups(copy.target);
            const QList<HolderGroup> fresh = withoutKernel(scan.groups);
            // The scan may have taken long. If the page changed or another loop took over
            // meanwhile, writing the copy back would overwrite newer state.
            if (!self || token.isCancelled() || m_page != (fileMode ? Page::file : Page::holders))
                co_return;
            // Quit states are carried over by key to groups the scan still found. A group that
            // died above lost its entry, so if the same key turns up again it starts without one.
            QMap<QString, QuitState> kept;
            for (const HolderGroup &g : fresh) {
                if (copy.quitting.contains(g.key))
                    kept.insert(g.key, copy.quitting.value(g.key));
            }
            copy.quitting = kept;
            copy.groups = fresh;
            copy.unreadable = scan.unreadable;
            copy.systemHolds = scan.systemHolds;
            if (fileMode) {
                setFile(copy);
                if (fresh.isEmpty()) {
                    m_monitorTask.reset();
                    co_return;
                }
            } else {
                setHold(copy);
                // Holders gone is not enough: a remaining system hold would refuse the eject
                // again, and a retry already under way must not be doubled. In these cases the
                // loop goes on.
                if (fresh.isEmpty() && copy.systemHolds.isEmpty() && !copy.retrying) {
                    // The handle is dropped first, so retryHolders finds no monitor to cancel.
                    m_monitorTask.reset();
                    retryHolders();
                    co_return;
                }
            }
        } else if (copy.groups.isEmpty() && copy.systemHolds.isEmpty() && (fileMode || !copy.retrying)) {
            // Reached without a scan when the list was already empty before this tick.
            m_monitorTask.reset();
            if (!fileMode)
                retryHolders();
            co_return;
        }
    }
}

// False for a group without an entry and for one in another state than Asked. forceAfter is in
// seconds: with 5, a request made exactly 5000 ms ago already counts.
bool AppModel::askedLongAgo(const QMap<QString, QuitState> &quitting, const QString &key, const QDateTime &now) const
{
    const auto entry = quitting.constFind(key);
    if (entry == quitting.cend())
        return false;
    const auto *asked = std::get_if<QuitState::Asked>(&entry->value);
    return asked && asked->at.msecsTo(now) >= qint64(forceAfter * 1000);
}

void AppModel::retryHolders()
{
    if (!m_hold)
        return;
    if (m_monitorTask)
        m_monitorTask->cancel(); // the handle stays until the next start or page change
    // Set before the unmount starts, since the monitor reads it to keep from starting a second
    // retry.
    changeHold([](HoldState &h) { h.retrying = true; });
    const HoldState &h = *m_hold;
    guardedUnmount({QStringLiteral("retry:") + h.title, h.volumes, h.title, false, h.eject, AfterRefusal::resumeHolders});
}

// A path that is no longer a known volume only refreshes the list. Otherwise the scan is for this
// one volume, while title and retry cover its whole drive; a volume found in no drive stands
// alone.
void AppModel::showHolders(const QString &mountPath)
{
    const std::optional<Volume> vol = volume(mountPath);
    if (!vol) {
        refresh();
        return;
    }
    for (const Drive &drive : std::as_const(m_drives)) {
        if (drive.volumes.contains(*vol)) {
            runShowHolders(*vol, drive.title(), drive.volumes);
            return;
        }
    }
    runShowHolders(*vol, vol->name, {*vol});
}

// Opens the page at once in its scanning state and fills it when the scan returns. Without holders
// it moves on to the no-response page, taking the system holds along.
QCoro::Task<> AppModel::runShowHolders(Volume subject, QString title, QList<Volume> volumes)
{
    QPointer self(this);
    const VolumeTarget target{subject.mountPath, subject.deviceID, true, subject.mountPathBytes};
    HoldState state{title, volumes, true, {}, true, false, {}, target, 0, {}};
    leave(Page::holders);
    setHold(state);
    const HolderScan scan = co_await scanGroups(target);
    const QList<HolderGroup> groups = withoutKernel(scan.groups);
    if (!self)
        co_return;
    state.groups = groups;
    state.unreadable = scan.unreadable;
    state.systemHolds = scan.systemHolds;
    state.scanning = false;
    if (!groups.isEmpty()) {
        setHold(state);
        startMonitor();
    } else {
        showUnknown({title, volumes, true, UnknownState::Reason::busy, std::nullopt, std::nullopt, false, scan.systemHolds, target});
    }
}

void AppModel::check(const QUrl &url)
{
    // Only a file of this machine can be scanned for; anything else is ignored, unrecorded.
    if (locked() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return;
    runCheck(url.toLocalFile());
}

QCoro::Task<> AppModel::runCheck(QString path)
{
    QPointer self(this);
    // Even a stat may hang on a dead share: asked under a deadline, and not a folder when it
    // cannot be told.
    QFuture<std::optional<bool>> asked = PathChecks::isDirectory(path);
    const bool isDirectory = (co_await asked).value_or(false);
    if (!self || locked())
        co_return;
    // A folder given as "/media/ada/Photos/" is titled "Photos", the root "/".
    QString trimmed = path;
    // The size check keeps the root's last slash: "//" becomes "/", whose fileName() is empty, so
    // the title falls back to the path.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    QString title = QFileInfo(trimmed).fileName();
    if (title.isEmpty())
        title = trimmed;
    record(UsageEvent::fileCheck);
    leave(Page::file);
    // The scan gets the path as given, not the trimmed one used for the title.
    const PathTarget target{path, isDirectory};
    HoldState state;
    state.title = title;
    state.scanning = true;
    state.target = target;
    setFile(state);
    const HolderScan scan = co_await scanGroups(target);
    const QList<HolderGroup> groups = withoutKernel(scan.groups);
    // A later check may have replaced the page's subject meanwhile: its own scan fills it.
    if (!self || m_page != Page::file || !m_file || !m_file->scanning || m_file->target != HoldTarget(target))
        co_return;
    // Changes these fields in the page's current state instead of writing back the local copy from
    // before the scan.
    changeFile([&](HoldState &f) {
        f.groups = groups;
        f.unreadable = scan.unreadable;
        f.scanning = false;
    });
    if (!groups.isEmpty())
        startMonitor();
}
