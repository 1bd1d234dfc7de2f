// Mounts and unmounts reach the watcher as one change each, within a moment, through the
// kernel's POLLPRI on /proc/self/mountinfo. Needs root for the mounts.
#include "mountwatcher.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

class TestMountWatcher : public QObject {
    Q_OBJECT

private slots:
    void mountAndUnmountAreSeen()
    {
        if (geteuid() != 0)
            QSKIP("mounting needs root");
        MountWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy changes(&watcher, &MountWatcher::changed);
        QTemporaryDir dir;
        QVERIFY(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "vornik-test", dir.path()}) == 0);
        QTRY_COMPARE(changes.size(), 1);
        QVERIFY(QProcess::execute("umount", {dir.path()}) == 0);
        QTRY_COMPARE(changes.size(), 2);
        QTest::qWait(2 * MountWatcher::coalesceMs);
        QCOMPARE(changes.size(), 2); // nothing else happened
    }

    void aBurstOfMountsIsOneChange()
    {
        if (geteuid() != 0)
            QSKIP("mounting needs root");
        MountWatcher watcher;
        QSignalSpy changes(&watcher, &MountWatcher::changed);
        QTemporaryDir a, b, c;
        for (const QTemporaryDir *d : {&a, &b, &c})
            QVERIFY(QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "vornik-test", d->path()}) == 0);
        QTRY_COMPARE(changes.size(), 1);
        for (const QTemporaryDir *d : {&a, &b, &c})
            QVERIFY(QProcess::execute("umount", {d->path()}) == 0);
        QTRY_COMPARE(changes.size(), 2);
    }

    void anUnreadableTableIsReportedNotWatched()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot watch /nonexistent/mountinfo"));
        MountWatcher watcher(QStringLiteral("/nonexistent/mountinfo"));
        QVERIFY(!watcher.isWatching());
    }
};

QTEST_MAIN(TestMountWatcher)
#include "test_mount_watcher.moc"
