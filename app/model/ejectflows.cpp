// The flows that take volumes away: eject a drive, unmount a partition, eject everything, and
// the guarded unmount they, the retries and the forced ejects all share.
#include "appmodel.h"

#include "services/l10n.h"

#include <QPointer>

void AppModel::eject(const Drive &drive)
{
    record(UsageEvent::ejectDrive);
    guardedUnmount({drive.key, drive.volumes, drive.title(), false, true, AfterRefusal::nothing});
}

// Keyed by the mount path and not by the drive, so two partitions of one drive can be unmounted at
// the same time.
void AppModel::unmount(const Volume &partition)
{
    record(UsageEvent::ejectPartition);
    guardedUnmount({partition.mountPath, {partition}, partition.name, false, false, AfterRefusal::nothing});
}

QCoro::Task<> AppModel::guardedUnmount(Guard guard)
{
    // The model may be destroyed during a wait, so self is checked after each one before a member
    // is touched.
    QPointer self(this);
    // One attempt per key at a time. The duplicate still runs its after step, or the page that
    // asked would go on showing its attempt as under way.
    if (m_ejecting.contains(guard.key)) {
        runAfterStep(guard.after);
        co_return;
    }
    setEjecting(m_ejecting + QSet<QString>{guard.key});
    const std::optional<UnmountResult> result = co_await writeOutAndUnmount(guard.volumes, guard.force, guard.eject);
    if (!self)
        co_return;
    // Cleared before the outcome is handled: while the key is set, a new attempt with it is turned
    // away above.
    setEjecting(m_ejecting - QSet<QString>{guard.key});
    if (!result) {
        // Cancelled while writing: nothing was unmounted, the drive is as it was.
        runAfterStep(guard.after);
        refresh();
        co_return;
    }
    if (result->outcome.isDone()) {
        succeeded(guard.title);
        co_return;
    }
    co_await handleRefusal(result->outcome, result->volume, guard.volumes, guard.title, guard.eject);
    if (self)
        runAfterStep(guard.after);
}

void AppModel::runAfterStep(AfterRefusal after)
{
    switch (after) {
    case AfterRefusal::nothing:
        break;
    case AfterRefusal::resumeHolders:
        // The user may have moved to another page during the unmount, and the monitor belongs to
        // the holders page only.
        if (m_page == Page::holders) {
            changeHold([](HoldState &h) { h.retrying = false; });
            startMonitor();
        }
        break;
    case AfterRefusal::resumeUnknown:
        if (m_page == Page::unknown)
            changeUnknown([](UnknownState &u) { u.working = false; });
        break;
    case AfterRefusal::stopWorking:
        changeUnknown([](UnknownState &u) { u.working = false; });
        break;
    }
}

QCoro::Task<UnmountResult> AppModel::runUnmount(QList<Volume> volumes, bool force, bool eject)
{
    // Both the partition's and the whole disk's names are noted before the backend is called,
    // because externalUnmountAttempt may be told of either and must take it for our own.
    QSet<QString> ops;
    for (const Volume &v : volumes) {
        if (v.bsdName)
            ops.insert(*v.bsdName);
        if (v.physicalDisk)
            ops.insert(*v.physicalDisk);
    }
    m_ownOps += ops;
    QPointer self(this);
    const UnmountResult result = co_await m_env.backend.unmount(volumes, force, eject);
    // Kept a little longer: the system's notices about this very unmount may still arrive.
    if (self)
        releaseOwnOps(ops);
    co_return result;
}

// Not awaited by runUnmount, so the result goes back at once while the names linger. If the
// lifetime token ends the sleep early, the model is going away and its set is left alone.
QCoro::Task<> AppModel::releaseOwnOps(QSet<QString> ops)
{
    QPointer self(this);
    if (co_await m_env.clock.sleep(ownOpsKept, m_lifetime) && self)
        m_ownOps -= ops;
}

void AppModel::succeeded(const QString &title)
{
    record(UsageEvent::ejectOK);
    // Behind the consent or declined page the answer waits: only the list and the banner change.
    if (!locked() && m_page != Page::drives && m_page != Page::welcome)
        leave(Page::drives);
    refresh();
    say(Banner::Kind::success, L10n::tr(QStringLiteral("banner.ejected"), title), true);
}

void AppModel::ejectAll()
{
    // A run in progress has m_bulk set, so asking again does nothing until it ends.
    if (m_drives.isEmpty() || m_bulk)
        return;
    record(UsageEvent::ejectAll);
    runEjectAll(m_drives);
}

// Works through its own copy of the list, since m_drives may change during the waits. Of three
// drives where the first goes, the second is cancelled and the third is busy, the banner counts
// one and the third's refusal is shown.
QCoro::Task<> AppModel::runEjectAll(QList<Drive> drives)
{
    QPointer self(this);
    const int total = int(drives.size());
    setBulk(BulkProgress{0, total});
    int succeededCount = 0;
    std::optional<std::pair<Drive, UnmountResult>> firstFailure;
    for (int i = 0; i < total; ++i) {
        const Drive &drive = drives[i];
        // Counts the drives already dealt with, so the last of three shows 2 of 3.
        setBulk(BulkProgress{i, total});
        setEjecting(m_ejecting + QSet<QString>{drive.key});
        const std::optional<UnmountResult> result = co_await writeOutAndUnmount(drive.volumes, false, true);
        if (!self)
            co_return;
        setEjecting(m_ejecting - QSet<QString>{drive.key});
        if (!result)
            continue; // the user cancelled this drive's writing out: neither ejected nor refused
        if (result->outcome.isDone())
            ++succeededCount;
        else if (!firstFailure)
            firstFailure = std::make_pair(drive, *result);
    }
    // Cleared before the refusal is handled, so that eject all is available again during that
    // wait.
    setBulk(std::nullopt);
    refresh();
    if (succeededCount > 0)
        say(Banner::Kind::success, L10n::trn(QStringLiteral("banner.ejectedMany"), succeededCount), true);
    // Only the first refusal is followed up; later ones leave their drives in the list.
    if (firstFailure) {
        const auto &[drive, result] = *firstFailure;
        co_await handleRefusal(result.outcome, result.volume, drive.volumes, drive.title(), true);
    }
}
