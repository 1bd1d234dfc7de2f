// The consent record in the application's preferences: giving, withdrawing (which erases the
// statistics), the date rules, the change broadcast, and recording only with consent.
#include "services/consent.h"
#include "services/usage.h"
#include "services/prefs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Drives the consent functions and checks their effect on the application's shared preferences.
// The shared store lives as long as the process, so its location is moved into a temporary
// directory before first use and each test starts by emptying it. An empty store means no consent,
// so a test that needs consent gives it itself. Some tests go through Consent and Usage and look
// at the keys left behind; another writes raw keys and looks at what Consent reads from them.
class TestConsent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storeIsUnderTheConfigDirectory();
    void withdrawErasesStatistics();
    void date_data();
    void date();
    void giveTwiceKeepsLaterDate();
    void recordingNeedsConsent();
    void changedArrivesOnTheReceiversThread();

private:
    QTemporaryDir config;
};

void TestConsent::initTestCase()
{
    QVERIFY(config.isValid());
    // Before the shared store exists: it reads the location once, at creation.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
}

// Qt Test runs this before each test function and each data row, so a level or date written by one
// row can't reach the next.
void TestConsent::init()
{
    Prefs &prefs = Prefs::shared();
    for (const QString &key : prefs.store().allKeys())
        prefs.remove(key);
}

void TestConsent::storeIsUnderTheConfigDirectory()
{
    QCOMPARE(Prefs::shared().store().fileName(), config.filePath("vornik/vornik.conf"));
}

void TestConsent::withdrawErasesStatistics()
{
    Prefs &prefs = Prefs::shared();
    Consent::give(QDateTime::currentDateTime());
    Usage::record(UsageEvent::ejectDrive);
    prefs.setValue(Consent::lastSentKey, QDateTime::currentDateTime());
    prefs.setValue(Prefs::watchFinderEjects, false);
    // Without this check, the absence of the key further down would also pass if the event had
    // never been recorded.
    QVERIFY(prefs.contains("usage.counts"));

    QSignalSpy changed(&Consent::instance(), &Consent::changed);
    Consent::withdraw();
    // One broadcast for the whole withdrawal, though several keys go.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Consent::date(), std::nullopt);
    QCOMPARE(Consent::level(), 0);
    for (const char *key : {"consent.version", "consent.date", "usage.counts", "usage.days", "beacon.lastSent"})
        QVERIFY2(!prefs.contains(key), key);
    QVERIFY(prefs.contains(Prefs::watchFinderEjects)); // other preferences are left alone
}

// An invalid QVariant() stands for a key that is not written at all. A date counts only beside a
// level of 1 or more and when stored as a date and time: level 0, an unreadable level or a date
// kept as text all give no consent date.
void TestConsent::date_data()
{
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<bool>("present");
    const QVariant moment = QDateTime(QDate(2026, 3, 7), QTime(9, 30));
    QTest::newRow("level 1 with date") << QVariant(1) << moment << true;
    QTest::newRow("level 1 as text, as the INI file returns it") << QVariant("1") << moment << true;
    QTest::newRow("later level") << QVariant(2) << moment << true;
    QTest::newRow("level 1 without date") << QVariant(1) << QVariant() << false;
    QTest::newRow("level 0 with date") << QVariant(0) << moment << false;
    QTest::newRow("no level with date") << QVariant() << moment << false;
    QTest::newRow("garbage level") << QVariant("yes") << moment << false;
    QTest::newRow("date stored as text") << QVariant(1) << QVariant("2026-03-07") << false;
}

void TestConsent::date()
{
    QFETCH(QVariant, version);
    QFETCH(QVariant, date);
    QFETCH(bool, present);
    Prefs &prefs = Prefs::shared();
    if (version.isValid())
        prefs.setValue(Consent::versionKey, version);
    if (date.isValid())
        prefs.setValue(Consent::dateKey, date);
    QCOMPARE(Consent::date().has_value(), present);
    if (present)
        QCOMPARE(*Consent::date(), date.toDateTime());
}

void TestConsent::giveTwiceKeepsLaterDate()
{
    QSignalSpy changed(&Consent::instance(), &Consent::changed);
    const QDateTime first(QDate(2026, 1, 1), QTime(10, 0));
    Consent::give(first);
    Consent::give(first.addDays(3));
    // The second call broadcasts too, although the level stays 1; the date moves from 1 to 4
    // January.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(Consent::level(), 1);
    QCOMPARE(Consent::date(), std::optional(first.addDays(3)));
}

void TestConsent::recordingNeedsConsent()
{
    Usage::record(UsageEvent::open);
    QCOMPARE(Usage::counter().snapshot(), UsageCounter::Snapshot{});
    Consent::give(QDateTime::currentDateTime());
    Usage::record(UsageEvent::open);
    QCOMPARE(Usage::counter().snapshot().use.value("app.open"), 1);
    QCOMPARE(Usage::counter().snapshot().days, QSet<QString>{UsageCounter::day(QDateTime::currentDateTime())});
}

void TestConsent::changedArrivesOnTheReceiversThread()
{
    QObject receiver;
    QThread *seenOn = nullptr;
    int calls = 0;
    // The receiver as context object ties the lambda to this thread: a signal emitted on the
    // worker is queued here. Without it the lambda would run on the emitting thread.
    connect(&Consent::instance(), &Consent::changed, &receiver, [&] {
        seenOn = QThread::currentThread();
        ++calls;
    });
    std::unique_ptr<QThread> worker(QThread::create([] { Consent::withdraw(); }));
    worker->start();
    // wait() blocks without running the event loop, so a queued call is delivered only by the
    // polling of QTRY_COMPARE below.
    QVERIFY(worker->wait(10000));
    QTRY_COMPARE(calls, 1);
    QCOMPARE(seenOn, QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestConsent)
#include "test_consent.moc"
