// The backup markers of a volume: real entries on the volume count, symlinks never do, whatever
// they point at, and no marker is looked for outside the volume.
#include "volumes/probe.h"
#include "volumes/rawprobe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks probing from two sides: Probe::run against directories built on disk, and decodeProbe and
// encodeProbe against plain text lines. Each _data slot fills a table, and Qt Test runs the slot
// of the matching name once per row with fresh local state. backupMarkers turns a row's setup text
// into real entries and compares the isTimeMachine answer; helperLines decodes a row's bytes and,
// when they are accepted, encodes the result and decodes it again.
class TestProbe : public QObject {
    Q_OBJECT

private slots:
    void helperLines_data();
    void helperLines();
    void backupMarkers_data()
    {
        // Steps are separated by semicolons, each a kind, a space and a path inside the volume.
        // They run left to right, so a link inside timeshift needs the step that makes timeshift
        // first.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("backup");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("backup folder") << "dir Backups.backupdb" << true;
        QTest::newRow("snapshot history file") << "file .com.apple.TimeMachine.SnapshotHistory.plist" << true;
        QTest::newRow("timeshift snapshots") << "dir timeshift;dir timeshift/snapshots" << true;
        QTest::newRow("timeshift without snapshots") << "dir timeshift" << false;
        QTest::newRow("marker as a symlink") << "link Backups.backupdb" << false;
        QTest::newRow("timeshift as a symlink") << "link timeshift" << false;
        QTest::newRow("snapshots as a symlink") << "dir timeshift;link timeshift/snapshots" << false;
    }
    void backupMarkers()
    {
        QFETCH(QString, setup);
        QFETCH(bool, backup);
        QTemporaryDir volume, elsewhere;
        // What a symlink points at: a real marker, outside the volume.
        QVERIFY(QDir(elsewhere.path()).mkpath("snapshots"));
        for (const QString &step : setup.split(';', Qt::SkipEmptyParts)) {
            const QString kind = step.section(' ', 0, 0), name = step.section(' ', 1);
            const QString path = volume.filePath(name);
            // A link whose name ends in snapshots points at the real snapshots directory, any
            // other at its parent. A timeshift link thus leads to a directory that does hold
            // snapshots, so only a check that refuses symlinks gives the expected false.
            if (kind == "dir")
                QVERIFY(QDir().mkpath(path));
            else if (kind == "file")
                QVERIFY(QFile(path).open(QIODevice::WriteOnly));
            else
                QVERIFY(QFile::link(elsewhere.path() + (name.endsWith("snapshots") ? "/snapshots" : ""), path));
        }
        QCOMPARE(Probe::run(QFile::encodeName(volume.path()), std::nullopt, BlockDevices()).isTimeMachine, backup);
    }
};

// The helper's line is read back strictly: anything cut short or garbled is no answer, never
// a half-filled one.
void TestProbe::helperLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("total");
    QTest::newRow("everything") << QByteArray("dev=2049 total=1000 used=400 backup=1\n") << true << qint64(1000);
    // In this column -1 stands for a size that is absent, matching value_or(-1) in the test.
    QTest::newRow("no sizes") << QByteArray("dev=2049 backup=0\n") << true << qint64(-1);
    QTest::newRow("nothing known") << QByteArray("backup=0\n") << true << qint64(-1);
    QTest::newRow("cut short") << QByteArray("dev=2049 total=1000 us") << false << qint64(-1);
    QTest::newRow("empty") << QByteArray() << false << qint64(-1);
    QTest::newRow("total without used") << QByteArray("total=1000 backup=0\n") << false << qint64(-1);
    QTest::newRow("not a number") << QByteArray("dev=x1 backup=0\n") << false << qint64(-1);
    // Twenty nines exceed even an unsigned 64-bit integer, whose largest value is about 1.8e19.
    QTest::newRow("too large") << QByteArray("total=99999999999999999999 used=1 backup=0\n") << false << qint64(-1);
    QTest::newRow("unknown field") << QByteArray("dev=1 owner=root backup=0\n") << false << qint64(-1);
}

void TestProbe::helperLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(qint64, total);
    const auto probe = decodeProbe(line.toStdString());
    QCOMPARE(probe.has_value(), valid);
    if (probe) {
        QCOMPARE(probe->total.value_or(-1), total);
        QCOMPARE(decodeProbe(encodeProbe(*probe)).has_value(), true); // what is written reads back
    }
}

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
