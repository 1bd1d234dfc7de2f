// The eject watcher on the real system bus: another program's unmount through UDisks2 is
// reported once, by kernel name, on the watcher's own thread; so is the unmounter's own.
#include "unmount/ejectwatcher.h"
#include "unmount/unmounter.h"
#include "volumes/volumelister.h"

#include "../../unit/unmount/unmounttesting.h"
#include "loopdisk.h"
#include "testsupport.h"

#include <QThread>
#include <mutex>

namespace {

// Collects what the watcher reports. The callback adds from the watcher's thread while the test
// reads from its own, so both lists are touched only under the lock.
struct Reports {
    std::mutex lock;
    QStringList names;
    QStringList threads;

    void add(const QString &name)
    {
        std::lock_guard guard(lock);
        names.append(name);
        // Must be read inside the callback: only there is the current thread the one that reports.
        threads.append(QThread::currentThread()->objectName());
    }
    QStringList of(const QString &name)
    {
        std::lock_guard guard(lock);
        // Matches substrings, so a report of a partition, loop0p1 for loop0, would show up too and
        // fail the comparison with the single disk name.
        return names.filter(name);
    }
};

} // namespace

class TestEjectWatcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void anotherProgramsUnmountIsReportedOnce()
    {
        QString error;
        auto disk = LoopDisk::create({"Watched"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        QVERIFY2(disk->mount(disk->device(), &error), qPrintable(error));
        // Declared before the watcher, so it is destroyed after it and the callback's reference
        // stays valid.
        Reports reports;
        EjectWatcher watcher([&](const QString &name) { reports.add(name); });
        // The unmount must not start earlier: its signal would pass before anyone listens.
        QTRY_VERIFY(watcher.isWatching());

        QVERIFY2(runCommand("udisksctl", {"unmount", "--no-user-interaction", "-b", disk->device()}, &error), qPrintable(error));
        QTRY_COMPARE(reports.of(disk->name()), QStringList{disk->name()});
        QTest::qWait(1000); // no second report trails behind
        QCOMPARE(reports.of(disk->name()), QStringList{disk->name()});
        // The threads list has no locking accessor, so the test takes the lock itself.
        std::lock_guard guard(reports.lock);
        QCOMPARE(reports.threads.first(), QStringLiteral("vornik.watch"));
    }

    void theUnmountersOwnRequestGoesThroughUDisks()
    {
        QString error;
        auto disk = LoopDisk::create({"Own"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->device(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        Volume volume;
        volume.mountPath = *mountPoint;
        // The disk has no partition table, so the volume's kernel name is that of the disk.
        volume.bsdName = disk->name();
        Reports reports;
        EjectWatcher watcher([&](const QString &name) { reports.add(name); });
        QTRY_VERIFY(watcher.isWatching());

        QCOMPARE(UnmountTesting::await(Unmounter::shared().unmountOne(volume, false, 15.0)), std::optional(UnmountOutcome::ok()));
        QTRY_COMPARE(reports.of(disk->name()), QStringList{disk->name()});
    }
};

QTEST_GUILESS_MAIN(TestEjectWatcher)
#include "test_eject_watcher.moc"
