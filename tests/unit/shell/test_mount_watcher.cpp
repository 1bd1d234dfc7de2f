// Mounts and unmounts reach the watcher as one change each, within a moment, through the
// kernel's POLLPRI on /proc/self/mountinfo. Needs root for the mounts.
#include "mountwatcher.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

class TestMountWatcher : public QObject {
    Q_OBJECT

private slots:
    // Mounts elsewhere on the machine (tests running beside this one) would count as changes:
    // this test watches a mount table of its own, which sees only its own mounts.
    void initTestCase()
    {
        if (geteuid() == 0)
            QVERIFY(unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    }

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
