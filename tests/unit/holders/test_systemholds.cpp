// What the system holds, read from a small machine tree: a disk with an unlocked LUKS partition,
// a RAID member, an active swap partition and a mounted partition that has another file system
// mounted inside it, disk images attached from files on it, and a swap file on it. Stacked devices cannot be made on
// these machines (no device-mapper or md in their kernel), so sysfs is a fixture here.
#include "holders/procparsers.h"
#include "holders/systemholds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

// One line per hold, for comparing whole lists.
QStringList described(const QList<SystemHold> &holds)
{
    QStringList seen;
    for (const SystemHold &h : holds) {
        QString line = SystemHolds::kindName(h.kind) + ' ' + h.path;
        if (h.kind != SystemHold::Kind::nestedMount && !h.device.isEmpty())
            line += ' ' + h.device;
        if (!h.container.isEmpty())
            line += " on " + h.container;
        seen << line;
    }
    return seen;
}

} // namespace

class TestSystemHolds : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SystemRoots roots;
    QString proc;

    // sdb: sdb1 carries an open LUKS mapping (dm-0), sdb2 an md array, sdb3 the mounted volume
    // (mounted a second time at /mnt/again), sdb4 is swapped on.
    void makeMachine()
    {
        const QString sys = dir.filePath("sys");
        const QString disk = sys + "/devices/pci0000:00/usb1/1-1/block/sdb";
        QDir().mkpath(sys + "/class/block");
        QDir().mkpath(sys + "/dev/block");
        QDir().mkpath(disk);
        QFile::link(disk, sys + "/class/block/sdb");
        QFile::link(disk, sys + "/dev/block/8:16");
        int minor = 17;
        for (const char *part : {"sdb1", "sdb2", "sdb3", "sdb4"}) {
            write(disk + "/" + part + "/partition", "1\n");
            QDir().mkpath(disk + "/" + part + "/holders");
            QFile::link(disk + "/" + part, sys + "/class/block/" + part);
            QFile::link(disk + "/" + part, sys + "/dev/block/8:" + QString::number(minor++));
        }
        const QString dm = sys + "/devices/virtual/block/dm-0";
        write(dm + "/dm/name", "luks-0b1e\n");
        write(dm + "/dm/uuid", "CRYPT-LUKS2-0b1e-luks-0b1e\n");
        QFile::link(dm, sys + "/class/block/dm-0");
        QFile::link(dm, disk + "/sdb1/holders/dm-0");
        const QString md = sys + "/devices/virtual/block/md127";
        QDir().mkpath(md + "/md");
        QFile::link(md, sys + "/class/block/md127");
        QFile::link(md, disk + "/sdb2/holders/md127");
        // A disk image attached from a file on the volume; the fixture has no device to ask, so
        // its path tells.
        write(sys + "/block/loop4/loop/backing_file", "/media/ada/Stick/vm disk.img\n");
        write(sys + "/block/loop5/loop/backing_file", "/media/ada/Stick2/other.img\n");
        // Attached through the volume's second mount point: the same device in the mount table.
        write(sys + "/block/loop6/loop/backing_file", "/mnt/again/second.img\n");

        write(dir.filePath("dev/sdb3"), {});
        roots.sys = sys;
        roots.dev = dir.filePath("dev");
        roots.mountInfo = dir.filePath("mountinfo");
        write(roots.mountInfo, "40 27 8:19 / /media/ada/Stick rw - ext4 /dev/sdb3 rw\n"
                               "41 40 0:50 / /media/ada/Stick/inner rw - tmpfs nested rw\n"
                               "42 27 8:21 / /media/ada/Stick2 rw - ext4 /dev/sdc1 rw\n"
                               "43 27 8:19 / /mnt/again rw - ext4 /dev/sdb3 rw\n");
        proc = dir.filePath("proc");
        write(proc + "/swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                               "/media/ada/Stick/swap\\040file              file\t\t16380\t\t0\t\t-2\n"
                               "/dev/sda2                               partition\t2097148\t\t0\t\t-3\n"
                               "/dev/sdb4                               partition\t1048572\t\t0\t\t-5\n"
                               "/media/ada/Stick2/swap                  file\t\t16380\t\t0\t\t-4\n");
    }

private slots:
    void initTestCase() { makeMachine(); }

    void findsWhatHoldsTheVolumeAndNothingElse_data()
    {
        QTest::addColumn<bool>("wholeDisk");
        QTest::addColumn<QStringList>("found");
        const QStringList onTheVolume{"nestedMount /media/ada/Stick/inner", "diskImage /media/ada/Stick/vm disk.img loop4",
                                      "diskImage /mnt/again/second.img loop6", "swapFile /media/ada/Stick/swap file"};
        QTest::newRow("an unmount: the volume alone") << false << onTheVolume;
        QTest::newRow("an eject: what is built on, or swaps on, the disk's other partitions too")
            << true
            << onTheVolume + QStringList{"encryptedMapping /dev/mapper/luks-0b1e dm-0 on sdb1", "stackedDevice /dev/md127 md127 on sdb2",
                                         "swapPartition /dev/sdb4 sdb4"};
    }

    void findsWhatHoldsTheVolumeAndNothingElse()
    {
        QFETCH(bool, wholeDisk);
        QFETCH(QStringList, found);
        const auto target = SystemHolds::targetAt("/media/ada/Stick", wholeDisk, roots);
        QVERIFY(target);
        QCOMPARE(target->device, QStringLiteral("sdb3"));
        QCOMPARE(described(SystemHolds::find(*target, roots, proc)), found);
    }

    // An eject refused at the disk after its volumes were unmounted: no mount names the volume's
    // device any more, yet what holds the disk's other partitions is what keeps it.
    void aDiskRefusalWithNothingMountedStillFindsTheDisksHolds_data()
    {
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("wholeDisk");
        QTest::addColumn<QStringList>("found");
        const QStringList byPath{"diskImage /media/ada/Stick/vm disk.img loop4", "swapFile /media/ada/Stick/swap file"};
        const QStringList ofTheDisk{"encryptedMapping /dev/mapper/luks-0b1e dm-0 on sdb1", "stackedDevice /dev/md127 md127 on sdb2",
                                    "swapPartition /dev/sdb4 sdb4"};
        QTest::newRow("the volume's device number") << 19u << QString() << true << byPath + ofTheDisk;
        QTest::newRow("the volume's device name") << 0u << QStringLiteral("sdb3") << true << byPath + ofTheDisk;
        QTest::newRow("the disk itself") << 0u << QStringLiteral("sdb") << true << byPath + ofTheDisk;
        QTest::newRow("a volume's refusal leaves its disk's other partitions out") << 19u << QString() << false << byPath;
        QTest::newRow("a device unknown to sysfs") << 99u << QString() << true << byPath;
    }

    void aDiskRefusalWithNothingMountedStillFindsTheDisksHolds()
    {
        QFETCH(quint32, minor);
        QFETCH(QString, device);
        QFETCH(bool, wholeDisk);
        QFETCH(QStringList, found);
        SystemRoots unmounted = roots;
        unmounted.mountInfo = dir.filePath("mountinfo-after-unmount");
        write(unmounted.mountInfo, "42 27 8:21 / /media/ada/Stick2 rw - ext4 /dev/sdc1 rw\n");
        QVERIFY(!SystemHolds::targetAt("/media/ada/Stick", wholeDisk, unmounted));
        const SystemHoldTarget target{"/media/ada/Stick", minor ? 8u : 0u, minor, wholeDisk, device};
        QCOMPARE(described(SystemHolds::find(target, unmounted, proc)), found);
    }

    // Another mount namespace that still has the volume mounted: found by asking every process,
    // or from the namespaces a scan has just noted, alike; a namespace the scan did not see is not.
    void otherNamespacesFromAWalkOrAScan()
    {
        QTemporaryDir nsDir;
        const QString nsProc = nsDir.filePath("proc");
        QDir().mkpath(nsProc + "/self/ns");
        QDir().mkpath(nsProc + "/300/ns");
        QDir().mkpath(nsProc + "/301/ns");
        QVERIFY(QFile::link("mnt:[4026531840]", nsProc + "/self/ns/mnt"));
        QVERIFY(QFile::link("mnt:[4026531840]", nsProc + "/301/ns/mnt"));
        QVERIFY(QFile::link("mnt:[4026532901]", nsProc + "/300/ns/mnt"));
        write(nsProc + "/300/mountinfo", "1 0 8:19 / /mnt/kept rw - ext4 /dev/sdb3 rw\n");
        write(nsProc + "/300/comm", "sleep\n");
        // Its start time goes with the pid: the page's Quit leaves a process that took the pid since alone.
        write(nsProc + "/300/stat", "300 (sleep) S 1 300 300 0 -1 4194560 97 0 0 0 0 0 0 0 20 0 1 0 8842 5554176 130 18446744073709551615\n");
        const SystemHoldTarget target{"/media/ada/Stick", 8, 19, false};
        const auto namespaceHolds = [&](const std::optional<QList<std::pair<quint64, qint32>>> &known) {
            QList<SystemHold> holds = SystemHolds::find(target, roots, nsProc, known);
            holds.removeIf([](const SystemHold &h) { return h.kind != SystemHold::Kind::otherNamespace; });
            return holds;
        };
        const QList<SystemHold> expected{{SystemHold::Kind::otherNamespace, "sleep", {}, {}, 300, {}, 8842}};
        QCOMPARE(namespaceHolds(std::nullopt), expected);
        QCOMPARE(namespaceHolds(QList<std::pair<quint64, qint32>>{{4026531840, 301}, {4026532901, 300}}), expected);
        QCOMPARE(namespaceHolds(QList<std::pair<quint64, qint32>>{{4026531840, 301}}), QList<SystemHold>());
        QCOMPARE(ProcParsers::namespaceInode("mnt:[4026532901]"), std::optional<quint64>(4026532901));
        for (const char *junk : {"mnt:[]", "mnt:[12", "[5]", "mnt:[1x]", ""})
            QCOMPARE(ProcParsers::namespaceInode(junk), std::nullopt);
    }

    void unreadableOrMissingSourcesGiveNothing()
    {
        SystemRoots nothing;
        nothing.sys = dir.filePath("no-sys");
        nothing.dev = dir.filePath("no-dev");
        nothing.mountInfo = dir.filePath("no-mountinfo");
        QVERIFY(!SystemHolds::targetAt("/media/ada/Stick", true, nothing));
        const SystemHoldTarget target{"/media/ada/Stick", 8, 19, true};
        QVERIFY(SystemHolds::find(target, nothing, dir.filePath("no-proc")).isEmpty());
    }

    void swapsAndPrefixes()
    {
        const QByteArray swaps = "Filename Type Size Used Priority\n/a\\040b file 1 0 -2\n\nnot a path\n/c\tfile\n"
                                 "/dev/dm-1\tpartition\t8 0 -3\n/d\n";
        QCOMPARE(SystemHolds::swapFiles(swaps), (QList<QByteArray>{"/a b", "/c"}));
        QCOMPARE(SystemHolds::swapAreas(swaps), (QList<SystemHolds::SwapArea>{{"/a b", false}, {"/c", false}, {"/dev/dm-1", true}}));
        QVERIFY(SystemHolds::isBeneath("/media/a/x", "/media/a"));
        QVERIFY(!SystemHolds::isBeneath("/media/ab/x", "/media/a"));
        QVERIFY(!SystemHolds::isBeneath("/media/a", "/media/a"));
        QVERIFY(SystemHolds::isBeneath("/x", "/"));
    }
};

QTEST_GUILESS_MAIN(TestSystemHolds)
#include "test_systemholds.moc"
