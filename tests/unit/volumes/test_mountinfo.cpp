// The mount-table parser and the rules that tell system mounts and network shares apart.
#include "volumes/mountfilter.h"
#include "volumes/mountinfo.h"

#include <QTest>

// Feeds hand-written mountinfo lines to the parser, then uses the parsed entries for the lookups
// by path and for the system mount rules, so nothing depends on what the test machine has mounted.
class TestMountInfo : public QObject {
    Q_OBJECT
private slots:
    void decodesOctalEscapes_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("decoded");
        // Raw strings keep the backslash as the kernel writes it. Octal 040 is 4 * 8 = 32, the
        // space that would otherwise end the field.
        QTest::newRow("space") << QByteArray(R"(/media/a\040b)") << QByteArray("/media/a b");
        // Octal 011 is 9 (tab), 012 is 10 (newline) and 134 is 64 + 24 + 4 = 92 (backslash). The
        // decoded backslash and the d after it are not read as a new escape.
        QTest::newRow("tab newline backslash") << QByteArray(R"(a\011b\012c\134d)") << QByteArray("a\tb\nc\\d");
        QTest::newRow("no escape") << QByteArray("/mnt/x") << QByteArray("/mnt/x");
        // An escape needs three octal digits. With fewer, or with another character such as the x
        // in the next row, the bytes stay as they are.
        QTest::newRow("truncated escape kept") << QByteArray(R"(/mnt/x\04)") << QByteArray(R"(/mnt/x\04)");
        QTest::newRow("not octal kept") << QByteArray(R"(/mnt/\x41)") << QByteArray(R"(/mnt/\x41)");
    }

    void decodesOctalEscapes()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, decoded);
        QCOMPARE(MountInfo::decodeEscapes(field), decoded);
    }

    void parsesFieldsAroundOptionalOnes()
    {
        // The first line has two optional fields before the lone "-", the second has none, so the
        // type and source must be found by that separator and not by counting fields.
        const QByteArray table =
            "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n"
            "37 35 0:61 / /mnt/share rw - cifs //srv/My\\040Share rw,unc=\\\\srv\\My Share,uid=1000\n";
        const QList<MountEntry> entries = MountInfo::parse(table);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].major, 98u);
        QCOMPARE(entries[0].minor, 0u);
        QCOMPARE(entries[0].root, QStringLiteral("/mnt1"));
        QCOMPARE(entries[0].mountPoint, QStringLiteral("/mnt/parent dir"));
        QCOMPARE(entries[0].fsType, QStringLiteral("ext3"));
        QCOMPARE(entries[0].source, QStringLiteral("/dev/root"));
        // No optional fields at all (older kernels, containers), and raw spaces in super options.
        QCOMPARE(entries[1].source, QStringLiteral("//srv/My Share"));
        // The super options run to the end of the line, so the space in "My Share" does not cut
        // them short, and backslashes that start no octal escape survive.
        QCOMPARE(entries[1].superOptions, QStringLiteral(R"(rw,unc=\\srv\My Share,uid=1000)"));
    }

    void skipsMalformedLinesOnly()
    {
        // The bad lines have, in turn, too few fields, a major number that is no number, no "-"
        // separator, no source after the type, and nothing at all. The last good line has no
        // newline and must still count.
        const QByteArray table = "garbage\n"
                                 "1 2 8:1 / /ok rw - ext4 /dev/sdb1 rw\n"
                                 "3 4 x:1 / /badnumber rw - ext4 /dev/sdb1 rw\n"
                                 "5 6 8:1 / /noseparator rw ext4 /dev/sdb1 rw\n"
                                 "7 8 8:1 / /nosource rw - ext4\n"
                                 "\n"
                                 "9 10 8:2 / /also\\040ok rw - vfat /dev/sdb2 rw";
        const QList<MountEntry> entries = MountInfo::parse(table);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].mountPoint, QStringLiteral("/ok"));
        QCOMPARE(entries[1].mountPoint, QStringLiteral("/also ok"));
        // Empty input and a file that cannot be opened both give an empty list.
        QVERIFY(MountInfo::parse("").isEmpty());
        QVERIFY(MountInfo::read("/nonexistent/mountinfo").isEmpty());
    }

    void keepsInvalidUtf8PathsUsable()
    {
        // The byte e9 on its own is not valid UTF-8. The exact bytes are kept next to the text,
        // where it becomes U+FFFD and can no longer lead back to the folder.
        const QList<MountEntry> entries = MountInfo::parse("1 2 8:1 / /media/caf\xe9 rw - vfat /dev/sdb1 rw\n");
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].mountPointBytes, QByteArray("/media/caf\xe9"));
        QCOMPARE(entries[0].mountPoint, QStringLiteral("/media/caf\uFFFD"));
    }

    // A stick mounted over an earlier mount at the same point: its files are the later mount's.
    void findsTheMountOnTop()
    {
        // The first and third lines share a mount point. Later lines lie on top, so /dev/sdd1
        // hides /dev/sdb1, while "stick two" is a different place in spite of its common
        // beginning.
        const QList<MountEntry> mounts = MountInfo::parse("1 0 8:1 / /media/stick rw - ext4 /dev/sdb1 rw\n"
                                                          "2 0 8:17 / /media/stick\\040two rw - vfat /dev/sdc1 rw\n"
                                                          "3 1 8:33 / /media/stick rw - exfat /dev/sdd1 rw\n"
                                                          "4 0 8:49 / /media/caf\xe9 rw - vfat /dev/sde1 rw\n");
        const MountEntry *top = MountInfo::topmostAt(mounts, QByteArray("/media/stick"));
        QVERIFY(top);
        QCOMPARE(top->source, QStringLiteral("/dev/sdd1"));
        // Equal pointers show that the answer refers to one and the same entry and is not a new
        // copy for each call.
        QCOMPARE(MountInfo::topmostAt(mounts, QByteArray("/media/stick")), top);
        QCOMPARE(MountInfo::topmostAt(mounts, QByteArray("/media/caf\xe9"))->source, QStringLiteral("/dev/sde1"));
        // The match is exact: neither a parent folder nor the same path with a trailing slash
        // finds the mount, unlike containing(), which climbs to the mount above a path.
        QVERIFY(!MountInfo::topmostAt(mounts, QByteArray("/media")));
        QVERIFY(!MountInfo::topmostAt(mounts, QByteArray("/media/stick/")));
    }

    // The mount a path lies on: the deepest mount point above it, by the kernel's bytes.
    void findsTheMountAPathLiesOn_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("source"); // empty: none

        QTest::newRow("root") << QByteArray("/etc/fstab") << "/dev/sda1";
        QTest::newRow("the mount point itself") << QByteArray("/media/stick") << "/dev/sdd1";
        QTest::newRow("beneath, the later of two") << QByteArray("/media/stick/a/b") << "/dev/sdd1";
        // "/media/stick" is a prefix of the text but not a parent folder, so the path falls
        // through to the root mount.
        QTest::newRow("a sibling sharing a prefix") << QByteArray("/media/sticky/x") << "/dev/sda1";
        // As text this mount point and the next row's both become "a" and U+FFFD; only a
        // comparison of bytes can tell sde1 from sdf1.
        QTest::newRow("not UTF-8, ff") << QByteArray("/media/a\xff/f") << "/dev/sde1";
        QTest::newRow("not UTF-8, fe") << QByteArray("/media/a\xfe/f") << "/dev/sdf1";
        // A relative path lies on no mount, even though the table has a root mount that takes in
        // every absolute one.
        QTest::newRow("relative") << QByteArray("media/stick") << "";
    }

    void findsTheMountAPathLiesOn()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, source);
        const QList<MountEntry> mounts = MountInfo::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                          "2 1 8:17 / /media/stick rw - ext4 /dev/sdb1 rw\n"
                                                          "3 2 8:33 / /media/stick rw - exfat /dev/sdd1 rw\n"
                                                          "4 1 8:49 / /media/a\xff rw - vfat /dev/sde1 rw\n"
                                                          "5 1 8:65 / /media/a\xfe rw - vfat /dev/sdf1 rw\n");
        const MountEntry *on = MountInfo::containing(mounts, path);
        // No mount gives a null pointer, turned here into a null QString, which equals the empty
        // string of the "relative" row.
        QCOMPARE(on ? on->source : QString(), source);
    }

    // Three things decide: the file system type, the place it is mounted at, and whether the root
    // field shows that only a part of the file system was mounted. Each row changes one of them on
    // an otherwise ordinary line.
    void tellsSystemMounts_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("system");
        QTest::newRow("root") << QByteArray("1 0 8:1 / / rw - ext4 /dev/sda1 rw") << true;
        QTest::newRow("foreign pseudo type") << QByteArray("1 0 0:5 / /net rw - autofs map rw") << true;
        QTest::newRow("proc type") << QByteArray("1 0 0:5 / /mnt/p rw - proc proc rw") << true;
        // The type alone settles it here, since /media would otherwise be a place for the user's
        // own volumes.
        QTest::newRow("squashfs") << QByteArray("1 0 7:1 / /media/x rw - squashfs /dev/loop1 ro") << true;
        QTest::newRow("under /boot") << QByteArray("1 0 8:1 / /boot/efi rw - vfat /dev/sda1 rw") << true;
        QTest::newRow("under /run") << QByteArray("1 0 8:1 / /run/foo rw - ext4 /dev/sdb1 rw") << true;
        // The exception within /run: desktops mount sticks here, so it must be tested apart from
        // the rest of /run.
        QTest::newRow("under /run/media") << QByteArray("1 0 8:1 / /run/media/ada/X rw - ext4 /dev/sdb1 rw") << false;
        QTest::newRow("/runner is not /run") << QByteArray("1 0 8:1 / /runner rw - ext4 /dev/sdb1 rw") << false;
        QTest::newRow("under /mnt") << QByteArray("1 0 8:1 / /mnt/usb rw - ext4 /dev/sdb1 rw") << false;
        // A root field other than "/" means that a folder of a file system mounted elsewhere is
        // shown again, so it is not a volume of its own.
        QTest::newRow("bind of a sub-tree") << QByteArray("1 0 8:1 /DCIM /srv/cam rw - vfat /dev/sdb1 rw") << true;
        // On btrfs the root field names the subvolume. It equals subvol= here, so the whole
        // subvolume is mounted; in the last row /@data/x goes deeper than /@data, which makes that
        // one a bind.
        QTest::newRow("btrfs subvolume") << QByteArray("1 0 0:55 /@data /media/d rw - btrfs /dev/sdb1 rw,subvol=/@data") << false;
        // For network shares a root other than "/" is no sign of a bind: mounting a sub-folder of
        // a share is normal, so it still counts as the user's.
        QTest::newRow("share mounted from a sub-folder") << QByteArray("1 0 0:60 /photos /mnt/share rw - cifs //nas/share rw") << false;
        QTest::newRow("export mounted from a sub-folder") << QByteArray("1 0 0:61 /sub /mnt/nfs rw - nfs4 nas:/export rw") << false;
        QTest::newRow("9p host share") << QByteArray("1 0 0:40 / /mnt/c rw - 9p drvfs rw") << true;
        QTest::newRow("virtiofs host share") << QByteArray("1 0 0:41 / /mnt/host rw - virtiofs hostshare rw") << true;
        QTest::newRow("/usr") << QByteArray("1 0 8:2 / /usr rw - ext4 /dev/sda2 rw") << true;
        QTest::newRow("under /usr") << QByteArray("1 0 8:3 / /usr/local rw - ext4 /dev/sda3 rw") << true;
        QTest::newRow("bind inside btrfs") << QByteArray("1 0 0:55 /@data/x /srv/x rw - btrfs /dev/sdb1 rw,subvol=/@data") << true;
    }

    void tellsSystemMounts()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, system);
        const QList<MountEntry> entries = MountInfo::parse(line);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(MountFilter::isSystemMount(entries[0]), system);
    }

    void tellsNetworkTypes()
    {
        // The type is matched in full and with its case: "fuse.sshfs" is a network type, while
        // plain "fuse", "fuse.drivefs" and "NFS" are not. The last argument names the type that
        // failed.
        for (const char *type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.rclone", "davfs"})
            QVERIFY2(MountFilter::isNetworkType(QLatin1String(type)), type);
        for (const char *type : {"ext4", "vfat", "fuse", "fuse.drivefs", "btrfs", "NFS", "9p", "virtiofs"})
            QVERIFY2(!MountFilter::isNetworkType(QLatin1String(type)), type);
    }
};

QTEST_GUILESS_MAIN(TestMountInfo)
#include "test_mountinfo.moc"
