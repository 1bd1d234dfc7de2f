// The backup markers of a volume: real entries on the volume count, symlinks never do, whatever
// they point at, and no marker is looked for outside the volume.
#include "volumes/probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestProbe : public QObject {
    Q_OBJECT

private slots:
    void backupMarkers_data()
    {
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

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
