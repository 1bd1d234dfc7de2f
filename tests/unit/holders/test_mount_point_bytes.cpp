// Mount points whose names are not UTF-8: "/media/ada/a\xff" and "/media/ada/a\xfe" read the same
// as text (both "a\uFFFD"), so the mount table, the system's holds and what is unmounted are
// matched by the kernel's bytes, or the wrong one is unmounted.
#include "holders/holdtarget.h"
#include "holders/systemholds.h"
#include "volumes/mountinfo.h"
#include "volumes/volume.h"
#include "volumes/volumelister.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestMountPointBytes : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SystemRoots roots;

private slots:
    void initTestCase()
    {
        roots.mountInfo = dir.filePath("mountinfo");
        roots.sys = dir.filePath("no-sys");
        QFile table(roots.mountInfo);
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("40 27 8:17 / /media/ada/a\xff rw - vfat /dev/sdb1 rw\n"
                    "41 40 0:50 / /media/ada/a\xff/in rw - tmpfs one rw\n"
                    "42 27 8:33 / /media/ada/a\xfe rw - vfat /dev/sdc1 rw\n"
                    "43 42 0:51 / /media/ada/a\xfe/in rw - tmpfs two rw\n");
    }

    void matchedByBytes_data()
    {
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<QString>("nestedSource");
        QTest::newRow("\\xff, listed first") << QByteArray("/media/ada/a\xff") << 17u << QStringLiteral("one");
        QTest::newRow("\\xfe, listed last") << QByteArray("/media/ada/a\xfe") << 33u << QStringLiteral("two");
    }

    void matchedByBytes()
    {
        QFETCH(QByteArray, mountPoint);
        QFETCH(quint32, minor);
        QFETCH(QString, nestedSource);
        QVERIFY(VolumeLister::isMountPoint(mountPoint, roots));
        const auto target = SystemHolds::targetAt(mountPoint, false, roots);
        QVERIFY(target);
        QCOMPARE(target->mountPath, mountPoint);
        QCOMPARE(target->minor, minor);
        // The mount inside it, with the bytes that unmount exactly that one.
        const QList<SystemHold> holds = SystemHolds::find(*target, roots, dir.filePath("no-proc"));
        QCOMPARE(holds.size(), 1);
        QCOMPARE(holds.first().kind, SystemHold::Kind::nestedMount);
        QCOMPARE(holds.first().device, nestedSource);
        QCOMPARE(holds.first().systemPath, mountPoint + "/in");
        const QList<MountEntry> mounts = MountInfo::read(roots.mountInfo);
        QCOMPARE(MountInfo::topmostAt(mounts, holds.first().systemPath)->source, nestedSource);
        // A volume or target that carries its bytes addresses them, not its text's.
        Volume volume;
        volume.mountPath = QString::fromUtf8(mountPoint);
        volume.mountPathBytes = mountPoint;
        QCOMPARE(volume.systemPath(), mountPoint);
        QCOMPARE((VolumeTarget{volume.mountPath, 0, false, volume.mountPathBytes}.systemPath()), mountPoint);
    }

    // The text both names decode to matches neither mount: nothing is better than the wrong one.
    void theirCommonTextMatchesNeither()
    {
        const QByteArray lossy = QString::fromUtf8("/media/ada/a\xff").toUtf8();
        QVERIFY(!VolumeLister::isMountPoint(lossy, roots));
        QVERIFY(!SystemHolds::targetAt(lossy, false, roots));
    }
};

QTEST_GUILESS_MAIN(TestMountPointBytes)
#include "test_mount_point_bytes.moc"
