// Other programs' blocked unmounts: the look after 2.5 s, the once-in-15-s rule per volume, the
// model's own operations left out, against a fake backend and virtual time.
#include "modelharness.h"

using namespace std::chrono_literals;

namespace {

const Volume stick1 = makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit");
const Volume stick2 = makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit");
const Volume card = makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc");

} // namespace

class TestModelWatch : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // The stick and the card listed and still mounted, the stick held by an editor and a player.
    static void setUp(ModelHarness &h)
    {
        Prefs::shared().setValue(Prefs::watchFinderEjects, true);
        h.list({stick1, stick2, card});
        h.backend.mounted = {"/", stick1.mountPath, stick2.mountPath, card.mountPath};
        h.backend.holdersAnswer = [](const HoldTarget &) {
            return QList<HolderGroup>{makeGroup("editor", {10}), makeGroup("player", {11}), makeGroup("shell", {12})};
        };
    }

    // Lets an attempt's 2.5 s pass and its off-thread look at the mount table come back.
    static void look(ModelHarness &h, std::chrono::milliseconds by = 2500ms)
    {
        h.clock.advance(by);
        ModelHarness::drain();
    }

private slots:
    void initTestCase() { ModelHarness::isolatePreferences(config); }

    void aBlockedEjectIsReportedOnceIn15Seconds()
    {
        ModelHarness h;
        setUp(h);
        h.model->externalUnmountAttempt("sdb2");
        look(h, 2499ms);
        QVERIFY(h.notices.isEmpty());
        look(h, 1ms);
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices[0].body, L10n::tr("notify.blocked", "TWO", "editor, player"));
        QCOMPARE(h.notices[0].userInfo, (QMap<QString, QString>{{"mount", stick2.mountPath}}));
        QCOMPARE(h.backend.scans, (QList<HoldTarget>{VolumeTarget{stick2.mountPath, stick2.deviceID}}));
        QCOMPARE(h.count(UsageEvent::finderBlocked), 1);

        look(h, 7500ms); // 10 s after the first
        h.model->externalUnmountAttempt("sdb2");
        look(h);
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.backend.scans.size(), 1);

        look(h, 7500ms); // 20 s after the first
        h.model->externalUnmountAttempt("sdb2");
        look(h);
        QCOMPARE(h.notices.size(), 2);
        QCOMPARE(h.count(UsageEvent::finderBlocked), 2);

        // Nothing on the pages changes.
        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(!h.model->banner() && !h.model->hold() && !h.model->unknown());
    }

    void theIntervalCountsFromTheFirstLookEvenWhileItsScanRuns()
    {
        ModelHarness h;
        setUp(h);
        h.backend.holdScans = true;
        h.model->externalUnmountAttempt("sdc1");
        look(h);
        QCOMPARE(h.backend.heldScans.size(), 1);
        h.model->externalUnmountAttempt("sdc1");
        look(h);
        QCOMPARE(h.backend.heldScans.size(), 1);
        h.backend.heldScans[0].answer({makeGroup("kworker", {2}, SystemRole::kernel)});
        h.settle();
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices[0].body, L10n::tr("notify.blockedUnknown", "CARD"));
        QCOMPARE(h.notices[0].userInfo.value("mount"), card.mountPath);
    }

    void aWholeDiskNamesItsFirstListedPartition()
    {
        ModelHarness h;
        setUp(h);
        h.model->externalUnmountAttempt("sdb");
        look(h);
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices[0].userInfo.value("mount"), stick1.mountPath);
        QCOMPARE(h.notices[0].body, L10n::tr("notify.blocked", "ONE", "editor, player"));
    }

    void ignoredAttempts_data()
    {
        QTest::addColumn<QString>("bsd");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("stillMounted");
        QTest::newRow("not a listed disk") << "sdz1" << true << true << true;
        QTest::newRow("watching off") << "sdb1" << true << false << true;
        QTest::newRow("no consent") << "sdb1" << false << true << true;
        QTest::newRow("the unmount went through") << "sdb1" << true << true << false;
    }

    void ignoredAttempts()
    {
        QFETCH(QString, bsd);
        QFETCH(bool, consent);
        QFETCH(bool, watch);
        QFETCH(bool, stillMounted);
        ModelHarness h;
        setUp(h);
        Prefs::shared().setValue(Prefs::watchFinderEjects, watch);
        if (!consent)
            Consent::withdraw();
        if (!stillMounted)
            h.backend.mounted.remove(stick1.mountPath);
        h.model->externalUnmountAttempt(bsd);
        look(h, 5s);
        QVERIFY(h.notices.isEmpty());
        QVERIFY(h.backend.scans.isEmpty());
        Prefs::shared().setValue(Prefs::watchFinderEjects, true);
        Consent::give(h.clock.now());
    }

    void theModelsOwnEjectIsNeverReported()
    {
        ModelHarness h;
        setUp(h);
        h.model->isPopoverShown = [] { return false; };
        // Announced just before the model's own request (and its names) are in place …
        h.model->externalUnmountAttempt("sdb1");
        h.clock.advance(1s);
        h.backend.holdUnmounts = true;
        h.model->eject(h.model->drives().first());
        // … while it runs …
        h.model->externalUnmountAttempt("sdb2");
        h.model->externalUnmountAttempt("sdb");
        look(h, 10s);
        // … and right after its refusal, before the names are released.
        h.backend.heldUnmounts.first().answer({UnmountOutcome::busy(), stick1});
        h.settle();
        h.model->externalUnmountAttempt("sdb1");
        look(h, 2500ms);
        QCOMPARE(h.count(UsageEvent::finderBlocked), 0);
        // Only the holders-page notification of the model's own refusal was posted.
        QCOMPARE(h.notices.size(), 1);
        QCOMPARE(h.notices[0].body, L10n::tr("notify.blocked", "Ultra Fit", "editor, player"));

        // Once the names are gone, another program's attempt counts again.
        look(h, 1s);
        h.model->externalUnmountAttempt("sdb1");
        look(h);
        QCOMPARE(h.count(UsageEvent::finderBlocked), 1);
    }
};

QTEST_GUILESS_MAIN(TestModelWatch)
#include "test_model_watch.moc"
