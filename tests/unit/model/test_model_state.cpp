// The model's state, refresh, banners and eject flows, against a fake backend and virtual time.
#include "modelharness.h"

using namespace std::chrono_literals;

namespace {

// Both partitions sit on the disk sdb, so the model groups them into one drive. Listed together
// they are reported as "Ultra Fit"; stick1 listed alone is reported as "ONE", which the tests
// further down rely on.
const Volume stick1 = makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit");
const Volume stick2 = makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit");
const Volume card = makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc");
// With neither a partition nor a disk name, the share serves as an entry in the outdated listing
// that must be dropped.
const Volume share = makeVolume("/mnt/nas", "nas", std::nullopt, std::nullopt);

// The result carries the volume that refused, and the model looks for holders on that volume, not
// on the drive's first one.
UnmountResult busyOn(const Volume &v) { return {UnmountOutcome::busy(), v}; }

} // namespace

// Each test builds its own harness and scripts the backend in one of two ways: an answer function
// such as unmountAnswer replies at once, while a hold flag such as holdUnmounts parks the request
// until the test answers it. Answers reach the model asynchronously, so settle comes before the
// state is read, and timers move only when the clock is advanced.
class TestModelState : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    // Runs once before the other tests, because they give and withdraw consent, which is stored
    // outside the model. The directory is a member so that it lasts for the whole run.
    void initTestCase() { ModelHarness::isolatePreferences(config); }

    void startsOnThePageConsentAndWelcomeCallFor()
    {
        // The first argument says whether consent is given, the second whether the welcome page is
        // already done. Missing consent comes before a missing welcome, so two false values start
        // on the consent page.
        QCOMPARE(ModelHarness(false, false).model->page(), Page::consent);
        QCOMPARE(ModelHarness(true, false).model->page(), Page::welcome);
        QCOMPARE(ModelHarness(true, true).model->page(), Page::drives);
    }

    void agreeGoesToWelcomeOrDrives()
    {
        ModelHarness fresh(false, false);
        QVERIFY(fresh.model->locked());
        fresh.model->agree();
        QCOMPARE(fresh.model->page(), Page::welcome);
        QVERIFY(Consent::isGiven());

        // The welcome page was done earlier, so agreeing skips it.
        ModelHarness returning(false, true);
        returning.model->agree();
        QCOMPARE(returning.model->page(), Page::drives);
    }

    void onlyTheNewestRefreshIsApplied()
    {
        ModelHarness h;
        // Parking both listings lets the test answer them in the wrong order, the newer one first.
        h.backend.holdListings = true;
        h.model->refresh();
        h.model->refresh();
        QCOMPARE(h.backend.heldListings.size(), 2);
        h.backend.heldListings[1].answer({card});
        h.settle();
        QCOMPARE(h.model->drives().size(), 1);
        QVERIFY(h.model->loaded());
        // The older request answers last and with other volumes. If it were applied, ONE would be
        // found and CARD would be gone.
        h.backend.heldListings[0].answer({stick1, stick2, share});
        h.settle();
        QCOMPARE(h.model->drives(), Drive::group({card}));
        QCOMPARE(h.model->volume("/media/ada/CARD"), std::optional<Volume>(card));
        QCOMPARE(h.model->volume("/media/ada/ONE"), std::nullopt);
    }

    void heldDriveRemovedReturnsToDrives()
    {
        ModelHarness h;
        h.list({stick1, stick2});
        // The refusal names the second partition although stick1 is listed first, so the hold
        // target below shows which of the two the model follows.
        h.backend.unmountAnswer = [](const UnmountCall &) { return busyOn(stick2); };
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{makeGroup("editor", {10})}; };
        h.backend.alive = {10};
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->page(), Page::holders);
        QCOMPARE(h.model->hold()->target, HoldTarget(VolumeTarget{stick2.mountPath, stick2.deviceID, true}));

        // While a retry runs its own outcome decides: an unplugged drive does not move the page.
        h.backend.holdUnmounts = true;
        h.model->retryHolders();
        h.settle();
        QVERIFY(h.model->hold()->retrying);
        // The listing no longer has the stick, which would close the holders page if no retry were
        // running.
        h.list({});
        QCOMPARE(h.model->page(), Page::holders);

        // The first eject was answered before holding began, so the first parked unmount is the
        // retry.
        h.backend.heldUnmounts.first().answer(busyOn(stick2));
        h.settle();
        QVERIFY(!h.model->hold()->retrying);
        // With the retry over, the next listing without the stick closes the page, clears the hold
        // and explains itself with an info banner.
        h.list({card});
        QCOMPARE(h.model->page(), Page::drives);
        QCOMPARE(h.model->hold(), std::nullopt);
        QCOMPARE(h.model->banner()->kind, Banner::Kind::info);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.removed"));
        QVERIFY(h.notices.isEmpty());
    }

    void checkedFileGoneReturnsToDrives()
    {
        ModelHarness h;
        QTemporaryDir dir;
        const QString path = dir.filePath("report.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file stays empty; it only has to exist, since the model looks it up on the real
        // disk.
        file.close();
        h.model->check(QUrl::fromLocalFile(path));
        h.settle();
        // QTRY_COMPARE keeps the event loop running until the value matches or its timeout ends,
        // because the look at a real file takes real time that the virtual clock does not control.
        QTRY_COMPARE(h.model->page(), Page::file);
        QCOMPARE(h.model->file()->title, QStringLiteral("report.txt"));
        // get_if gives a null pointer when the target is of another kind, so the pointer is
        // verified before it is read.
        const auto *target = std::get_if<PathTarget>(&h.model->file()->target);
        QVERIFY(target);
        QCOMPARE(target->path, path);
        QCOMPARE(target->isDirectory, false);
        QCOMPARE(h.count(UsageEvent::fileCheck), 1);

        // A changed list of drives alone must not close the page while the checked file is still
        // there.
        h.list({card});
        QTRY_COMPARE(h.model->drives().size(), 1); // after asking off the main thread whether the file exists
        QCOMPARE(h.model->page(), Page::file);
        QVERIFY(!h.model->banner());

        QVERIFY(QFile::remove(path));
        // The listing is the same as before, so only the missing file can move the page.
        h.backend.listing = {card};
        h.model->refresh();
        QTRY_COMPARE(h.model->page(), Page::drives);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.fileGone"));
    }

    void bannersDismissThemselves()
    {
        ModelHarness h;
        h.list({card});
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->banner()->kind, Banner::Kind::success);
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "CARD"));
        // Leaves the first banner 2 s of its 7 s, so that its timer is still pending when the
        // second banner appears.
        h.clock.advance(5s);
        // A second banner keeps its own full time, and the first one's timer leaves it alone.
        h.list({card});
        h.model->eject(h.model->drives().first());
        h.settle();
        // Both banners have the same kind and text, so only the id tells them apart.
        const QUuid second = h.model->banner()->id;
        // The first banner's timer falls due 2 s into this step (5 s + 2 s = 7 s). Finding the
        // same id at 6999 ms shows that it left the second banner alone.
        h.clock.advance(6999ms);
        QCOMPARE(h.model->banner()->id, second);
        h.clock.advance(1ms);
        QVERIFY(!h.model->banner());

        // A timeout gives an error banner, which stays 20 s instead of the 7 s of a success.
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::timedOut(), card}; };
        h.list({card});
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->banner()->kind, Banner::Kind::error);
        h.clock.advance(19999ms);
        QVERIFY(h.model->banner());
        h.clock.advance(1ms);
        QVERIFY(!h.model->banner());
    }

    void notifiesOnlyWhileThePopoverIsClosed()
    {
        ModelHarness h;
        h.list({card});
        h.model->eject(h.model->drives().first());
        h.settle();
        QVERIFY(h.notices.isEmpty());
        // The model asks this function when it has something to report, so replacing it between
        // two ejects is enough to switch notifications on.
        h.model->isPopoverShown = [] { return false; };
        h.list({card});
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices.first().body, L10n::tr("banner.ejected", "CARD"));
    }

    void withdrawnConsentLeavesTheHoldersPage()
    {
        ModelHarness h;
        h.list({card});
        h.backend.unmountAnswer = [](const UnmountCall &) { return busyOn(card); };
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{makeGroup("editor", {10})}; };
        h.backend.alive = {10};
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->page(), Page::holders);
        QCOMPARE(h.count(UsageEvent::holdersShown), 1);
        // The call does not go through the model, which has to notice the change itself and leave
        // the page.
        Consent::withdraw();
        h.settle();
        QCOMPARE(h.model->page(), Page::consent);
        QVERIFY(!h.model->banner());
        // Taken after the page has changed, so scans made while the holders were shown are not
        // held against the model.
        const qsizetype scans = h.backend.scans.size();
        h.clock.advance(5s); // the monitor has ended: no more rescans
        h.settle();
        QCOMPARE(h.backend.scans.size(), scans);
    }

    // Consent withdrawn while an eject runs: its answer, a success or a refusal, never takes the
    // consent page away.
    void theConsentPageStaysWhenAnEjectAnswersBehindIt_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("success") << false;
        // The holders set up below would normally bring up the holders page, so this row checks
        // that the consent page wins over it.
        QTest::newRow("refusal with holders") << true;
    }
    void theConsentPageStaysWhenAnEjectAnswersBehindIt()
    {
        QFETCH(bool, refused);
        ModelHarness h;
        h.list({card});
        h.backend.holdUnmounts = true;
        h.backend.holdersAnswer = [](const HoldTarget &) { return QList<HolderGroup>{makeGroup("editor", {10})}; };
        h.backend.alive = {10};
        h.model->eject(h.model->drives().first());
        h.settle();
        // Makes sure the request is on its way before consent is withdrawn; otherwise the test
        // would not cover a late answer.
        QCOMPARE(h.backend.heldUnmounts.size(), 1);
        Consent::withdraw();
        h.settle();
        QCOMPARE(h.model->page(), Page::consent);
        h.backend.heldUnmounts.first().answer(refused ? busyOn(card) : UnmountResult{UnmountOutcome::ok(), std::nullopt});
        h.settle();
        QCOMPARE(h.model->page(), Page::consent);
        QVERIFY(h.model->locked());
    }

    void ejectingAGoneDriveSucceeds()
    {
        ModelHarness h;
        h.list({stick1, stick2});
        // Not being mounted any more counts as a success, with the usual banner and the ejectOK
        // count, although the result also names a volume.
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::notMounted(), stick1}; };
        // The model still shows the old drive when the eject starts; only the refresh after the
        // eject sees the empty listing.
        h.backend.listing = {};
        h.model->eject(h.model->drives().first());
        h.settle();
        QCOMPARE(h.model->banner()->text, L10n::tr("banner.ejected", "Ultra Fit"));
        QVERIFY(h.model->drives().isEmpty()); // refreshed
        QCOMPARE(h.count(UsageEvent::ejectDrive), 1);
        QCOMPARE(h.count(UsageEvent::ejectOK), 1);
        // Ejecting a drive sets the eject flag, while unmounting a single volume leaves it off.
        QCOMPARE(h.backend.unmountCalls.first().eject, true);
        QCOMPARE(h.backend.unmountCalls.first().force, false);
    }

    void refusalFreesTheKeyBeforeTheNextPage()
    {
        ModelHarness h;
        h.list({card});
        h.backend.holdUnmounts = true;
        h.model->eject(h.model->drives().first());
        // The key is the disk name, and it is set before eject returns. No settle is needed here,
        // and a second tap straight away already finds it.
        QCOMPARE(h.model->ejecting(), QSet<QString>{"sdc"});
        h.model->eject(h.model->drives().first()); // a second tap does nothing but count
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        // The tap is counted before the running eject is noticed, hence 2 counts for 1 unmount
        // call.
        QCOMPARE(h.count(UsageEvent::ejectDrive), 2);

        QList<QSet<QString>> ejectingAtPageChange;
        // The set is read inside the signal handler because the order matters: reading it after
        // settle would look the same if the key were freed after the page change.
        connect(h.model.get(), &AppModel::pageChanged, this, [&] { ejectingAtPageChange << h.model->ejecting(); });
        h.backend.heldUnmounts.first().answer(busyOn(card));
        h.settle();
        // The test sets no holders, so the refusal ends on this page instead of the holders page.
        QCOMPARE(h.model->page(), Page::unknown);
        // The expected list has one entry, an empty set: the page changed once, and the key was
        // already free by then.
        QCOMPARE(ejectingAtPageChange, QList<QSet<QString>>{QSet<QString>{}});
    }

    void ownOperationsAreKeptThreeSecondsAfterTheAnswer()
    {
        ModelHarness h;
        h.list({stick1, stick2});
        h.backend.holdUnmounts = true;
        h.model->eject(h.model->drives().first());
        // Both partitions and the disk itself are kept, because an unmount may be announced under
        // either kind of name and the model must recognise it as its own.
        QCOMPARE(h.model->ownOps(), (QSet<QString>{"sdb1", "sdb2", "sdb"}));
        // However long the request runs, the names stay; the three seconds start with the answer,
        // not with the request.
        h.clock.advance(30s);
        QCOMPARE(h.model->ownOps().size(), 3);
        h.backend.heldUnmounts.first().answer({UnmountOutcome::ok(), std::nullopt});
        h.settle();
        h.clock.advance(2999ms);
        QCOMPARE(h.model->ownOps().size(), 3);
        h.clock.advance(1ms);
        QVERIFY(h.model->ownOps().isEmpty());
    }

    void ejectAllReportsOnceAndHandlesTheFirstFailure()
    {
        ModelHarness h;
        // A third drive puts the failing card in the middle, so the run must go on after a
        // refusal.
        const Volume third = makeVolume("/media/ada/THIRD", "THIRD", "sdd1", "sdd");
        h.list({stick1, card, third});
        h.backend.holdUnmounts = true;
        QList<std::optional<BulkProgress>> progress;
        connect(h.model.get(), &AppModel::bulkChanged, this, [&] { progress << h.model->bulk(); });
        h.model->ejectAll();
        h.model->ejectAll(); // already running: nothing
        QCOMPARE(h.count(UsageEvent::ejectAll), 1);
        // Drives are ejected one after another: the second request is sent only once the first has
        // answered, so each answer below is followed by a settle before the next index is used.
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        h.backend.heldUnmounts[0].answer({UnmountOutcome::ok(), std::nullopt});
        h.settle();
        h.backend.heldUnmounts[1].answer(busyOn(card));
        h.settle();
        h.backend.heldUnmounts[2].answer({UnmountOutcome::ok(), std::nullopt});
        h.settle();
        // The count is of drives dealt with, not of successes: the card's refusal still moves it
        // from 1 to 2. After the last drive the progress is cleared instead of reaching 3 of 3.
        QCOMPARE(progress, (QList<std::optional<BulkProgress>>{BulkProgress{0, 3}, BulkProgress{1, 3},
                                                               BulkProgress{2, 3}, std::nullopt}));
        // Two of three went through, and they share one banner; the refused card gets the page.
        QCOMPARE(h.model->banner()->text, L10n::trn("banner.ejectedMany", 2));
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.model->unknown()->title, QStringLiteral("CARD"));
        QCOMPARE(h.model->unknown()->reason, UnknownState::Reason::busy);
        // Successes within a bulk run are not counted as ejectOK, but the failure that is shown is
        // counted as a refusal.
        QCOMPARE(h.count(UsageEvent::ejectOK), 0);
        QCOMPARE(h.count(UsageEvent::ejectRefused), 1);
    }

    void ejectAllWithoutDrivesDoesNothing()
    {
        ModelHarness h;
        h.model->ejectAll();
        QCOMPARE(h.count(UsageEvent::ejectAll), 0);
        QVERIFY(!h.model->bulk());
        QVERIFY(h.backend.unmountCalls.isEmpty());
    }

    void everyDriveFailingShowsNoBanner()
    {
        ModelHarness h;
        h.list({stick1, card});
        // Each call is refused on its own first volume, so the title below tells which failure was
        // picked.
        h.backend.unmountAnswer = [](const UnmountCall &c) { return busyOn(c.volumes.first()); };
        h.model->ejectAll();
        h.settle();
        QVERIFY(h.model->banner() == std::nullopt);
        QCOMPARE(h.model->unknown()->title, QStringLiteral("ONE"));
        // Both drives refuse, but only the first failure is shown and counted.
        QCOMPARE(h.count(UsageEvent::ejectRefused), 1);
    }

    void successOnTheWelcomePageStaysThere()
    {
        ModelHarness h(true, false);
        h.list({card});
        QCOMPARE(h.model->page(), Page::welcome);
        // Unmounts the one volume instead of ejecting its drive, which is counted as
        // ejectPartition.
        h.model->unmount(card);
        h.settle();
        QCOMPARE(h.model->page(), Page::welcome);
        QCOMPARE(h.model->banner()->kind, Banner::Kind::success);
        QCOMPARE(h.backend.unmountCalls.first().eject, false);
        QCOMPARE(h.count(UsageEvent::ejectPartition), 1);
    }

    void nothingIsCountedWithoutConsent()
    {
        ModelHarness h(false);
        h.list({card});
        // Moves past the consent page by hand, so that an eject can be started while consent is
        // still missing.
        h.model->setPage(Page::drives);
        h.model->eject(h.model->drives().first());
        h.settle();
        // Looks at all counted events instead of a single one, so a count of any kind fails the
        // test.
        QCOMPARE(Usage::counter().snapshot().use.size(), 0);
    }
};

// Runs the tests with a QCoreApplication: there is an event loop for the queued answers, and no
// display is needed.
QTEST_GUILESS_MAIN(TestModelState)
#include "test_model_state.moc"
