// Usage events and the counter over an INI store: counts, the 40-day window, values of the wrong
// type, consuming a delivered snapshot, and what survives a reopened file.
#include "stats/usagecounter.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

// Checks UsageCounter against a real INI file: what recording, consuming and resetting leave under
// usage.counts and usage.days, and how damaged values there are read. Each test gets its own
// temporary directory and QSettings, and builds its counters over that store. Results are checked
// from two sides, through the counter's snapshot and through the raw stored values. Where the file
// format itself matters, the store is flushed and copied, and a second counter reads the copy.
// Moments are passed in from a fixed day, so the expected days don't depend on the real clock.
class TestUsageCounter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rawValues_data();
    void rawValues();
    void fromRawValueIsExact_data();
    void fromRawValueIsExact();
    void dayKey_data();
    void dayKey();
    void recordTwice();
    void fortyFirstDayDropsOldest();
    void wronglyTypedValuesReadAsEmpty_data();
    void wronglyTypedValuesReadAsEmpty();
    void stringsThatAreNoDayAreDropped_data();
    void stringsThatAreNoDayAreDropped();
    void consume_data();
    void consume();
    void consumeKeepsToday();
    void resetEmptiesEverything();
    void survivesReopenedFile_data();
    void survivesReopenedFile();
    void concurrentRecordsAreAllCounted();

private:
    // A fresh QSettings over a copy of the file: the same process would otherwise reuse the
    // parsed, correctly typed values and never read what the INI file really says.
    std::unique_ptr<QSettings> reopened();

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QSettings> store;
    // Gives each copy a name of its own, as QFile::copy doesn't overwrite an existing file.
    int copies = 0;
};

namespace {

const QDateTime today(QDate(2026, 3, 7), QTime(12, 0));

} // namespace

void TestUsageCounter::init()
{
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<QSettings>(dir->filePath("vornik.conf"), QSettings::IniFormat);
}

void TestUsageCounter::cleanup()
{
    // The store goes first, since its destructor may still write pending changes into the
    // directory.
    store.reset();
    dir.reset();
}

// The copy holds only what has reached the disk, hence the sync() first. Returns null when the
// copy fails, so callers check the pointer before using it.
std::unique_ptr<QSettings> TestUsageCounter::reopened()
{
    store->sync();
    const QString copy = dir->filePath(QStringLiteral("copy%1.conf").arg(++copies));
    if (!QFile::copy(store->fileName(), copy))
        return nullptr;
    return std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

void TestUsageCounter::rawValues_data()
{
    QTest::addColumn<UsageEvent>("event");
    QTest::addColumn<QString>("raw");
    // Listed in the order of UsageEvents::allCases, because the rows below pair the two by index.
    // A new event needs its stored name at the same position here.
    const char *names[] = {"app.open",      "eject.drive",   "eject.partition",    "eject.all",     "eject.ok",
                           "eject.refused", "eject.force",   "holders.shown",      "holders.quit",  "holders.force_quit",
                           "unknown.shown", "unknown.retry", "file.check",         "finder.blocked", "update.check"};
    // Leaves before the loop if the lengths differ; a longer allCases would otherwise read past
    // the end of names.
    QCOMPARE(std::size(names), UsageEvents::allCases.size());
    for (size_t i = 0; i < UsageEvents::allCases.size(); ++i)
        QTest::newRow(names[i]) << UsageEvents::allCases[i] << QString::fromLatin1(names[i]);
}

void TestUsageCounter::rawValues()
{
    QFETCH(UsageEvent, event);
    QFETCH(QString, raw);
    QCOMPARE(UsageEvents::rawValue(event), raw);
    QCOMPARE(UsageEvents::fromRawValue(raw), std::optional(event));
}

void TestUsageCounter::fromRawValueIsExact_data()
{
    QTest::addColumn<QString>("raw");
    QTest::newRow("capital") << "App.open";
    QTest::newRow("camel instead of underscore") << "holders.forceQuit";
    QTest::newRow("trailing space") << "eject.ok ";
    QTest::newRow("empty") << "";
    QTest::newRow("case name, not raw value") << "ejectOK";
}

void TestUsageCounter::fromRawValueIsExact()
{
    QFETCH(QString, raw);
    QCOMPARE(UsageEvents::fromRawValue(raw), std::nullopt);
}

void TestUsageCounter::dayKey_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("expected");
    QTest::newRow("noon") << today << "2026-03-07";
    QTest::newRow("last second") << QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59)) << "2026-03-07";
    QTest::newRow("padded month and day") << QDateTime(QDate(2026, 1, 2), QTime(0, 0)) << "2026-01-02";
    QTest::newRow("four-digit year") << QDateTime(QDate(999, 12, 31), QTime(8, 0)) << "0999-12-31";
    const QDateTime utc(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC);
    // The expected day is worked out in the machine's own time zone, so the row holds everywhere.
    // At thirteen hours ahead of UTC, noon UTC is already 01:00 on 8 March.
    QTest::newRow("UTC moment in local time") << utc << utc.toLocalTime().date().toString(Qt::ISODate);
}

void TestUsageCounter::dayKey()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, expected);
    QCOMPARE(UsageCounter::day(moment), expected);
}

void TestUsageCounter::recordTwice()
{
    UsageCounter counter(*store);
    counter.record(UsageEvent::holderForceQuit, today);
    counter.record(UsageEvent::holderForceQuit, today.addSecs(60));
    const QVariantMap expected{{"holders.force_quit", qint64(2)}};
    QCOMPARE(store->value("usage.counts").toMap(), expected);
    QCOMPARE(store->value("usage.days").toStringList(), QStringList{"2026-03-07"});
    QCOMPARE(counter.snapshot(), (UsageCounter::Snapshot{{{"holders.force_quit", 2}}, {"2026-03-07"}}));
}

// Records on 41 consecutive days, 26 January to 7 March. The window holds 40, so 26 January goes
// and 27 January, 39 days before today, becomes the first. Only the day list is limited: the count
// keeps all 41 events.
void TestUsageCounter::fortyFirstDayDropsOldest()
{
    UsageCounter counter(*store);
    // Recorded newest first, so the store has to sort rather than append.
    for (int i = 40; i >= 0; --i)
        counter.record(UsageEvent::open, today.addDays(-i));
    const QStringList days = store->value("usage.days").toStringList();
    QCOMPARE(days.size(), 40);
    QCOMPARE(days.first(), UsageCounter::day(today.addDays(-39)));
    QCOMPARE(days.last(), UsageCounter::day(today));
    QVERIFY(std::is_sorted(days.cbegin(), days.cend()));
    QCOMPARE(counter.snapshot().use.value("app.open"), 41);
}

void TestUsageCounter::wronglyTypedValuesReadAsEmpty_data()
{
    QTest::addColumn<QVariant>("counts");
    QTest::addColumn<QVariant>("days");
    // One bad entry voids the whole map: app.open with 3 is expected to disappear along with the
    // text count. The days of this row are a proper string list and stay.
    QTest::newRow("string count") << QVariant(QVariantMap{{"eject.ok", "5"}, {"app.open", 3}})
                                  << QVariant(QStringList{"2026-01-01", "2026-01-02"});
    QTest::newRow("double count") << QVariant(QVariantMap{{"eject.ok", 1.5}}) << QVariant(QVariantList{42});
    QTest::newRow("counts not a map") << QVariant(QStringLiteral("eject.ok=4")) << QVariant(7);
    QTest::newRow("days a plain string") << QVariant(QVariantList{1, 2}) << QVariant(QStringLiteral("2026-01-01"));
    QTest::newRow("nested list in days") << QVariant(QVariantMap{{"eject.ok", true}})
                                         << QVariant(QVariantList{QVariant(QVariantList{"2026-01-01"})});
}

void TestUsageCounter::wronglyTypedValuesReadAsEmpty()
{
    QFETCH(QVariant, counts);
    QFETCH(QVariant, days);
    store->setValue("usage.counts", counts);
    store->setValue("usage.days", days);
    UsageCounter counter(*store);
    if (days.metaType().id() != QMetaType::QStringList) // a real string list is a valid value
        QCOMPARE(counter.snapshot().days, QSet<QString>{});
    QCOMPARE(counter.snapshot().use, (QMap<QString, qint64>{}));

    // Recording over damaged values starts afresh: the count becomes 1, not the old value plus
    // one. The day check uses contains because the first row keeps its two January days beside
    // today.
    counter.record(UsageEvent::ejectOK, today);
    QCOMPARE(store->value("usage.counts").toMap(), (QVariantMap{{"eject.ok", qint64(1)}}));
    QVERIFY(store->value("usage.days").toStringList().contains("2026-03-07"));
}

void TestUsageCounter::stringsThatAreNoDayAreDropped_data()
{
    // Forty junk strings would sort after every real day and, before, pushed today out of the list.
    QStringList junk{"2026-02-30", "2026-3-05", "+2026-03-01", "2026-03-01 ", "03/01/2026", "", "day"};
    // These forty alone would fill the window, so filtering has to come before the cut to 40 days.
    for (int i = 0; i < 40; ++i)
        junk << QStringLiteral("x%1").arg(i);
    QTest::addColumn<QVariant>("days");
    QTest::newRow("string list") << QVariant(junk + QStringList{"2026-03-01", "2026-03-02"});
    // The real days come first here and last in the row above, so their position can't decide
    // whether they are kept.
    QVariantList items{"2026-03-01", "2026-03-02"};
    for (const QString &text : junk)
        items << text;
    QTest::newRow("variant list") << QVariant(items);
}

void TestUsageCounter::stringsThatAreNoDayAreDropped()
{
    QFETCH(QVariant, days);
    store->setValue("usage.days", days);
    UsageCounter counter(*store);
    QCOMPARE(counter.snapshot().days, (QSet<QString>{"2026-03-01", "2026-03-02"}));

    counter.record(UsageEvent::open, today);
    const std::unique_ptr<QSettings> file = reopened();
    QVERIFY(file);
    QCOMPARE(UsageCounter(*file).snapshot().days, (QSet<QString>{"2026-03-01", "2026-03-02", "2026-03-07"}));
}

// An empty left means the key must be gone, not stored as zero. 5 stored and 3 sent leave 2; 3 and
// 3 leave no key; 2 and 9 would be -7 and also leave no key. The last row puts the sent count at
// the top of the qint64 range.
void TestUsageCounter::consume_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<std::optional<qint64>>("left");
    QTest::newRow("recorded after the snapshot survives") << qint64(5) << qint64(3) << std::optional<qint64>(2);
    QTest::newRow("all sent") << qint64(3) << qint64(3) << std::optional<qint64>();
    QTest::newRow("sent more than stored") << qint64(2) << qint64(9) << std::optional<qint64>();
    QTest::newRow("huge sent count") << qint64(2) << std::numeric_limits<qint64>::max() << std::optional<qint64>();
}

void TestUsageCounter::consume()
{
    QFETCH(qint64, stored);
    QFETCH(qint64, sent);
    QFETCH(std::optional<qint64>, left);
    UsageCounter counter(*store);
    for (qint64 i = 0; i < stored; ++i)
        counter.record(UsageEvent::ejectDrive, today);
    counter.record(UsageEvent::open, today);
    // The snapshot also names an event the store has never seen; subtracting it must not create a
    // negative entry.
    counter.consume({{{"eject.drive", sent}, {"never.stored", 4}}, {}}, today);
    const QVariantMap counts = store->value("usage.counts").toMap();
    QCOMPARE(counts.contains("eject.drive"), left.has_value());
    if (left)
        QCOMPARE(counts.value("eject.drive").toLongLong(), *left);
    QCOMPARE(counts.value("app.open").toLongLong(), 1); // not sent, untouched
    QVERIFY(!counts.contains("never.stored"));
}

// The snapshot names yesterday and today, yet only yesterday goes: the day passed as the current
// one is spared. The day before yesterday stays because the snapshot doesn't name it.
void TestUsageCounter::consumeKeepsToday()
{
    UsageCounter counter(*store);
    counter.record(UsageEvent::open, today.addDays(-2));
    counter.record(UsageEvent::open, today.addDays(-1));
    counter.record(UsageEvent::open, today);
    const QString yesterday = UsageCounter::day(today.addDays(-1));
    counter.consume({{}, {yesterday, UsageCounter::day(today)}}, today);
    QCOMPARE(store->value("usage.days").toStringList(),
             (QStringList{UsageCounter::day(today.addDays(-2)), UsageCounter::day(today)}));
}

void TestUsageCounter::resetEmptiesEverything()
{
    UsageCounter counter(*store);
    counter.record(UsageEvent::retry, today);
    counter.reset();
    QCOMPARE(counter.snapshot(), UsageCounter::Snapshot{});
    // An empty snapshot could also come from empty or unreadable values, so the keys themselves
    // are checked.
    QVERIFY(!store->contains("usage.counts"));
    QVERIFY(!store->contains("usage.days"));
}

void TestUsageCounter::survivesReopenedFile_data()
{
    QTest::addColumn<int>("dayCount");
    QTest::newRow("no day after consume") << 0;
    QTest::newRow("one day") << 1; // the INI format flattens a one-element string list
    QTest::newRow("three days") << 3;
}

void TestUsageCounter::survivesReopenedFile()
{
    QFETCH(int, dayCount);
    UsageCounter counter(*store);
    for (int i = 0; i < std::max(dayCount, 1); ++i)
        counter.record(UsageEvent::fileCheck, today.addDays(-i));
    // Five days later 7 March is no longer today, so consume may drop it. Only the day is passed,
    // so the file.check count of 1 stays and the copy must show a count without any day.
    if (dayCount == 0)
        counter.consume({{}, counter.snapshot().days}, today.addDays(5));
    const UsageCounter::Snapshot before = counter.snapshot();
    QCOMPARE(before.days.size(), dayCount);

    const auto other = reopened();
    QVERIFY(other);
    QCOMPARE(UsageCounter(*other).snapshot(), before);
}

// Four threads with 200 records each share one counter, one event and one day, so they all compete
// for the same count. A lost update would leave fewer than 800.
void TestUsageCounter::concurrentRecordsAreAllCounted()
{
    UsageCounter counter(*store);
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads.append(QThread::create([&counter] {
            for (int i = 0; i < 200; ++i)
                counter.record(UsageEvent::ejectAll, today);
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(30000));
        // Only after wait() has succeeded, since destroying a running QThread aborts the program.
        delete thread;
    }
    QCOMPARE(counter.snapshot().use.value("eject.all"), 800);
}

QTEST_GUILESS_MAIN(TestUsageCounter)
#include "test_usage_counter.moc"
