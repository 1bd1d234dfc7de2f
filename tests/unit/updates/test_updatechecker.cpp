// The update checker's states, driven by a stub feed and the virtual clock: consent, one check
// at a time, manual against automatic results, the daily limit of the hourly schedule, and one
// real fetch from a server on 127.0.0.1.
#include "localhttpserver.h"
#include "services/consent.h"
#include "services/l10n.h"
#include "services/updatechecker.h"
#include "services/usage.h"
#include "services/prefs.h"
#include "testsupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;
using Outcome = UpdateFeed::CheckOutcome;
// Lets failures_data carry an expected State in a column.
Q_DECLARE_METATYPE(UpdateChecker::State)

namespace {

// The virtual clock begins at this fixed moment, so stamps can be compared exactly instead of
// within a tolerance.
const QDateTime start(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC);

// The outcome of a feed with one newer version: the build number is what the feed compares, the
// short version is what the checker shows and announces.
Outcome offering(const QString &build, const QString &shortVersion)
{
    return UpdateFeed::Result { UpdateFeed::Available { { build, shortVersion } } };
}

// Keeps a stub's check in flight until the test opens it.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Waits for the next opened() signal, so the gate has to be opened after the check has started; an
// earlier signal would be missed. The outcome is taken by value because the coroutine outlives the
// call that made it.
QCoro::Task<Outcome> gated(Gate *gate, Outcome outcome)
{
    co_await qCoro(gate, &Gate::opened);
    co_return outcome;
}

// Finishes without suspending, so a check on this stub can run to its end inside the call that
// started it.
QCoro::Task<Outcome> ready(Outcome outcome)
{
    co_return outcome;
}

} // namespace

// Each test gets a new checker on the shared virtual clock. The stub replaces the network and
// counts its calls in fetches, and onAvailable collects announcements, so a test moves the clock
// or calls check() and then compares state, counts and the stored stamp.
class TestUpdateChecker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void withoutConsentNothingHappens();
    void manualAndAutomaticAvailable();
    void failures_data();
    void failures();
    void oneCheckAtATime();
    void dailyLimit_data();
    void dailyLimit();
    void autoCheckOffStillAllowsManual();
    void destroyedCheckerStopsTheChain();
    void realFetch();
    void versionFromTheBuild();

private:
    void stubWith(Outcome outcome);

    QTemporaryDir config;
    // Declared before the checker, which is built from it, so that the checker is destroyed first.
    VirtualClock clock { start };
    std::unique_ptr<UpdateChecker> checker;
    int fetches = 0;
    QStringList announced;
};

void TestUpdateChecker::initTestCase()
{
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); // before the shared store exists
    qputenv("LANGUAGE", "en");
}

// Brings back a common starting point: empty preferences with defaults, consent given, no sleeping
// schedule, and a feed that offers 2.1.
void TestUpdateChecker::init()
{
    Prefs &prefs = Prefs::shared();
    // Without this wipe a check stamp or a switched-off schedule from an earlier test would change
    // what the next one fetches.
    for (const QString &key : prefs.store().allKeys())
        prefs.remove(key);
    prefs.registerDefaults();
    Consent::give(clock.now());
    checker.reset();
    QCoreApplication::processEvents(); // the previous checker's cancelled chain ends
    // A sleep left over from the old checker could still wake while a later test advances the
    // clock, so none may remain before the new checker is made.
    QCOMPARE(clock.pendingSleeps(), 0);
    checker = std::make_unique<UpdateChecker>(clock);
    checker->onAvailable = [this](const QString &version) { announced.append(version); };
    fetches = 0;
    announced.clear();
    stubWith(offering("210", "2.1"));
}

void TestUpdateChecker::stubWith(Outcome outcome)
{
    // The outcome is copied into the stub, which can be called many times. The counter goes up
    // when a fetch starts, not when it ends.
    checker->stub = [this, outcome] {
        ++fetches;
        return ready(outcome);
    };
}

void TestUpdateChecker::withoutConsentNothingHappens()
{
    // init() has given consent, so it has to be taken back here.
    Consent::withdraw();
    QSignalSpy changes(checker.get(), &UpdateChecker::stateChanged);
    QCoro::waitFor(checker->check(true));
    checker->startAutomatic();
    // Two days cover the first tick and many hourly ones. No state change at all means that the
    // check stops before it even reports "checking".
    clock.advance(48h);
    QCOMPARE(fetches, 0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Idle {}));
    QVERIFY(!Prefs::shared().contains(Prefs::lastUpdateCheckKey));
}

void TestUpdateChecker::manualAndAutomaticAvailable()
{
    QSignalSpy changes(checker.get(), &UpdateChecker::stateChanged);
    QCoro::waitFor(checker->check(true));
    QCOMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Available { "2.1" }));
    QCOMPARE(changes.count(), 2); // checking, then available
    QVERIFY(announced.isEmpty()); // a manual check never announces
    QCOMPARE(Prefs::shared().lastUpdateCheck(), std::optional(clock.now()));
    QCOMPARE(Usage::counter().snapshot().use.value("update.check"), 1);

    // The manual check has just stamped the time; with that stamp in place the daily limit would
    // hold back the automatic check.
    Prefs::shared().remove(Prefs::lastUpdateCheckKey);
    checker->startAutomatic();
    // The first automatic check comes 20 seconds after the start: nothing new at 19, the second
    // fetch one second later.
    clock.advance(19s);
    QCOMPARE(fetches, 1);
    clock.advance(1s);
    QCOMPARE(fetches, 2);
    QCOMPARE(announced, QStringList { "2.1" });
    QCOMPARE(checker->status(), UpdateChecker::Status::available);
    QCOMPARE(checker->detail(), QString("2.1"));
    QCOMPARE(Usage::counter().snapshot().use.value("update.check"), 2);
}

// A failed manual check shows a message, while the same failure in an automatic check goes back to
// idle. Being up to date is a result and not a failure, so an automatic check shows it too.
void TestUpdateChecker::failures_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<UpdateChecker::State>("expected");
    const auto failed = [](const char *key) { return UpdateChecker::State(UpdateChecker::Failed { L10n::tr(key) }); };
    const auto idle = UpdateChecker::State(UpdateChecker::Idle {});
    QTest::newRow("offline, manual") << Outcome(UpdateFeed::FeedError::offline) << true << failed("update.offline");
    QTest::newRow("offline, automatic") << Outcome(UpdateFeed::FeedError::offline) << false << idle;
    QTest::newRow("bad response, manual")
        << Outcome(UpdateFeed::FeedError::badResponse) << true << failed("update.failed");
    QTest::newRow("not allowed, manual") << Outcome(UpdateFeed::FeedError::notAllowed) << true
                                         << failed("update.failed");
    QTest::newRow("not allowed, automatic") << Outcome(UpdateFeed::FeedError::notAllowed) << false << idle;
    QTest::newRow("up to date, automatic") << Outcome(UpdateFeed::Result { UpdateFeed::UpToDate {} }) << false
                                           << UpdateChecker::State(UpdateChecker::UpToDate {});
}

void TestUpdateChecker::failures()
{
    QFETCH(Outcome, outcome);
    QFETCH(bool, manual);
    QFETCH(UpdateChecker::State, expected);
    // Three days old, so it differs clearly from the clock's time. A failure has to leave this
    // stamp alone, or it would use up the day's check; a success replaces it.
    const QDateTime earlier = start.addDays(-3);
    Prefs::shared().setValue(Prefs::lastUpdateCheckKey, earlier);
    stubWith(outcome);
    QCoro::waitFor(checker->check(manual));
    QCOMPARE(checker->state(), expected);
    QVERIFY(announced.isEmpty());
    const bool succeeded = std::holds_alternative<UpdateFeed::Result>(outcome);
    QCOMPARE(Prefs::shared().lastUpdateCheck(), std::optional(succeeded ? clock.now() : earlier));
    // If both texts were equal, the rows above could not tell an offline failure from the others.
    QVERIFY(L10n::tr("update.offline") != L10n::tr("update.failed"));
}

void TestUpdateChecker::oneCheckAtATime()
{
    Gate gate;
    checker->stub = [this, &gate] {
        ++fetches;
        return gated(&gate, offering("300", "3.0"));
    };
    // Started without waiting, because this check stays suspended until the gate opens; waiting
    // for it here would hang the test.
    QCoro::connect(checker->check(true), this, [] {});
    QCOMPARE(checker->status(), UpdateChecker::Status::checking);
    QCoro::waitFor(checker->check(true)); // returns at once
    QCOMPARE(fetches, 1);
    QCOMPARE(checker->status(), UpdateChecker::Status::checking);
    emit gate.opened();
    // The resumed check may need turns of the event loop, so the state is polled.
    QTRY_COMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Available { "3.0" }));
    // The second call, made while the first was in flight, is not counted as a use either.
    QCOMPARE(Usage::counter().snapshot().use.value("update.check"), 1);
}

void TestUpdateChecker::dailyLimit_data()
{
    QTest::addColumn<qint64>("lastCheckAgo"); // seconds before the first tick
    QTest::addColumn<int>("fetchesAtFirstTick");
    QTest::addColumn<int>("fetchesAnHourLater");
    // The counts are running totals. At the first tick the stamp is 23 hours old and the check is
    // skipped; an hour later it is exactly 24 hours old, which is enough.
    QTest::newRow("23 h, then 24 h") << qint64(23 * 3600) << 0 << 1;
    // Here -1 stands for no stamp at all, not for an age. The first tick fetches and stamps, so an
    // hour later the total is still 1.
    QTest::newRow("never checked") << qint64(-1) << 1 << 1;
    QTest::newRow("just checked") << qint64(0) << 0 << 0;
    // The stamp lies an hour ahead at the first tick and is exactly zero old at the second, and
    // both are skipped.
    QTest::newRow("clock an hour behind") << qint64(-3600) << 0 << 0;
    // A stamp this far ahead does not hold the check back; otherwise a clock once set wrong would
    // stop checks for days. The fetch then writes a current stamp.
    QTest::newRow("stamp days in the future") << qint64(-3 * 86400) << 1 << 1;
}

void TestUpdateChecker::dailyLimit()
{
    QFETCH(qint64, lastCheckAgo);
    QFETCH(int, fetchesAtFirstTick);
    QFETCH(int, fetchesAnHourLater);
    // Ages are counted from the first tick, 20 seconds after the start, so that "24 h" is met to
    // the second.
    const QDateTime firstTick = clock.now().addSecs(20);
    if (lastCheckAgo != -1)
        Prefs::shared().setValue(Prefs::lastUpdateCheckKey, firstTick.addSecs(-lastCheckAgo));
    checker->startAutomatic();
    clock.advance(20s);
    QCOMPARE(fetches, fetchesAtFirstTick);
    clock.advance(1h);
    QCOMPARE(fetches, fetchesAnHourLater);
}

void TestUpdateChecker::autoCheckOffStillAllowsManual()
{
    Prefs::shared().setValue(Prefs::autoCheckUpdates, false);
    checker->startAutomatic();
    clock.advance(72h);
    QCOMPARE(fetches, 0);
    checker->checkManually();
    // There is no wait between the call and this line: the stub's task finishes without
    // suspending.
    QCOMPARE(fetches, 1);
    QCOMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Available { "2.1" }));
}

void TestUpdateChecker::destroyedCheckerStopsTheChain()
{
    checker->startAutomatic();
    // The schedule is one sleeping coroutine; destroying the checker has to cancel it rather than
    // leave it to wake up on a dead object.
    QCOMPARE(clock.pendingSleeps(), 1);
    checker.reset();
    QTRY_COMPARE(clock.pendingSleeps(), 0); // the cancellation arrives through the event loop
    clock.advance(48h);
    QCOMPARE(fetches, 0);
}

void TestUpdateChecker::realFetch()
{
    LocalHttpServer server;
    QVERIFY(server.listen());
    QFile feed(TestSupport::fixture("appcasts/MonitorControl.xml"));
    QVERIFY(feed.open(QIODevice::ReadOnly));
    server.serve("/vornik/appcast.xml", { 200, feed.readAll(), {}, false });
    // Without a stub the checker fetches from feedUrl.
    checker->stub = nullptr;
    checker->feedUrl = server.url("/vornik/appcast.xml");
    checker->startAutomatic();
    clock.advance(20s);
    // The schedule runs on the virtual clock but the download is real, so the answer needs
    // polling. The fixture lists its newest version last, which means that 4.2.0 also proves the
    // choice among items.
    QTRY_COMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Available { "4.2.0" }));
    QCOMPARE(announced, QStringList { "4.2.0" });
    QCOMPARE(server.received().size(), 1);

    // The server has no route for this path and answers 404. The check is manual, so the failure
    // becomes visible, and the stamp written moments ago does not hold it back.
    checker->feedUrl = server.url("/missing.xml");
    QCoro::waitFor(checker->check(true));
    QCOMPARE(checker->state(), UpdateChecker::State(UpdateChecker::Failed { L10n::tr("update.failed") }));
}

void TestUpdateChecker::versionFromTheBuild()
{
    // A build that sets nothing still reports a version and a build number the feed can compare.
    QCOMPARE(UpdateChecker::versionOr(QString()), "1.0");
    QCOMPARE(UpdateChecker::buildOr(QString()), "1");
    QCOMPARE(UpdateChecker::versionOr("2.4.1"), "2.4.1");
    QCOMPARE(UpdateChecker::buildOr("57"), "57");
    QVERIFY(!UpdateChecker::currentVersion().isEmpty());
    QVERIFY(!UpdateChecker::currentBuild().isEmpty());
}

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "test_updatechecker.moc"
