// Volume and drive records: kind names, equality, grouping into drives and drive titles.
#include "volumes/drive.h"

#include <QTest>

namespace {

// Tests Volume and Drive on records made in memory, with no mounts or devices behind them.
// volume() fills in a record from a few values: a disk makes it a USB volume whose bsdName is the
// disk name plus 1, and no disk makes it a network volume. The grouping tests pass lists of these
// to Drive::group and check the resulting keys, order and titles, with names() reading back the
// order inside a drive. Kind names and equality are checked without grouping.
Volume volume(const QString &mountPath, const QString &name, std::optional<QString> disk,
              std::optional<QString> model = std::nullopt)
{
    Volume v;
    v.mountPath = mountPath;
    v.name = name;
    v.kind = disk ? DriveKind::usb : DriveKind::network;
    v.bsdName = disk ? std::optional<QString>(*disk + QStringLiteral("1")) : std::nullopt;
    v.physicalDisk = disk;
    v.deviceName = model;
    v.isNetwork = !disk;
    return v;
}

QStringList names(const Drive &drive)
{
    QStringList out;
    for (const Volume &v : drive.volumes)
        out << v.name;
    return out;
}

} // namespace

class TestVolumeModel : public QObject {
    Q_OBJECT
private slots:
    void kindRawValues()
    {
        QStringList raw;
        for (DriveKind kind : DriveKinds::allCases) {
            raw << DriveKinds::rawValue(kind);
            QCOMPARE(DriveKinds::fromRawValue(raw.last()), kind);
        }
        // Pins both the spelling and the order of allCases; the loop above has already turned each
        // string back into its kind.
        QCOMPARE(raw, QStringList({"usb", "thunderbolt", "card", "diskImage", "network", "timeMachine", "other"}));
        QCOMPARE(DriveKinds::fromRawValue(u"USB"), std::nullopt);
        QCOMPARE(DriveKinds::fromRawValue(u""), std::nullopt);
    }

    void equalityCoversEveryField()
    {
        const Volume a = volume("/media/a", "A", "sdb");
        Volume b = a;
        QCOMPARE(a, b);
        // QHash and QSet rely on this: equal values with different hashes would not be found
        // again.
        QCOMPARE(qHash(a), qHash(b));
        b.responsive = false; // a refresh that only changes responsiveness is still a change
        QVERIFY(a != b);
        b = a;
        b.deviceName = QString(); // present but empty differs from absent
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
    }

    void groupsByWholeDiskInFirstAppearanceOrder()
    {
        // Second arrives before First, yet the drive lists First ahead: drives keep the order of
        // first appearance, while volumes inside one are sorted by name. The two volumes without a
        // disk stay apart, each keyed by its mount path.
        const QList<Drive> drives = Drive::group({volume("/media/s2", "Second", "sdb"),
                                                  volume("/mnt/nas", "nas", std::nullopt),
                                                  volume("/media/s1", "First", "sdb"),
                                                  volume("/media/x", "X", std::nullopt)});
        QCOMPARE(drives.size(), 3);
        QCOMPARE(drives[0].key, QStringLiteral("sdb"));
        QCOMPARE(names(drives[0]), QStringList({"First", "Second"}));
        QVERIFY(drives[0].isMulti());
        QCOMPARE(drives[1].key, QStringLiteral("/mnt/nas"));
        QCOMPARE(drives[2].key, QStringLiteral("/media/x"));
        QCOMPARE(drives[1].id(), drives[1].key);
        QVERIFY(!drives[1].isMulti());
        QVERIFY(Drive::group({}).isEmpty());
    }

    void volumesSortLikeTheFileBrowser_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        // Compared character by character, Photos 10 would come first because 1 sorts before 9.
        QTest::newRow("digits by value") << QStringList{"Photos 10", "Photos 9"} << QStringList{"Photos 9", "Photos 10"};
        QTest::newRow("case ignored") << QStringList{"beta", "Alpha", "ALPHA 2"} << QStringList{"Alpha", "ALPHA 2", "beta"};
        // Needs a stable sort, since the two names count as equal.
        QTest::newRow("equal names keep input order") << QStringList{"data", "Data"} << QStringList{"data", "Data"};
    }

    void volumesSortLikeTheFileBrowser()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QList<Volume> volumes;
        for (const QString &name : input)
            volumes << volume("/media/" + name, name, "sdc");
        const QList<Drive> drives = Drive::group(volumes);
        QCOMPARE(drives.size(), 1);
        QCOMPARE(names(drives[0]), expected);
    }

    void titleAndKind_data()
    {
        QTest::addColumn<QList<Volume>>("volumes");
        QTest::addColumn<QString>("title");
        QTest::newRow("single volume shows its name even with a model")
            << QList<Volume>{volume("/media/a", "Holiday", "sdb", "Ultra Fit")} << "Holiday";
        QTest::newRow("several volumes show the model")
            << QList<Volume>{volume("/media/a", "A", "sdb", " Ultra Fit "), volume("/media/b", "B", "sdb", "Ultra Fit")}
            << "Ultra Fit";
        // B comes first in the input but A is the title: the fallback takes the first name after
        // sorting, and a model of spaces counts as none.
        QTest::newRow("blank model falls back to the first name")
            << QList<Volume>{volume("/media/b", "B", "sdb", "   "), volume("/media/a", "A", "sdb", "   ")} << "A";
        QTest::newRow("no model falls back to the first name")
            << QList<Volume>{volume("/media/a", "A", "sdb"), volume("/media/b", "B", "sdb")} << "A";
    }

    void titleAndKind()
    {
        QFETCH(QList<Volume>, volumes);
        QFETCH(QString, title);
        // first() needs a list that is not empty, which holds as every row has at least one
        // volume.
        const Drive drive = Drive::group(volumes).first();
        QCOMPARE(drive.title(), title);
        QCOMPARE(drive.kind(), drive.volumes.first().kind);
    }
};

QTEST_GUILESS_MAIN(TestVolumeModel)
#include "test_volume_model.moc"
