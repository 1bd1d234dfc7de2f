// Which loop devices are the user's disk images: one attached from a file on a stick is, wherever
// the stick is mounted (/run/media on Fedora, Arch and openSUSE); the system's own images (snaps,
// live media, system extensions) are not.
#include "volumes/blockdevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each row writes a small imitation of the kernel's sysfs tree into a temporary folder and asks
// BlockDevices about loop7 there, so no real loop device or root rights are needed.
class TestDiskImages : public QObject {
    Q_OBJECT

private slots:
    void tellsUserImagesFromSystemOnes_data()
    {
        QTest::addColumn<QByteArray>("backingFile");
        QTest::addColumn<bool>("usersImage");
        QTest::newRow("home") << QByteArray("/home/ada/vm.img") << true;
        QTest::newRow("stick under /media") << QByteArray("/media/ada/Stick/disk.iso") << true;
        QTest::newRow("stick under /run/media") << QByteArray("/run/media/ada/Stick/disk.iso") << true;
        // The kernel adds " (deleted)" to the path once the backing file is unlinked; the image
        // stays the user's as long as it is attached.
        QTest::newRow("deleted on a stick") << QByteArray("/run/media/ada/Stick/old.img (deleted)") << true;
        QTest::newRow("share in the user's runtime folder")
            << QByteArray("/run/user/1000/gvfs/smb-share:server=nas,share=isos/debian.iso") << true;
        QTest::newRow("document portal") << QByteArray("/run/user/1000/doc/3f2a/fedora.iso") << true;
        QTest::newRow("mnt") << QByteArray("/mnt/usb/image.img") << true;
        QTest::newRow("snap") << QByteArray("/var/lib/snapd/snaps/core22_1380.snap") << false;
        QTest::newRow("snap mount") << QByteArray("/snap/core22/current/x.img") << false;
        QTest::newRow("Fedora live medium") << QByteArray("/run/initramfs/live/LiveOS/squashfs.img") << false;
        QTest::newRow("Arch live medium") << QByteArray("/run/archiso/bootmnt/arch/x86_64/airootfs.sfs") << false;
        QTest::newRow("Debian live medium") << QByteArray("/run/live/medium/live/filesystem.squashfs") << false;
        QTest::newRow("system extension") << QByteArray("/run/extensions/debug.raw") << false;
        // Only whole path components count: /run/mediaserver begins with the letters of /run/media
        // but is a different folder.
        QTest::newRow("a folder named like media") << QByteArray("/run/mediaserver/x.img") << false;
        QTest::newRow("runtime folder itself") << QByteArray("/run/user/") << false;
        // Beneath /run/user the next component must be a numeric user id: 1000 passes in the rows
        // above, "ada" does not.
        QTest::newRow("not a user's number") << QByteArray("/run/user/ada/x.img") << false;
        QTest::newRow("flatpak") << QByteArray("/var/lib/flatpak/x.img") << false;
        QTest::newRow("usr") << QByteArray("/usr/share/images/x.img") << false;
        // With the newline added below, the file holds nothing but a line end, which must read as
        // no backing file.
        QTest::newRow("detached") << QByteArray("") << false;
    }

    void tellsUserImagesFromSystemOnes()
    {
        QFETCH(QByteArray, backingFile);
        QFETCH(bool, usersImage);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The path mirrors /sys/class/block/loop7/loop/backing_file, with the temporary folder
        // standing in for /sys through roots.sys.
        const QString loop = dir.filePath(QStringLiteral("class/block/loop7/loop"));
        QVERIFY(QDir().mkpath(loop));
        QFile file(loop + QStringLiteral("/backing_file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sysfs ends the value with a newline, so the reader has to strip it before judging the
        // path.
        file.write(backingFile + '\n');
        // Closing flushes the buffered bytes; without it BlockDevices could open the file and find
        // it still empty.
        file.close();
        SystemRoots roots;
        roots.sys = dir.path();
        QCOMPARE(BlockDevices(roots).isUserDiskImage(QStringLiteral("loop7")), usersImage);
    }
};

QTEST_GUILESS_MAIN(TestDiskImages)
#include "test_disk_images.moc"
