// Refusals, the holders and file pages with their monitor, quitting and forcing, against a fake
// backend and virtual time.
#include "modelharness.h"
#include "unmount/udiskserrors.h"

#include <cerrno>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH pass values through QVariant, which needs these types declared as
// metatypes. The declarations must stand outside the anonymous namespace and before the first use.
Q_DECLARE_METATYPE(UnmountOutcome)
Q_DECLARE_METATYPE(QList<HolderGroup>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The two sticks share the parent "sdb" and so are listed as one drive titled "Ultra Fit". The
// card has a disk to itself and no model name, and the tests expect its volume name "CARD" as the
// title.
const Volume stick1 = makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit");
const Volume stick2 = makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit");
const Volume card = makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc");

// The second member of the result is the volume that refused. Successful answers in these tests
// leave it empty.
UnmountResult busyOn(const Volume &v) { return {UnmountOutcome::busy(), v}; }

// A group with the kernel role is dropped from what the pages show, so a scan that finds this
// group alone counts as finding nobody.
const HolderGroup kernelGroup = makeGroup("kworker", {2}, SystemRole::kernel);

} // namespace

// A test gives the fake backend its answers, triggers the model, lets pending work finish with
// settle() and then looks at page, banner, notices and recorded calls. Monitor ticks come from
// h.clock, so they happen when a test advances it. With holdScans, holdUnmounts or holdListings
// set, requests are parked until the test answers them, which makes the states in between visible.
class TestModelHolders : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // The stick (two partitions) refused on its second partition, held by the given groups.
    static void refuseWithHolders(ModelHarness &h, const QList<HolderGroup> &groups)
    {
        // The stick comes first in the list, so drives().first() below is the stick and not the
        // card.
        h.list({stick1, stick2, card});
        h.backend.unmountAnswer = [](const UnmountCall &) { return busyOn(stick2); };
        // The groups are captured by value because the harness calls this again for later rescans,
        // after the argument may be gone.
        h.backend.holdersAnswer = [groups](const HoldTarget &) { return groups; };
        // The holders' processes must count as running. Otherwise the monitor's first tick would
        // take them for exited and rescan at once.
        for (const HolderGroup &g : groups)
            for (const qint32 pid : g.pids())
                h.backend.alive += pid;
        h.model->eject(h.model->drives().first());
        h.settle();
    }

    static QString tempFile(QTemporaryDir &dir, const QString &name)
    {
        // The file lives as long as dir, which deletes its contents when destroyed, so the caller
        // has to keep dir while the path is in use.
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    // Runs once before the tests. The directory is a member, so it outlasts every harness that
    // uses these preferences.
    void initTestCase() { ModelHarness::isolatePreferences(config); }

    void refusalWithoutHolderShowsTheNoResponsePage_data()
    {
        QTest::addColumn<UnmountOutcome>("outcome");
        QTest::addColumn<QList<HolderGroup>>("groups");
        // The reason travels as an int because its enum is not declared as a metatype above; the
        // test casts it back.
        QTest::addColumn<int>("reason");
        QTest::addColumn<std::optional<QString>>("processText");
        QTest::addColumn<QString>("noticeBody");
        QTest::addColumn<bool>("scanned");

        const QString nobody = L10n::tr("notify.blockedUnknown", "CARD");
        const auto busy = int(UnknownState::Reason::busy);
        QTest::newRow("kernel only") << UnmountOutcome::busy() << QList<HolderGroup>{kernelGroup} << busy
                                     << std::optional<QString>() << nobody << true;
        // No group is found, but the refusal itself names a process, so the page's text is built
        // from that pid.
        QTest::newRow("busy naming pid 4242")
            << UnmountOutcome::busy(4242) << QList<HolderGroup>{} << busy
            << std::optional<QString>(L10n::tr("unknown.process", "proc4242", "4242")) << nobody << true;
        QTest::newRow("failed with a message")
            << UnmountOutcome::failed(-3, QStringLiteral("Device is locked")) << QList<HolderGroup>{} << busy
            << std::optional<QString>("Device is locked") << nobody << true;
        // An empty message must become no text at all, not an empty line on the page.
        QTest::newRow("failed with an empty message") << UnmountOutcome::failed(-3, QString()) << QList<HolderGroup>{}
                                                      << busy << std::optional<QString>() << nobody << true;
        // The backend would name an editor here, yet the page must not show it: after a time-out
        // no scan is made, so this answer is not asked for.
        QTest::newRow("timed out") << UnmountOutcome::timedOut() << QList<HolderGroup>{makeGroup("editor", {10})}
                                   << int(UnknownState::Reason::noResponse) << std::optional<QString>()
                                   << L10n::tr("banner.noResponse", "CARD") << false;
    }

    void refusalWithoutHolderShowsTheNoResponsePage()
    {
        QFETCH(UnmountOutcome, outcome);
        QFETCH(QList<HolderGroup>, groups);
        QFETCH(int, reason);
        QFETCH(std::optional<QString>, processText);
        QFETCH(QString, noticeBody);
        QFETCH(bool, scanned);

        ModelHarness h;
        h.list({card});
        // With the popover hidden the refusal has to be told by a notification, which the checks
        // on h.notices rely on.
        h.model->isPopoverShown = [] { return false; };
        h.backend.unmountAnswer = [outcome](const UnmountCall &) { return UnmountResult{outcome, card}; };
        h.backend.holdersAnswer = [groups](const HoldTarget &) { return groups; };
        h.model->eject(h.model->drives().first());
        h.settle();

        QCOMPARE(h.model->page(), Page::unknown);
        // A refusal keeps the volume to look at again; a volume that does not answer is not looked at.
        const auto target = scanned ? std::optional(VolumeTarget{card.mountPath, card.deviceID, true}) : std::nullopt;
        const UnknownState expected{"CARD", {card}, true, UnknownState::Reason(reason), processText, std::nullopt, false, {}, target};
        QCOMPARE(h.model->unknown(), std::optional(expected));
        QVERIFY(!h.model->hold());
        QCOMPARE(h.backend.scans.isEmpty(), !scanned);
        if (scanned)
            QCOMPARE(h.backend.scans.first(), HoldTarget(VolumeTarget{card.mountPath, card.deviceID, true}));
        // A time-out counts as a refused eject too, so this holds for every data row.
        QCOMPARE(h.count(UsageEvent::ejectRefused), 1);
        QCOMPARE(h.count(UsageEvent::unknownShown), 1);
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices.first().body, noticeBody);
        // A time-out is told by an error banner; a refusal only by its notification.
        const bool timedOut = reason == int(UnknownState::Reason::noResponse);
        QCOMPARE(h.model->banner().has_value(), timedOut);
        if (timedOut) {
            QCOMPARE(h.model->banner()->kind, Banner::Kind::error);
            QCOMPARE(h.model->banner()->text, noticeBody);
        } else {
            // The notification carries the mount path, the value showHolders() takes to find the
            // volume again.
            QCOMPARE(h.notices.first().userInfo, (QMap<QString, QString>{{"mount", card.mountPath}}));
        }
    }

    void whatTheSystemHoldsIsReleasedFromTheNoResponsePage()
    {
        ModelHarness h;
        h.list({card});
        const SystemHold nested{SystemHold::Kind::nestedMount, "/media/ada/CARD/inner", "/dev/sdd1", {}, std::nullopt};
        const SystemHold swap{SystemHold::Kind::swapFile, "/media/ada/CARD/swap", {}, {}, std::nullopt};
        // Captured by reference in systemHoldsAnswer, so clearing this list later changes what the
        // next scan finds.
        QList<SystemHold> holds{nested, swap};
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{}; };
        h.backend.systemHoldsAnswer = [&holds](const HoldTarget &) { return holds; };
        h.model->eject(h.model->drives().first());
        h.settle();

        // Nobody but the system: the no-response page names it, for the whole disk of an eject.
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.model->unknown()->systemHolds, holds);
        QCOMPARE(h.backend.scans.last(), HoldTarget(VolumeTarget{card.mountPath, card.deviceID, true}));
        // The same state as seen through the property, where a hold becomes a map. An empty action
        // marks a hold the user can't release from the page.
        const QVariantList rows = h.model->property("unknown").toMap().value("systemHolds").toList();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap().value("action").toString(), L10n::tr("action.unmount"));
        QCOMPARE(rows[1].toMap().value("action").toString(), QString()); // swap: explained, never switched off

        // A failed release says why and keeps the page.
        h.backend.releaseAnswer = [](const SystemHold &) { return UnmountOutcome::failed(16, "target is busy"); };
        // Holds are released by key. The failure must not start another eject, so the count of
        // unmount calls stays at 1.
        h.model->releaseSystemHold(nested.key());
        h.settle();
        QCOMPARE(h.backend.released, QList<SystemHold>{nested});
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.releaseFailed", nested.path, "target is busy"));
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.backend.unmountCalls.size(), 1);

        // Released, and the swap file turned off by hand: nothing is left, so the eject goes again.
        h.backend.releaseAnswer = [](const SystemHold &) { return UnmountOutcome::ok(); };
        // Both the holds and the unmount answer are changed before the release, because a
        // successful release looks again and, finding nothing, repeats the eject in the same run.
        holds.clear();
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::ok(), std::nullopt}; };
        h.model->releaseSystemHold(nested.key());
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.model->page(), Page::drives);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "CARD"));
    }

    void theHoldersPageRetriesOnlyWhenTheSystemLetsGoToo()
    {
        ModelHarness h;
        h.list({card});
        const HolderGroup editor = makeGroup("editor", {10});
        const SystemHold image{SystemHold::Kind::diskImage, "/media/ada/CARD/disk.img", "loop7", {}, std::nullopt};
        // Both lists are captured by reference, so the test can let the application and the system
        // go one after the other.
        QList<HolderGroup> groups{editor};
        QList<SystemHold> holds{image};
        h.backend.alive = {10};
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
        h.backend.holdersAnswer = [&groups](const HoldTarget &) { return groups; };
        h.backend.systemHoldsAnswer = [&holds](const HoldTarget &) { return holds; };
        h.model->eject(h.model->drives().first());
        h.settle();
        // An application and a disk image hold the card together. The application decides the
        // page, and the system's hold is listed on it beside the group.
        QCOMPARE(h.model->page(), Page::holders);
        QCOMPARE(h.model->hold()->systemHolds, holds);

        // The editor exits first. The rescan finds no group but still the image, so the page stays
        // with an empty group list and no retry starts.
        h.backend.alive.clear();
        groups.clear();
        // Two seconds are four monitor ticks of 500 ms, enough for both ways to a rescan: a
        // process seen to exit, and the regular one on the fourth tick.
        h.clock.advance(2s);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1); // the disk image still holds it
        QCOMPARE(h.model->hold()->groups, QList<HolderGroup>{});

        h.model->releaseSystemHold(image.key());
        // Emptied before the clock moves on, so the next scan finds neither groups nor holds and
        // the retry goes out as the second unmount call.
        holds.clear();
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::ok(), std::nullopt}; };
        h.clock.advance(2s);
        h.settle();
        QCOMPARE(h.backend.released, QList<SystemHold>{image});
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QCOMPARE(h.model->page(), Page::drives);
    }

    void aDenialIsABannerNeverAPage_data()
    {
        QTest::addColumn<UnmountOutcome>("outcome");
        QTest::addColumn<QString>("text");
        const QString notAuthorized = QStringLiteral("Not authorized to perform operation");
        // The status is derived from the D-Bus error name, as for a real UDisks reply. The first
        // two names lead to the same banner, which quotes the message.
        QTest::newRow("polkit says no")
            << UnmountOutcome::failed(UDisksErrors::statusFor("org.freedesktop.UDisks2.Error.NotAuthorized"), notAuthorized)
            << L10n::tr("banner.notAllowed", "CARD", notAuthorized);
        QTest::newRow("a password could lift it, but no agent asked")
            << UnmountOutcome::failed(UDisksErrors::statusFor("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"), notAuthorized)
            << L10n::tr("banner.notAllowed", "CARD", notAuthorized);
        // Dismissing the dialog was the user's own choice, so this banner has its own text and
        // leaves out the message.
        QTest::newRow("password dialog dismissed")
            << UnmountOutcome::failed(UDisksErrors::statusFor("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"),
                                      QStringLiteral("The authentication dialog was dismissed"))
            << L10n::tr("banner.authDismissed", "CARD");
        // A refusal by the kernel arrives as a plain errno. EPERM must be treated like UDisks' own
        // denials and not like a busy volume.
        QTest::newRow("the kernel: not the superuser")
            << UnmountOutcome::failed(EPERM, QStringLiteral("umount: /media/card: must be superuser to unmount."))
            << L10n::tr("banner.notAllowed", "CARD", "umount: /media/card: must be superuser to unmount.");
    }

    void aDenialIsABannerNeverAPage()
    {
        QFETCH(UnmountOutcome, outcome);
        QFETCH(QString, text);
        ModelHarness h;
        h.list({card});
        h.model->isPopoverShown = [] { return true; };
        h.backend.unmountAnswer = [outcome](const UnmountCall &) { return UnmountResult{outcome, card}; };
        h.model->eject(h.model->drives().first());
        h.settle();

        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(!h.model->unknown());
        // A denial is about permission and not about who uses the volume, so no scan for holders
        // is started.
        QVERIFY(h.backend.scans.isEmpty());
        QVERIFY(h.model->banner());
        QCOMPARE(h.model->banner()->kind, Banner::Kind::error);
        QCOMPARE(h.model->banner()->text, text);
        // The drive's entry must be gone from the running ejects, or a later attempt would be
        // taken for one still under way.
        QVERIFY(h.model->ejecting().isEmpty());
    }

    void holdersFoundShowTheHoldersPage_data()
    {
        QTest::addColumn<QList<HolderGroup>>("groups");
        QTest::addColumn<bool>("popoverShown");
        QTest::addColumn<QStringList>("shownNames");
        QTest::addColumn<QString>("noticeBody");

        const HolderGroup editor = makeGroup("editor", {10}), player = makeGroup("player", {11, 12}),
                          shell = makeGroup("shell", {13});
        // An empty notice body stands for no notification: with the popover open the page itself
        // tells the user.
        QTest::newRow("popover open") << QList<HolderGroup>{editor} << true << QStringList{"editor"} << QString();
        QTest::newRow("one application")
            << QList<HolderGroup>{editor} << false << QStringList{"editor"}
            << L10n::tr("notify.blocked", "Ultra Fit", "editor");
        // The page lists the three applications without the kernel, while the notification names
        // just the first two.
        QTest::newRow("three applications and the kernel")
            << QList<HolderGroup>{kernelGroup, editor, player, shell} << false << QStringList{"editor", "player", "shell"}
            << L10n::tr("notify.blocked", "Ultra Fit", "editor, player");
    }

    void holdersFoundShowTheHoldersPage()
    {
        QFETCH(QList<HolderGroup>, groups);
        QFETCH(bool, popoverShown);
        QFETCH(QStringList, shownNames);
        QFETCH(QString, noticeBody);

        ModelHarness h;
        h.model->isPopoverShown = [popoverShown] { return popoverShown; };
        refuseWithHolders(h, groups);

        QCOMPARE(h.model->page(), Page::holders);
        QVERIFY(!h.model->unknown());
        // This is a reference into the model's state. It stays good here because nothing below
        // changes the model.
        const HoldState &hold = *h.model->hold();
        QCOMPARE(hold.title, QStringLiteral("Ultra Fit"));
        // Only stick2 refused, but the eject was for the drive, so the page keeps both partitions
        // for the retry.
        QCOMPARE(hold.volumes, (QList<Volume>{stick1, stick2}));
        QVERIFY(hold.eject);
        QStringList names;
        for (const HolderGroup &g : hold.groups)
            names << g.displayName;
        QCOMPARE(names, shownNames);
        QVERIFY(!hold.scanning && !hold.retrying && hold.quitting.isEmpty());
        QCOMPARE(hold.target, HoldTarget(VolumeTarget{stick2.mountPath, stick2.deviceID, true})); // the partition that refused
        QCOMPARE(h.count(UsageEvent::holdersShown), 1);
        QCOMPARE(h.count(UsageEvent::ejectRefused), 1);
        QVERIFY(!h.model->banner());
        if (noticeBody.isEmpty()) {
            QVERIFY(h.notices.isEmpty());
        } else {
            QCOMPARE(h.notices.size(), 1);
            QCOMPARE(h.notices.first().body, noticeBody);
            QCOMPARE(h.notices.first().userInfo, (QMap<QString, QString>{{"mount", stick2.mountPath}}));
        }
    }

    void quittingTheOnlyHolderRetriesByItself()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10, 14});
        refuseWithHolders(h, {editor});
        h.model->quit(editor, false);
        // Quitting a group asks each of its processes to end, in the order of its pids.
        QCOMPARE(h.backend.terminated, (QList<qint32>{10, 14}));
        QCOMPARE(h.count(UsageEvent::holderQuit), 1);
        // The request is stamped with virtual time, from which the monitor later works out when to
        // offer a forced quit.
        QCOMPARE(h.model->hold()->quitting.value(editor.key), QuitState{QuitState::Asked{h.clock.now()}});

        // One of its processes goes: the group still holds.
        h.backend.alive.remove(10);
        h.clock.advance(500ms);
        QCOMPARE(h.model->hold()->groups.size(), 1);
        QCOMPARE(h.backend.unmountCalls.size(), 1);

        h.backend.alive.remove(14);
        // The new answers must be in place before the clock moves: the tick that sees pid 14 gone
        // rescans, and an empty result leads straight to the retry.
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{}; };
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::ok(), std::nullopt}; };
        h.clock.advance(500ms);
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        // The retry repeats the original request, with both partitions and an eject, and does not
        // turn into a forced one.
        QCOMPARE(h.backend.unmountCalls[1].volumes, (QList<Volume>{stick1, stick2}));
        QVERIFY(h.backend.unmountCalls[1].eject && !h.backend.unmountCalls[1].force);
        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(!h.model->hold());
        QCOMPARE(h.model->banner()->kind, Banner::Kind::success);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "Ultra Fit"));
        QCOMPARE(h.count(UsageEvent::ejectOK), 1);
    }

    void exitsAreSeenAtOnceButConfirmedByARescan()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10}), player = makeGroup("player", {11});
        refuseWithHolders(h, {editor, player});
        // The refusal has already scanned once, so the checks count from here.
        const qsizetype scans = h.backend.scans.size();
        h.clock.advance(1500ms); // three quiet ticks: no rescan, nothing written
        QCOMPARE(h.backend.scans.size(), scans);
        h.clock.advance(500ms); // the fourth
        QCOMPARE(h.backend.scans.size(), scans + 1);

        // With the scan parked, the time between noticing the exit and confirming it can be looked
        // at.
        h.backend.holdScans = true;
        h.backend.alive.remove(11);
        // A missing process triggers a rescan on the very next tick instead of waiting for the
        // fourth.
        h.clock.advance(500ms);
        QCOMPARE(h.backend.scans.size(), scans + 2);
        QCOMPARE(h.model->hold()->groups.size(), 2); // not before the scan confirms it
        // The scan's answer is what changes the list. An exited process alone might have been
        // replaced by another one of the same application.
        h.backend.heldScans.last().answer({editor});
        h.settle();
        QCOMPARE(h.model->hold()->groups, QList<HolderGroup>{editor});
        QCOMPARE(h.model->page(), Page::holders);
    }

    void quitProgressIsKeptOnlyForGroupsStillThere()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10}), player = makeGroup("player", {11});
        refuseWithHolders(h, {editor, player});
        h.model->quit(editor, false);
        h.model->quit(player, false);
        QCOMPARE(h.model->hold()->quitting.size(), 2);
        // The player went away and was confirmed by the rescan; the editor keeps its request.
        h.backend.alive.remove(11);
        h.backend.holdersAnswer = [editor](const HoldTarget &) { return QList<HolderGroup>{editor}; };
        h.clock.advance(500ms);
        QCOMPARE(h.model->hold()->groups, QList<HolderGroup>{editor});
        // Progress is stored by group key, so the rescan can drop the player's entry and carry the
        // editor's over unchanged.
        QCOMPARE(h.model->hold()->quitting.keys(), QStringList{editor.key});
    }

    void forceQuitIsOfferedAtTheFirstTickAfterTheDelay_data()
    {
        QTest::addColumn<double>("forceAfter");
        QTest::addColumn<int>("offeredAtMs");
        // Ticks come every 500 ms after the quit. The twentieth falls exactly on 10 s, so reaching
        // the delay is enough.
        QTest::newRow("default 10 s") << 10.0 << 10000;
        // The ticks at 500 and 1000 ms are still before 1200 ms, so the one at 1500 ms is the
        // first that can make the offer.
        QTest::newRow("1.2 s waits for the 1.5 s tick") << 1.2 << 1500;
    }

    void forceQuitIsOfferedAtTheFirstTickAfterTheDelay()
    {
        QFETCH(double, forceAfter);
        QFETCH(int, offeredAtMs);
        ModelHarness h;
        h.model->forceAfter = forceAfter;
        const HolderGroup editor = makeGroup("editor", {10});
        refuseWithHolders(h, {editor});
        // 1300 ms lies between two ticks. Had the old rhythm gone on, ticks would fall 200, 700
        // and 1200 ms after the quit, and the 1.2 s row would get its offer at 1200 instead of
        // 1500 ms.
        h.clock.advance(1300ms); // the quit restarts the monitor's ticks
        h.model->quit(editor, false);
        const QuitState asked{QuitState::Asked{h.clock.now()}};
        // Stops one millisecond before the expected tick and then steps onto it, so an offer that
        // is too early fails as well as one that is too late.
        h.clock.advance(std::chrono::milliseconds(offeredAtMs - 1));
        QCOMPARE(h.model->hold()->quitting.value(editor.key), asked);
        h.clock.advance(1ms);
        QCOMPARE(h.model->hold()->quitting.value(editor.key), QuitState{QuitState::CanForce{}});
        QCOMPARE(h.model->page(), Page::holders);
        // The delay just makes the forced quit available. Killing takes the user's confirmation.
        QVERIFY(h.backend.killed.isEmpty());
    }

    void quitOfASystemServiceDoesNothing()
    {
        ModelHarness h;
        const HolderGroup indexer = makeGroup("indexer", {20}, SystemRole::spotlight);
        // Unlike the kernel, this service is listed, so hold() is set and can be read below. Only
        // quitting it is refused.
        refuseWithHolders(h, {indexer});
        h.model->quit(indexer, false);
        QVERIFY(h.backend.terminated.isEmpty());
        QVERIFY(h.model->hold()->quitting.isEmpty());
        QCOMPARE(h.count(UsageEvent::holderQuit), 0);
    }

    void forceQuitOnTheFilePageChangesFileNotHold()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10});
        refuseWithHolders(h, {editor});
        QTemporaryDir dir;
        h.model->check(QUrl::fromLocalFile(tempFile(dir, "notes.txt")));
        // The file page does not appear within the call to check(), so the test runs the event
        // loop until it does.
        QTRY_COMPARE(h.model->page(), Page::file);
        // The fake backend gives the same answer for a file as for a volume, which puts the editor
        // on both pages' states at once.
        QTRY_COMPARE(h.model->file()->groups, QList<HolderGroup>{editor});
        QVERIFY(h.model->hold()); // the holders page's state stays until the drives page

        h.model->askForceQuit(editor);
        QCOMPARE(h.model->confirm()->title, L10n::tr("confirm.forceQuit.title", "editor"));
        QCOMPARE(h.model->confirm()->button, L10n::tr("action.forceQuit"));
        QCOMPARE(h.model->confirm()->action, Confirm::Action(Confirm::ForceQuit{editor.key}));
        // A copy, not a reference, so the comparison below would notice a change made by the
        // forced quit.
        const HoldState holdBefore = *h.model->hold();
        h.model->confirmAccepted();
        QVERIFY(!h.model->confirm());
        QCOMPARE(h.backend.killed, QList<qint32>{10});
        // The page on show decides which state is updated: the file's entry turns to Forcing,
        // while the holders page's state stays as it was.
        QCOMPARE(h.model->file()->quitting.value(editor.key), QuitState{QuitState::Forcing{}});
        QCOMPARE(*h.model->hold(), holdBefore);
        QCOMPARE(h.count(UsageEvent::holderForceQuit), 1);
    }

    void forceQuitOfAGroupThatLeftDoesNothing()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10});
        refuseWithHolders(h, {editor});
        // The confirmation stores just the group's key. On acceptance the key is looked up among
        // the groups on the page, and with no match nothing is killed or counted.
        h.model->askForceQuit(makeGroup("gone", {30}));
        h.model->confirmAccepted();
        QVERIFY(h.backend.killed.isEmpty());
        QVERIFY(h.model->hold()->quitting.isEmpty());
        QCOMPARE(h.count(UsageEvent::holderForceQuit), 0);
    }

    void filePageStaysWhenItsLastHolderQuits()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10});
        h.backend.alive = {10};
        h.backend.holdersAnswer = [editor](const HoldTarget &) { return QList<HolderGroup>{editor}; };
        QTemporaryDir dir;
        const QString path = tempFile(dir, "notes.txt");
        h.model->check(QUrl::fromLocalFile(path));
        // file() is empty until the check has begun, so it is tested before its scanning flag is
        // read.
        QTRY_VERIFY(h.model->file() && !h.model->file()->scanning);
        QCOMPARE(h.backend.scans.last(), HoldTarget(PathTarget{path, false}));
        // This time the request comes from the file page, so the progress goes into file() and no
        // hold state is created.
        h.model->quit(editor, true);
        QCOMPARE(h.model->file()->quitting.size(), 1);
        QVERIFY(!h.model->hold());

        h.backend.alive.clear();
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{}; };
        h.clock.advance(500ms);
        // The same tick on the holders page would lead to a retry. A file check has no eject
        // behind it, so the page stays and shows an empty list.
        QCOMPARE(h.model->page(), Page::file);
        QVERIFY(h.model->file()->groups.isEmpty());
        QVERIFY(h.model->file()->quitting.isEmpty());
        const qsizetype scans = h.backend.scans.size();
        // A monitor still running would tick twenty times in 10 s and rescan on every fourth tick,
        // five times in all.
        h.clock.advance(10s); // the monitor has stopped
        QCOMPARE(h.backend.scans.size(), scans);
        QVERIFY(h.backend.unmountCalls.isEmpty());
    }

    void aFileCheckedWhileLockedIsIgnored()
    {
        // Without consent the model starts on the consent page, and a checked file must not lead
        // past it.
        ModelHarness h(false);
        QTemporaryDir dir;
        h.model->check(QUrl::fromLocalFile(tempFile(dir, "notes.txt")));
        // The test expects nothing to happen, which can't be waited for. Pending events are run
        // first so that a late reaction would show.
        ModelHarness::drain();
        QCOMPARE(h.model->page(), Page::consent);
        QVERIFY(!h.model->file());
        QVERIFY(h.backend.scans.isEmpty());
    }

    void onlyLocalFilesAreCheckedAndFoldersKeepTheirName()
    {
        ModelHarness h;
        // A web address, a network share and an empty URL: none is a local file, so none opens the
        // page, scans or counts as a check.
        for (const QUrl &url : {QUrl("https://example.org/notes.txt"), QUrl("smb://server/share/x"), QUrl()}) {
            h.model->check(url);
            ModelHarness::drain();
        }
        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(h.backend.scans.isEmpty());
        QCOMPARE(h.count(UsageEvent::fileCheck), 0);

        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Photos"));
        // With a slash at the end, the part after the last slash is empty. The title must still be
        // the folder's name.
        h.model->check(QUrl::fromLocalFile(dir.filePath("Photos") + "/"));
        QTRY_VERIFY(h.model->file());
        QCOMPARE(h.model->file()->title, "Photos");
        QCOMPARE(h.count(UsageEvent::fileCheck), 1);
    }

    void anOlderFileScanNeverFillsANewerCheck()
    {
        ModelHarness h;
        QTemporaryDir dir;
        const QString first = tempFile(dir, "first.txt"), second = tempFile(dir, "second.txt");
        h.backend.holdScans = true;
        h.model->check(QUrl::fromLocalFile(first));
        // Waiting for the first scan to be parked before starting the second check fixes the
        // order: heldScans[0] belongs to first.txt and heldScans[1] to second.txt.
        QTRY_COMPARE(h.backend.heldScans.size(), 1);
        h.model->check(QUrl::fromLocalFile(second));
        QTRY_COMPARE(h.backend.heldScans.size(), 2);
        // The newer scan answers first. The older one then names an editor, which must not appear
        // on the page for second.txt.
        h.backend.heldScans[1].answer({});
        h.settle();
        QCOMPARE(h.model->file()->title, QStringLiteral("second.txt"));
        QVERIFY(!h.model->file()->scanning);
        h.backend.heldScans[0].answer({makeGroup("editor", {10})});
        h.settle();
        QVERIFY(h.model->file()->groups.isEmpty());
    }

    void leavingStopsTheMonitorWithinATick()
    {
        ModelHarness h;
        refuseWithHolders(h, {makeGroup("editor", {10})});
        h.backend.holdScans = true;
        // 1900 ms is just short of the fourth tick, so no rescan has begun. Leaving now must keep
        // it from starting at all.
        h.clock.advance(1900ms);
        h.model->leave(Page::drives);
        h.settle();
        h.clock.advance(10s);
        QCOMPARE(h.backend.heldScans.size(), 0);

        // A rescan under way when the page is left is dropped.
        h.backend.holdScans = false;
        refuseWithHolders(h, {makeGroup("editor", {10})});
        h.backend.holdScans = true;
        // The fourth tick starts a rescan, which is parked, so the page can be left while the scan
        // is under way.
        h.clock.advance(2s);
        QCOMPARE(h.backend.heldScans.size(), 1);
        h.model->leave(Page::drives);
        // The late answer names a holder, yet it must neither bring the hold state back nor change
        // the page.
        h.backend.heldScans[0].answer({makeGroup("player", {11})});
        h.settle();
        QVERIFY(!h.model->hold());
        QCOMPARE(h.model->page(), Page::drives);
    }

    void aRefusedRetryResumesTheMonitor()
    {
        ModelHarness h;
        const HolderGroup editor = makeGroup("editor", {10});
        refuseWithHolders(h, {editor});
        h.backend.holdUnmounts = true;
        // The retrying flag and the entry in ejecting() are set within the call, so they are
        // checked without settle().
        h.model->retryHolders();
        QVERIFY(h.model->hold()->retrying);
        QVERIFY(h.model->ejecting().contains("retry:Ultra Fit"));
        const qsizetype scans = h.backend.scans.size();
        // Left running, the monitor would have rescanned at 2 s and at 4 s.
        h.clock.advance(5s); // no rescan can overwrite the flag while the retry runs
        QCOMPARE(h.backend.scans.size(), scans);

        // The key "retry:Ultra Fit" is still taken, so no third unmount call goes out. Just the
        // page's flag is reset.
        h.model->retryHolders(); // the same retry again: only resumes
        h.settle();
        QVERIFY(!h.model->hold()->retrying);
        QCOMPARE(h.backend.unmountCalls.size(), 2);

        h.backend.heldUnmounts.first().answer(busyOn(stick2));
        h.settle();
        QCOMPARE(h.model->page(), Page::holders);
        QVERIFY(!h.model->hold()->retrying);
        // A refused retry counts as a refusal of its own, next to the one that opened the page.
        QCOMPARE(h.count(UsageEvent::ejectRefused), 2);
        const qsizetype after = h.backend.scans.size();
        // The ticks start afresh after the refusal, so 2 s hold exactly one regular rescan.
        h.clock.advance(2s);
        QCOMPARE(h.backend.scans.size(), after + 1); // the monitor runs again
    }

    void notificationClickShowsTheVolumesHolders()
    {
        ModelHarness h;
        h.list({stick1, stick2});
        h.backend.holdScans = true;
        // The path names the second partition, but the page is filled with the whole drive it
        // belongs to, before the scan has answered.
        h.model->showHolders(stick2.mountPath);
        QCOMPARE(h.model->page(), Page::holders);
        QVERIFY(h.model->hold()->scanning);
        QCOMPARE(h.model->hold()->volumes, (QList<Volume>{stick1, stick2}));
        // Marked as running before the answer arrives, so that the monitor does not take the
        // editor for gone right away.
        h.backend.alive = {10};
        h.backend.heldScans.first().answer({kernelGroup, makeGroup("editor", {10})});
        h.settle();
        QVERIFY(!h.model->hold()->scanning);
        QCOMPARE(h.model->hold()->groups.size(), 1);
        // Looking at holders is not an eject: nothing was unmounted and no refusal may be counted.
        QCOMPARE(h.count(UsageEvent::ejectRefused), 0);
        QVERIFY(h.backend.unmountCalls.isEmpty());

        // Nobody holds it any more: the no-response page, whose retry ejects the whole drive.
        h.model->showHolders(stick1.mountPath);
        // The kernel alone counts as nobody. The target of the new page is stick1, the volume
        // asked about this time, while its volumes are still both partitions.
        h.backend.heldScans.last().answer({kernelGroup});
        h.settle();
        QCOMPARE(h.model->page(), Page::unknown);
        const UnknownState expected{"Ultra Fit", {stick1, stick2}, true, UnknownState::Reason::busy, std::nullopt,
                                    std::nullopt, false, {}, VolumeTarget{stick1.mountPath, stick1.deviceID, true}};
        QCOMPARE(h.model->unknown(), std::optional(expected));

        // A mount path no longer listed only refreshes.
        h.backend.holdListings = true;
        h.model->showHolders("/media/ada/GONE");
        QCOMPARE(h.backend.heldListings.size(), 1);
        QCOMPARE(h.model->page(), Page::unknown);
    }

    void forceEjectOnTheNoResponsePage()
    {
        ModelHarness h;
        h.list({stick1, stick2});
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::timedOut(), stick1}; };
        h.model->eject(h.model->drives().first());
        h.settle();
        // Starts the countdown that the forced eject has to cancel; otherwise a plain retry would
        // go out in the middle of it.
        h.model->retryIn10();
        QCOMPARE(h.model->unknown()->countdown, std::optional<int>(10));

        h.backend.holdUnmounts = true;
        h.model->askForceEject();
        QCOMPARE(h.model->confirm()->action, Confirm::Action(Confirm::ForceEject{}));
        QCOMPARE(h.model->confirm()->title, L10n::tr("confirm.forceEject.title"));
        h.model->confirmAccepted();
        QVERIFY(h.model->unknown()->working);
        QCOMPARE(h.model->unknown()->countdown, std::nullopt);
        QCOMPARE(h.count(UsageEvent::forceEject), 1);
        // The entry is made from the first volume's mount path, and it is what blocks a second
        // forced eject while the first runs.
        QVERIFY(h.model->ejecting().contains("force:/media/ada/ONE"));
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        QVERIFY(h.backend.unmountCalls[1].force && h.backend.unmountCalls[1].eject);
        QCOMPARE(h.backend.unmountCalls[1].volumes, (QList<Volume>{stick1, stick2}));

        // The same again while the first runs: its key is taken, so only `working` is reset.
        h.model->askForceEject();
        h.model->confirmAccepted();
        QVERIFY(!h.model->unknown()->working);
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        // The use is counted when the confirmation is accepted, even though the second request
        // does not reach the backend.
        QCOMPARE(h.count(UsageEvent::forceEject), 2);

        // Past the ten seconds of the countdown, so a timer still running would show up as a third
        // unmount call.
        h.clock.advance(15s); // the cancelled countdown never retries
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        h.backend.heldUnmounts.first().answer(busyOn(stick1));
        h.settle();
        QCOMPARE(h.model->page(), Page::unknown);
        // The page came from a time-out, but the forced eject was answered with busy, and the
        // newer outcome replaces the reason.
        QCOMPARE(h.model->unknown()->reason, UnknownState::Reason::busy);
        QVERIFY(!h.model->unknown()->working);
        QVERIFY(h.model->ejecting().isEmpty());
    }

    void forceEjectWithoutAPageStateDoesNothing()
    {
        ModelHarness h;
        h.list({card});
        // Neither a holders page nor a no-response page gives a volume to act on, so accepting has
        // no effect and is not counted.
        h.model->askForceEject();
        h.model->confirmAccepted();
        QVERIFY(h.backend.unmountCalls.isEmpty());
        QCOMPARE(h.count(UsageEvent::forceEject), 0);
    }

    void forceEjectOfADrive()
    {
        ModelHarness h;
        h.list({stick1, stick2, card});
        // A copy of the drive, because it is used again below after the list no longer contains
        // it.
        const Drive stick = h.model->drives().first();
        h.model->askForceEject(stick);
        // The confirmation keeps the drive's key and not the drive, so acceptance works on what is
        // listed at that moment.
        QCOMPARE(h.model->confirm()->action, Confirm::Action(Confirm::ForceEjectDrive{stick.key}));
        h.model->confirmAccepted();
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QVERIFY(h.backend.unmountCalls[0].force && h.backend.unmountCalls[0].eject);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "Ultra Fit"));
        QCOMPARE(h.count(UsageEvent::forceEject), 1);

        // Unplugged before the confirmation was accepted: nothing.
        h.list({card});
        // The dialog can still be asked for with the old copy, but its key no longer matches a
        // listed drive. Call and usage counts stay at 1.
        h.model->askForceEject(stick);
        h.model->confirmAccepted();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        QCOMPARE(h.count(UsageEvent::forceEject), 1);
    }
};

QTEST_GUILESS_MAIN(TestModelHolders)
#include "test_model_holders.moc"
