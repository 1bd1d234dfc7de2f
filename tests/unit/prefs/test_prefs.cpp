// Preferences: registered defaults, values that survive a new store, forgiving typed reads, a
// damaged file kept aside, and the web links.
#include "services/links.h"
#include "services/prefs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks Prefs against real INI files in a temporary directory that init() replaces for each test,
// and the web addresses in Links apart from that. Tests of stored values write through one store
// and read through nextLaunch(), which syncs, copies the file and opens a second store on the
// copy, so values pass through their text form. Tests of junk and damage write the file by hand
// before the store is opened, because the constructor is what reads it and sets a broken one
// aside.
class TestPrefs : public QObject {
    Q_OBJECT

private slots:
    void init();
    void freshInstallDefaults();
    void storedValuesSurviveNewStore();
    void lastUpdateCheck_data();
    void lastUpdateCheck();
    void typedReadsTolerateJunk_data();
    void typedReadsTolerateJunk();
    void damagedFileIsKeptAside();
    void links();

private:
    QString file() const { return dir->filePath("vornik/vornik.conf"); }
    // A new store over a copy of the file, as the next launch would read it: within one process
    // Qt would otherwise hand back its parsed cache of the original.
    std::unique_ptr<Prefs> nextLaunch(Prefs &current);

    std::unique_ptr<QTemporaryDir> dir;
    int launches = 0;
};

void TestPrefs::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(dir->filePath("vornik")));
}

std::unique_ptr<Prefs> TestPrefs::nextLaunch(Prefs &current)
{
    // Has to come before the copy: values still held in memory would be missing from the file.
    current.sync();
    // A new number for each copy, because QFile::copy() refuses to overwrite an existing file.
    const QString copy = dir->filePath(QStringLiteral("vornik/launch%1.conf").arg(++launches));
    // No file at all is fine, since a store that was given no value need not have written one; the
    // next store then starts empty. Only a failed copy gives null, which callers must check before
    // use.
    if (QFile::exists(file()) && !QFile::copy(file(), copy))
        return nullptr;
    auto next = std::make_unique<Prefs>(copy);
    next->registerDefaults();
    return next;
}

void TestPrefs::freshInstallDefaults()
{
    Prefs prefs(file());
    prefs.registerDefaults();
    QCOMPARE(prefs.boolValue(Prefs::watchFinderEjects), true);
    QCOMPARE(prefs.boolValue(Prefs::autoCheckUpdates), true);
    QCOMPARE(prefs.boolValue(Prefs::seenWelcome), false);
    QCOMPARE(prefs.lastUpdateCheck(), std::nullopt);
    // The read above gave true although nothing is stored: a default answers reads but does not
    // count as a value.
    QVERIFY(!prefs.contains(Prefs::watchFinderEjects));
    // An unrelated value forces the file to be written; without it there might be nothing to open
    // and search.
    prefs.setValue("other", 1);
    prefs.sync();
    QFile written(file());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY2(!written.readAll().contains("watchFinderEjects"), "defaults are never written");
}

void TestPrefs::storedValuesSurviveNewStore()
{
    Prefs prefs(file());
    prefs.registerDefaults();
    const QDateTime checked(QDate(2026, 3, 7), QTime(8, 15, 30));
    prefs.setValue(Prefs::watchFinderEjects, false);
    prefs.setValue(Prefs::seenWelcome, true);
    prefs.setValue("consent.version", 1);
    prefs.setValue(Prefs::lastUpdateCheckKey, checked);

    auto next = nextLaunch(prefs);
    QVERIFY(next);
    QCOMPARE(next->boolValue(Prefs::watchFinderEjects), false); // registering again does not override
    QCOMPARE(next->boolValue(Prefs::autoCheckUpdates), true);
    QCOMPARE(next->boolValue(Prefs::seenWelcome), true);
    QCOMPARE(next->intValue("consent.version"), 1); // the INI file gives it back as text
    QCOMPARE(next->lastUpdateCheck(), std::optional(checked));
    // A healthy file must not be reported as damaged, or it would be set aside at each start.
    QCOMPARE(next->loadProblem(), std::nullopt);
}

void TestPrefs::lastUpdateCheck_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("present");
    // An invalid variant stands for "store nothing", see the check in the test.
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("a date") << QVariant(QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC)) << true;
    // Only a stored date with a time counts. Text is refused even when it spells a proper date,
    // and so are the number and the plain date below.
    QTest::newRow("text") << QVariant("2025-12-31T23:00:00Z") << false;
    QTest::newRow("number") << QVariant(1735686000) << false;
    // The variant itself is valid, so this one does get stored, yet the invalid date inside must
    // read as no check at all.
    QTest::newRow("invalid date") << QVariant(QDateTime()) << false;
    QTest::newRow("a plain date without time") << QVariant(QDate(2025, 12, 31)) << false;
}

void TestPrefs::lastUpdateCheck()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, present);
    Prefs prefs(file());
    if (stored.isValid())
        prefs.setValue(Prefs::lastUpdateCheckKey, stored);
    auto next = nextLaunch(prefs);
    QVERIFY(next);
    QCOMPARE(next->lastUpdateCheck().has_value(), present);
    if (present)
        QCOMPARE(*next->lastUpdateCheck(), stored.toDateTime());
}

void TestPrefs::typedReadsTolerateJunk_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<qint64>("version");
    QTest::newRow("written by us") << QByteArray("watchFinderEjects=false\nconsent.version=1") << false << qint64(1);
    // Spaces around a number are tolerated, so " 2 " gives 2, and 0 reads as false.
    QTest::newRow("numbers for booleans") << QByteArray("watchFinderEjects=0\nconsent.version= 2 ") << false
                                          << qint64(2);
    QTest::newRow("junk keeps the defaults") << QByteArray("watchFinderEjects=banana\nconsent.version=yes") << true
                                             << qint64(0);
    // Qt splits an unquoted value at its commas into a list. That is neither a boolean nor a
    // number, so the default true and the fallback 0 apply.
    QTest::newRow("lists") << QByteArray("watchFinderEjects=a, b\nconsent.version=1, 2") << true << qint64(0);
    // Not cut down to 1: a fraction is no whole number and gives 0. The line leaves
    // watchFinderEjects out, so its default shows.
    QTest::newRow("fraction") << QByteArray("consent.version=1.5") << true << qint64(0);
}

void TestPrefs::typedReadsTolerateJunk()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, watch);
    QFETCH(qint64, version);
    QFile out(file());
    QVERIFY(out.open(QIODevice::WriteOnly));
    // General is the section in which Qt keeps keys that have no group.
    out.write("[General]\n" + line + "\n");
    out.close();
    Prefs prefs(file());
    prefs.registerDefaults();
    QCOMPARE(prefs.boolValue(Prefs::watchFinderEjects), watch);
    QCOMPARE(prefs.intValue("consent.version"), version);
}

void TestPrefs::damagedFileIsKeptAside()
{
    static const char bytes[] = "[General\nwatchFinderEjects=false\n\xff\xfe\x00junk\nusage.counts=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x9)\n"
                                "keep=me\n[[[\n=\n";
    // The length is given because the constructor would otherwise stop at the inner zero byte; the
    // 1 taken off is the literal's own terminator.
    const QByteArray damaged(bytes, sizeof bytes - 1); // the zero byte inside belongs to the damage
    QFile out(file());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(damaged);
    out.close();

    Prefs prefs(file());
    prefs.registerDefaults();
    QVERIFY(prefs.loadProblem());
    // The message has to name the copy, so that the user can find the old settings.
    QVERIFY(prefs.loadProblem()->contains(file() + ".broken"));
    QFile kept(file() + ".broken");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), damaged);

    // The store keeps working on what it could read.
    prefs.setValue(Prefs::seenWelcome, true);
    auto next = nextLaunch(prefs);
    QVERIFY(next);
    QCOMPARE(next->boolValue(Prefs::seenWelcome), true);

    // A second damaged start does not overwrite the first copy.
    QVERIFY(out.open(QIODevice::WriteOnly));
    // An unclosed section header is enough to count as damage.
    out.write("[x\n");
    out.close();
    Prefs again(file());
    QVERIFY(again.loadProblem());
    QVERIFY(QFile::exists(file() + ".broken-1"));
    // The first copy was read to its end above, so without going back the comparison would see no
    // bytes.
    QVERIFY(kept.seek(0));
    QCOMPARE(kept.readAll(), damaged);
}

void TestPrefs::links()
{
    for (const QUrl &url : {Links::appPage(), Links::privacy(), Links::download()}) {
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), "https");
        QVERIFY(!url.host().isEmpty());
    }
    QCOMPARE(Links::appPage().path(), "/vornik/");
    QCOMPARE(Links::privacy().path(), "/vornik/privacy.html");
    // There is no separate download address: both lead to the same page.
    QCOMPARE(Links::download(), Links::appPage());
    QCOMPARE(Links::privacy().host(), Links::appPage().host());
}

QTEST_GUILESS_MAIN(TestPrefs)
#include "test_prefs.moc"
