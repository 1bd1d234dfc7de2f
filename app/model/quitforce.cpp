// Quitting holders, force-quitting those that do not go, and forcing an eject, each forced step
// behind a confirmation.
#include "appmodel.h"

#include "services/l10n.h"

void AppModel::update(bool inFile, const std::function<void(QMap<QString, QuitState> &)> &change)
{
    // The change runs on the copy that changeFile() or changeHold() makes, so the page is
    // signalled only if the map really differs, and nothing runs when that page has no state.
    auto apply = [&](HoldState &state) { change(state.quitting); };
    if (inFile)
        changeFile(apply);
    else
        changeHold(apply);
}

void AppModel::quit(const HolderGroup &group, bool inFile)
{
    // A group with a system role is never signalled from here, and no quit state is recorded for
    // it.
    if (group.role)
        return;
    record(UsageEvent::holderQuit);
    m_env.backend.terminate(group);
    // Asking again replaces the entry, so a group already at CanForce goes back to Asked with a
    // new time. The entry is in place before the monitor starts.
    update(inFile, [&](QMap<QString, QuitState> &q) { q[group.key] = QuitState{QuitState::Asked{m_env.clock.now()}}; });
    startMonitor();
}

void AppModel::askForceQuit(const HolderGroup &group)
{
    // Only the key is stored, not the processes: the group is looked up again on acceptance, so
    // the signal goes to those the state lists then. The fresh id makes a repeated question differ
    // from the last one, so setConfirm() signals it.
    setConfirm(Confirm{QUuid::createUuid(), L10n::tr(QStringLiteral("confirm.forceQuit.title"), group.displayName),
                       L10n::tr(QStringLiteral("confirm.forceQuit.message")), L10n::tr(QStringLiteral("action.forceQuit")),
                       Confirm::ForceQuit{group.key}});
}

namespace {

// The warning, and what is still to be written when there is something: forcing waits for it
// while the drive keeps writing.
QString forceEjectMessage(const QString &unwrittenNote)
{
    const QString message = L10n::tr(QStringLiteral("confirm.forceEject.message"));
    return unwrittenNote.isEmpty() ? message : message + QStringLiteral("\n\n") + unwrittenNote;
}

} // namespace

void AppModel::askForceEject()
{
    // The no-response page's volumes come before the holders page's, the same order as in
    // confirmAccepted(). Keep both alike, or the note describes other volumes than those ejected.
    const QList<Volume> volumes = m_unknown ? m_unknown->volumes : m_hold ? m_hold->volumes : QList<Volume>();
    setConfirm(Confirm{QUuid::createUuid(), L10n::tr(QStringLiteral("confirm.forceEject.title")),
                       forceEjectMessage(unwrittenNote(volumes)), L10n::tr(QStringLiteral("action.forceEject")),
                       Confirm::ForceEject{}});
}

void AppModel::askForceEject(const Drive &drive)
{
    setConfirm(Confirm{QUuid::createUuid(), L10n::tr(QStringLiteral("confirm.forceEject.title")),
                       forceEjectMessage(unwrittenNote(drive.volumes)), L10n::tr(QStringLiteral("action.forceEject")),
                       Confirm::ForceEjectDrive{drive.key}});
}

void AppModel::cancelConfirm()
{
    setConfirm(std::nullopt);
}

void AppModel::confirmAccepted()
{
    if (!m_confirm)
        return;
    // Copied before the confirmation is cleared, because the get_if pointers below point into it.
    // Clearing first also means a second acceptance finds nothing to do.
    const Confirm::Action action = m_confirm->action;
    setConfirm(std::nullopt);

    if (const auto *forceQuit = std::get_if<Confirm::ForceQuit>(&action)) {
        const bool inFile = m_page == Page::file;
        const std::optional<HolderGroup> group = groupOnPage(forceQuit->groupKey, inFile);
        if (!group)
            return; // it exited meanwhile, or the page's state is gone
        record(UsageEvent::holderForceQuit);
        if (!group->role)
            m_env.backend.forceTerminate(*group);
        update(inFile, [&](QMap<QString, QuitState> &q) { q[group->key] = QuitState{QuitState::Forcing{}}; });
        startMonitor();
    } else if (const auto *forceDrive = std::get_if<Confirm::ForceEjectDrive>(&action)) {
        const auto drive = std::find_if(m_drives.cbegin(), m_drives.cend(),
                                        [&](const Drive &d) { return d.key == forceDrive->key; });
        if (drive == m_drives.cend())
            return;
        record(UsageEvent::forceEject);
        // The second flag is eject: a drive is ejected whatever the pages hold, while the branch
        // below passes on its record's flag. No page was marked as working here, hence
        // AfterRefusal::nothing.
        guardedUnmount({drive->key, drive->volumes, drive->title(), true, true, AfterRefusal::nothing});
    } else {
        QString title;
        QList<Volume> volumes;
        bool eject = false;
        if (m_unknown) {
            std::tie(title, volumes, eject) = std::tuple(m_unknown->title, m_unknown->volumes, m_unknown->eject);
        } else if (m_hold) {
            std::tie(title, volumes, eject) = std::tuple(m_hold->title, m_hold->volumes, m_hold->eject);
        } else {
            return;
        }
        record(UsageEvent::forceEject);
        // The countdown's task is stopped before its number is cleared. When the volumes came from
        // the holders page, m_unknown is empty and changeUnknown() does nothing.
        cancel(m_countdownTask);
        changeUnknown([](UnknownState &u) {
            u.working = true;
            u.countdown.reset();
        });
        // The first mount path makes up the key, such as "force:/media/usb"; an empty list gives
        // just "force:" rather than a read past its end.
        const QString first = volumes.isEmpty() ? QString() : volumes.first().mountPath;
        guardedUnmount({QStringLiteral("force:") + first, volumes, title, true, eject, AfterRefusal::stopWorking});
    }
}

std::optional<HolderGroup> AppModel::groupOnPage(const QString &key, bool inFile) const
{
    // Returns a copy, so a caller can go on using the group while update() replaces the state it
    // came from. A missing state and a missing key give the same empty answer.
    const std::optional<HoldState> &state = inFile ? m_file : m_hold;
    if (!state)
        return std::nullopt;
    for (const HolderGroup &group : state->groups) {
        if (group.key == key)
            return group;
    }
    return std::nullopt;
}
