// The volume lister on a fixture machine (sysfs, /dev, udev database and mountinfo of a laptop
// with many kinds of drive), and the classification table on its own.
#include "volumes/blockdevices.h"
#include "volumes/classification.h"
#include "volumes/deviceid.h"
#include "volumes/drive.h"
#include "volumes/mountinfo.h"
#include "volumes/userspaceoptions.h"
#include "volumes/volumelister.h"

#include "testsupport.h"

#include <QFile>
#include <QTest>

// Runs the volume lister against a directory tree that stands in for a machine, then compares what
// it finds with tables written out here. machine() supplies the root paths for mount parsing,
// option annotation, source resolution and listing, while the utab path travels separately through
// an environment variable shared by the whole process. Classification is also tested without the
// fixture, on disk descriptions built from table rows. The declaration below lets Qt Test carry an
// optional DriveKind in a data column.
Q_DECLARE_METATYPE(std::optional<DriveKind>)

namespace {

// Returned by value, so a test can redirect one path in its copy without affecting the others. The
// initializer is positional: the paths must stay in the order of the struct's fields.
SystemRoots machine()
{
    const QString root = TestSupport::fixture(QStringLiteral("machine"));
    return SystemRoots{root + "/mountinfo", root + "/sys", root + "/dev", root + "/run/udev", root + "/fstab"};
}

QString machineUtab()
{
    return TestSupport::fixture(QStringLiteral("machine")) + QStringLiteral("/run/mount/utab");
}

// A null pointer means absent, while an empty literal would give a present, empty string; the two
// do not compare equal.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

class TestVolumeLister : public QObject {
    Q_OBJECT
private slots:
    // libmount finds the utab through the environment.
    void initTestCase() { qputenv("LIBMOUNT_UTAB", QFile::encodeName(machineUtab())); }

    void userspaceOptionsHideWhatTheKernelNeverRecords()
    {
        QList<MountEntry> entries = MountInfo::read(machine().mountInfo);
        UserspaceOptions::annotate(entries, machine());
        QHash<QString, QString> options;
        for (const MountEntry &e : entries)
            options.insert(e.mountPoint, e.userOptions);
        QCOMPARE(options.value("/mnt/backup share"), QStringLiteral("x-gvfs-hide,x-vornik-test")); // from the utab
        QVERIFY(options.value("/media/ada/Hidden").split(',').contains("x-gvfs-hide"));           // from fstab
        QCOMPARE(options.value("/mnt/nas"), QString());

        QStringList listed;
        for (const Volume &v : VolumeLister::list(machine()))
            listed << v.mountPath;
        QVERIFY(!listed.contains("/mnt/backup share") && !listed.contains("/media/ada/Hidden"));

        // Without the two files both are ordinary volumes: the kernel's table alone never hides them.
        SystemRoots bare = machine();
        // The fstab path is part of the roots, but the utab path is not, so each source has to be
        // switched off in its own way.
        bare.fstab = QStringLiteral("/nonexistent/fstab");
        qputenv("LIBMOUNT_UTAB", "/nonexistent/utab");
        listed.clear();
        for (const Volume &v : VolumeLister::list(bare))
            listed << v.mountPath;
        // Restored before the check, because QVERIFY2 returns from the function when it fails.
        // Otherwise the later slots would list volumes with the missing utab.
        qputenv("LIBMOUNT_UTAB", QFile::encodeName(machineUtab()));
        QVERIFY2(listed.contains("/mnt/backup share") && listed.contains("/media/ada/Hidden"), qPrintable(listed.join(", ")));
    }

    void classificationTable_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("flashReader");
        QTest::addColumn<std::optional<DriveKind>>("kind");
        using K = DriveKind;
        // Arguments follow the column order above. Qt Test matches streamed values to columns by
        // position and type, so both must change together.
        auto row = [](const char *name, const char *protocol, bool external, bool removable, const char *model,
                      bool reader, std::optional<K> kind) {
            QTest::newRow(name) << QString(protocol) << external << removable << QString(model) << reader << kind;
        };
        row("disk image protocol", "Disk Image", false, false, "", false, K::diskImage);
        row("virtual interface", "Virtual Interface", false, false, "", false, K::diskImage);
        row("model says disk image", "SATA", false, false, "Apple Disk Image", false, K::diskImage);
        row("fixed internal disk", "SATA", false, false, "WDC", false, std::nullopt);
        // For USB, removable media alone is not enough for a card: the model has to mention a card
        // reader, or flashReader must be set. The rows below vary one condition at a time, and
        // without removable media even a model named Card Reader stays usb.
        row("usb reader named card", "USB", true, true, "USB3.0 CARD Reader", false, K::card);
        row("usb reader flagged by udev", "USB", true, true, "STORAGE DEVICE", true, K::card);
        row("usb card without removable media", "USB", true, false, "Card Reader", false, K::usb);
        row("usb removable without card", "USB", true, true, "Portable SSD", false, K::usb);
        row("usb stick", "USB", true, false, "Ultra Fit", false, K::usb);
        row("thunderbolt", "Thunderbolt", true, false, "", false, K::thunderbolt);
        row("pci express tunnel", "PCI-Express", true, false, "", false, K::thunderbolt);
        row("sd slot", "Secure Digital", true, false, "SD64G", false, K::card);
        row("sd short name", "SD", true, false, "", false, K::card);
        // Outside USB and the named buses, removable media decides: removable FireWire is a card,
        // fixed FireWire is other, and an internal SATA disk with removable media is a card rather
        // than no kind.
        row("other protocol removable", "FireWire", true, true, "", false, K::card);
        row("other protocol fixed", "FireWire", true, false, "", false, K::other);
        row("internal bus with removable media", "SATA", false, true, "", false, K::card);
    }

    void classificationTable()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, external);
        QFETCH(bool, removable);
        QFETCH(QString, model);
        QFETCH(bool, flashReader);
        QFETCH(std::optional<DriveKind>, kind);
        DiskDescription d;
        d.protocol = protocol;
        d.external = external;
        d.removable = removable;
        // ejectable copies removable, so no row tells what happens when the two differ.
        d.ejectable = removable;
        d.model = model.isEmpty() ? std::nullopt : std::optional<QString>(model);
        d.flashCardReader = flashReader;
        QCOMPARE(Classification::kindOfLocalDisk(d), kind);
    }

    void resolvesSourcesAndWholeDisks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("whole");
        QTest::newRow("partition") << "/dev/sdb2" << opt("sdb2") << opt("sdb");
        QTest::newRow("whole disk") << "/dev/loop3" << opt("loop3") << opt("loop3");
        // Two hops: the link resolves to dm-0, and the search for the whole disk goes on from
        // there to sdf, the stick beneath the mapping. The by-uuid link in the next row ends at
        // the same pair.
        QTest::newRow("mapper link to LUKS on a stick") << "/dev/mapper/luks-1234" << opt("dm-0") << opt("sdf");
        QTest::newRow("by-uuid link") << "/dev/disk/by-uuid/1234-luks-fs" << opt("dm-0") << opt("sdf");
        QTest::newRow("mmc partition") << "/dev/mmcblk0p1" << opt("mmcblk0p1") << opt("mmcblk0");
        QTest::newRow("nvme partition") << "/dev/nvme1n1p1" << opt("nvme1n1p1") << opt("nvme1n1");
        QTest::newRow("no such node") << "/dev/root" << opt(nullptr) << opt(nullptr);
        QTest::newRow("not under /dev") << "UUID=abcd" << opt(nullptr) << opt(nullptr);
        // The text starts with /dev/ but the parent step leaves that directory, so a prefix test
        // alone would accept it.
        QTest::newRow("escape attempt") << "/dev/../etc/passwd" << opt(nullptr) << opt(nullptr);
    }

    void resolvesSourcesAndWholeDisks()
    {
        QFETCH(QString, source);
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, whole);
        const BlockDevices devices(machine());
        QCOMPARE(devices.resolveSource(source), name);
        // A source without a name has no disk to look up, and dereferencing an empty optional is
        // undefined behaviour.
        if (name)
            QCOMPARE(VolumeLister::physicalWholeDisk(*name, machine()), whole);
    }

    void listsExternalVolumesInTableOrder()
    {
        struct Expected {
            const char *mountPath, *name;
            DriveKind kind;
            const char *bsdName, *physicalDisk, *deviceName;
            quint32 major, minor;
        };
        using K = DriveKind;
        // Order matters here, as rows are compared by index. Elements has major 0 although it sits
        // on sdg1: Linux gives such anonymous numbers to mounts that are not identified by a block
        // device number, so the disk has to be found from something other than 0:55.
        const Expected expected[] = {
            {"/media/ada/Photos Stick", "Photos Stick", K::usb, "sdb1", "sdb", "Ultra Fit", 8, 17},
            {"/media/ada/BACKUP", "BACKUP", K::usb, "sdb2", "sdb", "Ultra Fit", 8, 18},
            {"/media/ada/CARD", "CARD", K::card, "sdc1", "sdc", "USB3.0 Card Reader", 8, 33},
            {"/media/ada/SSD", "SSD", K::usb, "sdd1", "sdd", "Portable SSD", 8, 49},
            {"/media/ada/READER", "READER", K::card, "sde1", "sde", "STORAGE DEVICE", 8, 65},
            {"/media/ada/SDCARD", "SDCARD", K::card, "mmcblk0p1", "mmcblk0", "SD64G", 179, 1},
            {"/media/ada/TB", "TB", K::thunderbolt, "nvme1n1p1", "nvme1n1", "Samsung SSD 980", 259, 11},
            {"/media/ada/Installer", "Installer", K::diskImage, "loop3", "loop3", "installer disk.img", 7, 3},
            {"/media/ada/Vault", "Vault", K::usb, "dm-0", "sdf", "DataTraveler", 254, 0},
            {"/media/ada/Elements", "Elements", K::usb, "sdg1", "sdg", "Elements 25A2", 0, 55},
            {"/mnt/nas", "nas", K::network, nullptr, nullptr, nullptr, 0, 60},
            {"/mnt/my share", "my share", K::network, nullptr, nullptr, nullptr, 0, 61},
            {"/home/ada/remote", "remote", K::network, nullptr, nullptr, nullptr, 0, 62},
        };
        const QList<Volume> volumes = VolumeLister::list(machine());
        QStringList listed;
        for (const Volume &v : volumes)
            listed << v.mountPath;
        QStringList expectedPaths;
        for (const Expected &e : expected)
            expectedPaths << QString::fromUtf8(e.mountPath);
        if (listed != expectedPaths)
            qWarning() << "listed:" << listed;
        // Equal lists have equal lengths, and QCOMPARE leaves the function on a mismatch, so
        // expected[i] in the loop below stays inside the array.
        QCOMPARE(listed, expectedPaths);
        for (qsizetype i = 0; i < volumes.size(); ++i) {
            const Volume &v = volumes[i];
            const Expected &e = expected[i];
            QCOMPARE(v.mountPath, QString::fromUtf8(e.mountPath));
            QCOMPARE(v.name, QString::fromUtf8(e.name));
            QCOMPARE(v.kind, e.kind);
            QCOMPARE(v.bsdName, opt(e.bsdName));
            QCOMPARE(v.physicalDisk, opt(e.physicalDisk));
            QCOMPARE(v.deviceName, opt(e.deviceName));
            QCOMPARE(v.deviceID, DeviceID::fromMajorMinor(e.major, e.minor));
            QCOMPARE(v.isNetwork, e.kind == K::network);
            QVERIFY(v.responsive); // the fixture mount points do not exist: the probe answers at once
        }
    }

    void groupsLuksAndPartitionsUnderTheirStick()
    {
        const QList<Drive> drives = Drive::group(VolumeLister::list(machine()));
        QCOMPARE(drives.first().key, QStringLiteral("sdb"));
        QCOMPARE(drives.first().volumes.size(), 2);
        QCOMPARE(drives.first().title(), QStringLiteral("Ultra Fit"));
        const auto vault = std::find_if(drives.begin(), drives.end(), [](const Drive &d) { return d.key == "sdf"; });
        // Must come before vault is dereferenced, since find_if returns end() when no drive
        // matches.
        QVERIFY(vault != drives.end());
        QCOMPARE(vault->volumes.first().bsdName, opt("dm-0"));
    }

    void mountedPathsAreUnfiltered()
    {
        // Holds system mounts such as / and /proc, which list() leaves out of the result for the
        // same machine.
        const QSet<QString> paths = VolumeLister::mountedPaths(machine());
        for (const char *path : {"/", "/proc", "/srv/camera", "/mnt/again", "/media/ada/Recovery", "/mnt/my share"})
            QVERIFY2(paths.contains(QString::fromUtf8(path)), path);
        SystemRoots missing = machine();
        missing.mountInfo = QStringLiteral("/nonexistent");
        QVERIFY(VolumeLister::mountedPaths(missing).isEmpty());
        QVERIFY(VolumeLister::list(missing).isEmpty());
    }

    void deviceIdMatchesStat()
    {
        // The same number a stat() of a file on that mount reports, cut to 32 bits.
        QCOMPARE(DeviceID::fromMajorMinor(8, 17), DeviceID::fromDev(makedev(8, 17)));
        // 1048575 is 2^20 - 1, the largest 20-bit minor number. Its upper bits land above the
        // major: 0xFFF00000 + 0x10300 + 0xFF gives 0xFFF103FF, which uses the top bit of 32.
        QCOMPARE(DeviceID::fromMajorMinor(259, 1048575), DeviceID::fromDev(makedev(259, 1048575)));
        QCOMPARE(DeviceID::fromMajorMinor(0, 55), 55);
        // Major 8 shifted left by 8 bits is 0x800, and minor 17 is 0x11, which together make
        // 0x811.
        QCOMPARE(DeviceID::fromMajorMinor(8, 17), 0x811);
    }
};

QTEST_GUILESS_MAIN(TestVolumeLister)
#include "test_volume_lister.moc"
