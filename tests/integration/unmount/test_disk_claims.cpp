// A disk the kernel still claims although nothing of it is mounted any more: a partition of it is
// active swap. The kernel's own eject, the unmounter's eject after unmounting the disk's volume
// (on the kernel path and with UDisks2 as the service) and vornikctl eject must refuse it as
// busy, and the system's holds must name the swap partition; once the swap is off the disk ejects.
#include "holders/systemholds.h"
#include "model/realbackend.h"
#include "unmount/kerneldisks.h"
#include "unmount/unmounter.h"
#include "volumes/deviceid.h"
#include "volumes/mountinfo.h"

#include "../../unit/unmount/unmounttesting.h"
#include "loopdisk.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/mount.h>

using UnmountTesting::await;

namespace {

bool loopAttached(const QString &name)
{
    return QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
}

// Set when a detach was only deferred until the last user lets go: the kernel's "ok" to a loop
// detach of a disk that is still in use.
bool detachDeferred(const QString &name)
{
    QFile autoclear(QStringLiteral("/sys/block/%1/loop/autoclear").arg(name));
    return autoclear.open(QIODevice::ReadOnly) && autoclear.readAll().trimmed() == "1";
}

bool swapActive(const QString &device)
{
    QFile swaps(QStringLiteral("/proc/swaps"));
    return swaps.open(QIODevice::ReadOnly) && swaps.readAll().contains(QFile::encodeName(device) + ' ');
}

std::optional<MountEntry> mountAt(const QString &path)
{
    const QList<MountEntry> mounts = MountInfo::read(SystemRoots().mountInfo);
    if (const MountEntry *top = MountInfo::topmostAt(mounts, QFile::encodeName(path)))
        return *top;
    return std::nullopt;
}

QList<SystemHold> swapPartitions(const SystemHoldTarget &target)
{
    QList<SystemHold> holds = SystemHolds::find(target);
    holds.removeIf([](const SystemHold &h) { return h.kind != SystemHold::Kind::swapPartition; });
    return holds;
}

} // namespace

class TestDiskClaims : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void anActiveSwapPartitionKeepsItsDisk()
    {
        QString error;
        auto disk = LoopDisk::create({"Data", "Swap"}, true, 64, &error);
        QVERIFY2(disk, qPrintable(error));
        const QString swap = disk->volumes().at(1);
        QVERIFY2(runCommand("mkswap", {swap}, &error), qPrintable(error));
        QVERIFY2(runCommand("swapon", {swap}, &error), qPrintable(error));
        QTemporaryDir mountPoint;
        // Before the disk goes: its loop device cannot be detached while swapped on or mounted.
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            if (swapActive(swap))
                runCommand("swapoff", {swap}, &ignored);
            if (mountAt(mountPoint.path()))
                ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
        });
        const QString swapName = swap.mid(5);
        const QList<SystemHold> expected{{SystemHold::Kind::swapPartition, swap, swapName, {}, std::nullopt}};

        // The kernel's eject, with nothing of the disk mounted.
        KernelDisks kernel{SystemRoots{}};
        QCOMPARE(await(kernel.eject(disk->name())), std::optional(ServiceAnswer{UnmountOutcome::busy()}));
        QVERIFY(loopAttached(disk->name()));
        QVERIFY(!detachDeferred(disk->name()));
        QCOMPARE(swapPartitions(SystemHoldTarget{{}, 0, 0, true, disk->name()}), expected);

        // The command line's, which says why.
        const auto ejected = TestSupport::run(QStringLiteral(VORNIKCTL), {QStringLiteral("eject"), disk->name()});
        QVERIFY2(ejected.exitCode == 2, ejected.out + ejected.err);
        QVERIFY2(ejected.err.contains("swap partition " + swap.toUtf8() + " is in use"), ejected.err.constData());
        QVERIFY(loopAttached(disk->name()));
        QVERIFY(!detachDeferred(disk->name()));

        // The unmounter's: the volume unmounts, then the disk is refused and stays.
        const QString data = disk->volumes().at(0);
        QVERIFY2(runCommand("mount", {data, mountPoint.path()}, &error), qPrintable(error));
        const auto entry = mountAt(mountPoint.path());
        QVERIFY(entry);
        Volume volume;
        volume.mountPath = mountPoint.path();
        volume.name = QStringLiteral("Data");
        volume.bsdName = data.mid(5);
        volume.physicalDisk = disk->name();
        volume.deviceID = DeviceID::fromMajorMinor(entry->major, entry->minor);
        Unmounter kernelOnly(std::make_unique<KernelDisks>(SystemRoots{}), std::make_unique<KernelDisks>(SystemRoots{}));
        QCOMPARE(await(kernelOnly.unmount({volume}, false, true, 15.0)),
                 std::optional(UnmountResult{UnmountOutcome::busy(), volume}));
        QVERIFY(!mountAt(mountPoint.path()));
        QVERIFY(loopAttached(disk->name()));
        QVERIFY(!detachDeferred(disk->name()));
        // Asked about the volume that refused, unmounted by now, as the tray asks: the swap of its
        // disk's other partition is named; asked about that volume alone, it is not.
        const SystemHoldTarget refused{QFile::encodeName(volume.mountPath), entry->major, entry->minor, true};
        QCOMPARE(swapPartitions(refused), expected);
        QCOMPARE(swapPartitions(SystemHoldTarget{refused.mountPath, entry->major, entry->minor, false}), QList<SystemHold>());
        // The tray's own look after the refusal.
        RealBackend backend;
        QFuture<HolderScan> scan = backend.holders(VolumeTarget{volume.mountPath, volume.deviceID, true, volume.mountPathBytes});
        scan.waitForFinished();
        QVERIFY(scan.result().systemHolds.contains(expected.first()));

        // UDisks2 as the service: refused before it is asked.
        QCOMPARE(await(Unmounter::shared().ejectDisk(disk->name(), 15.0)), std::optional(UnmountOutcome::busy()));
        QVERIFY(loopAttached(disk->name()));
        QVERIFY(!detachDeferred(disk->name()));

        // Swap off: nothing holds the disk any more.
        QVERIFY2(runCommand("swapoff", {swap}, &error), qPrintable(error));
        QCOMPARE(swapPartitions(SystemHoldTarget{{}, 0, 0, true, disk->name()}), QList<SystemHold>());
        QCOMPARE(await(kernel.eject(disk->name())), std::optional(ServiceAnswer{UnmountOutcome::ok()}));
        QTRY_VERIFY(!loopAttached(disk->name()));
    }

    // What is stacked on a partition (an open LUKS mapping) is the disk service's to close before
    // its eject, and its claim on the partition makes the whole disk answer busy too: for the
    // unmounter that disk is not refused, for the kernel's own eject it is. sysfs is a fixture
    // (no device-mapper in this kernel); the disk's node is a real device the kernel claims.
    void aStackedPartitionIsLeftToTheDiskService_data()
    {
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<bool>("stackedCounts");
        QTest::addColumn<QString>("claimed");
        QTest::newRow("nothing stacked: the disk itself") << false << false << QStringLiteral("sdb");
        QTest::newRow("nothing stacked, the kernel's eject") << false << true << QStringLiteral("sdb");
        QTest::newRow("stacked: the service closes it first") << true << false << QString();
        QTest::newRow("stacked, the kernel's eject: in use") << true << true << QStringLiteral("sdb1");
    }

    void aStackedPartitionIsLeftToTheDiskService()
    {
        QFETCH(bool, stacked);
        QFETCH(bool, stackedCounts);
        QFETCH(QString, claimed);
        QString error;
        auto disk = LoopDisk::create({"Claimed"}, false, 16, &error);
        QVERIFY2(disk, qPrintable(error));
        QVERIFY2(runCommand("mkswap", {disk->device()}, &error), qPrintable(error));
        QVERIFY2(runCommand("swapon", {disk->device()}, &error), qPrintable(error));
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            runCommand("swapoff", {disk->device()}, &ignored);
        });
        QTemporaryDir dir;
        SystemRoots roots;
        roots.sys = dir.filePath("sys");
        roots.dev = dir.filePath("dev");
        const QString sdb = roots.sys + "/devices/usb1/block/sdb";
        QVERIFY(QDir().mkpath(sdb + "/sdb1/holders"));
        QVERIFY(QDir().mkpath(roots.sys + "/class/block"));
        QVERIFY(QDir().mkpath(roots.dev));
        QFile partition(sdb + "/sdb1/partition");
        QVERIFY(partition.open(QIODevice::WriteOnly));
        partition.write("1\n");
        partition.close();
        QVERIFY(QFile::link(sdb, roots.sys + "/class/block/sdb"));
        QVERIFY(QFile::link(sdb + "/sdb1", roots.sys + "/class/block/sdb1"));
        if (stacked)
            QVERIFY(QFile::link(roots.sys + "/devices/virtual/block/dm-0", sdb + "/sdb1/holders/dm-0"));
        QVERIFY(QFile::link(disk->device(), roots.dev + "/sdb"));
        QCOMPARE(KernelDisks::claimedDevice(roots, "sdb", stackedCounts).value_or(QString()), claimed);
    }
};

QTEST_GUILESS_MAIN(TestDiskClaims)
#include "test_disk_claims.moc"
