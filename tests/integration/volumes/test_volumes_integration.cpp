// The drive list on real loop disks mounted through UDisks2, and on a share that never answers.
#include "volumes/deviceid.h"
#include "volumes/volumelister.h"

#include "hungmount.h"
#include "loopdisk.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Gives an empty object when no drive has the key. Its "volumes" then reads as an empty array, so
// a missing drive shows up in the callers as a failed size comparison.
QJsonObject driveWithKey(const QJsonArray &drives, const QString &key)
{
    for (const QJsonValue &drive : drives) {
        if (drive[QStringLiteral("key")].toString() == key)
            return drive.toObject();
    }
    return {};
}

// Asks the kernel about the mounted path and holds the reported figures against its answer. A
// failed check marks the test as failed but returns only from this helper, so the caller goes on
// with its next volume or check.
void verifySizesMatchStatvfs(const QJsonObject &volume)
{
    struct statvfs fs {};
    const QByteArray path = QFile::encodeName(volume[QStringLiteral("mountPath")].toString());
    QCOMPARE(statvfs(path.constData(), &fs), 0);
    // f_blocks counts units of f_frsize: 1000 blocks of 4096 bytes make 4096000. The product is
    // taken in double because JSON numbers are read as doubles.
    QCOMPARE(volume[QStringLiteral("total")].toDouble(), double(fs.f_blocks) * fs.f_frsize);
    // Used is what an ordinary user cannot have, so blocks reserved for root count as used. With
    // 1000 blocks, 150 free and 100 of those available, 900 are used, not 850.
    QCOMPARE(volume[QStringLiteral("used")].toDouble(), double(fs.f_blocks - fs.f_bavail) * fs.f_frsize);
}

} // namespace

class TestVolumesIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    // One partitioned disk with two volumes and one disk without a partition table are mounted
    // together, then checked in a single listing from the command line.
    void listsLoopDisksAsDiskImages()
    {
        QString error;
        auto partitioned = LoopDisk::create({"Photos 10", "Photos 9"}, true, 96, &error);
        QVERIFY2(partitioned, qPrintable(error));
        auto whole = LoopDisk::create({"Single"}, false, 32, &error);
        QVERIFY2(whole, qPrintable(error));
        for (LoopDisk *disk : {partitioned.get(), whole.get()}) {
            for (const QString &volume : disk->volumes())
                QVERIFY2(disk->mount(volume, &error), qPrintable(error));
        }

        const TestSupport::ProcessResult run = TestSupport::run(QStringLiteral(VORNIKCTL), {"list", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray drives = QJsonDocument::fromJson(run.out).array();

        const QJsonObject two = driveWithKey(drives, partitioned->name());
        QCOMPARE(two[QStringLiteral("kind")].toString(), QStringLiteral("diskImage"));
        const QJsonArray volumes = two[QStringLiteral("volumes")].toArray();
        QCOMPARE(volumes.size(), 2);
        // The labels were given as 10, then 9, and a plain string sort would also put "Photos 10"
        // first. This order holds only if the digits are compared as a number.
        QCOMPARE(volumes[0][QStringLiteral("name")].toString(), QStringLiteral("Photos 9"));
        QCOMPARE(volumes[1][QStringLiteral("name")].toString(), QStringLiteral("Photos 10"));
        for (const QJsonValue &v : volumes) {
            QCOMPARE(v[QStringLiteral("physicalDisk")].toString(), partitioned->name());
            QCOMPARE(v[QStringLiteral("kind")].toString(), QStringLiteral("diskImage"));
            QCOMPARE(v[QStringLiteral("responsive")].toBool(), true);
            QCOMPARE(v[QStringLiteral("isNetwork")].toBool(), false);
            QVERIFY(partitioned->mountPoints().contains(v[QStringLiteral("mountPath")].toString()));
            verifySizesMatchStatvfs(v.toObject());
        }

        const QJsonArray single = driveWithKey(drives, whole->name())[QStringLiteral("volumes")].toArray();
        QCOMPARE(single.size(), 1);
        // Without partitions the file system sits on the disk itself, so the volume's device name
        // and the drive's key are the same.
        QCOMPARE(single[0][QStringLiteral("bsdName")].toString(), whole->name());
        QCOMPARE(single[0][QStringLiteral("name")].toString(), QStringLiteral("Single"));
        verifySizesMatchStatvfs(single[0].toObject());
    }

    // Compares the listed device with the one stat() reports for a file just created on the
    // volume, since that is the number a file's owner would be matched by.
    void btrfsVolumeCarriesTheDeviceItsFilesReport()
    {
        // btrfs shows one anonymous device in the mount table and another on its files.
        QString error;
        auto disk = LoopDisk::create({"Backup"}, false, 160, &error, QStringLiteral("btrfs"));
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->volumes().first(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        QFile file(*mountPoint + "/held.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(file.fileName()).constData(), &st), 0);

        const QList<Volume> volumes = VolumeLister::list();
        const auto found = std::find_if(volumes.begin(), volumes.end(),
                                        [&](const Volume &v) { return v.mountPath == *mountPoint; });
        // Has to come before the checks below, which dereference the iterator.
        QVERIFY(found != volumes.end());
        QCOMPARE(found->deviceID, DeviceID::fromDev(st.st_dev));
        // The device number is anonymous, yet the volume must still lead back to the loop disk it
        // lives on.
        QCOMPARE(found->bsdName, std::optional<QString>(disk->name()));
        QCOMPARE(found->name, QStringLiteral("Backup"));
    }

    void hungShareCostsOneDeadline()
    {
        QString error;
        auto hung = HungMount::start(QStringLiteral("sshfs"), &error);
        QVERIFY2(hung, qPrintable(error));

        QElapsedTimer clock;
        clock.start();
        const QList<Volume> volumes = VolumeLister::list();
        const qint64 elapsed = clock.elapsed();
        // The probe of a network share waits 3 s; nothing else on this machine hangs.
        QVERIFY2(elapsed < 4500, qPrintable(QStringLiteral("listing took %1 ms").arg(elapsed)));
        // The lower bound shows that the share really was probed until the wait ran out, with 100
        // ms of slack. The upper bound rules out two waits in a row, which would take 6 s.
        QVERIFY(elapsed >= 2900);

        const auto found = std::find_if(volumes.begin(), volumes.end(),
                                        [&](const Volume &v) { return v.mountPath == hung->mountPoint(); });
        QVERIFY(found != volumes.end());
        QCOMPARE(found->responsive, false);
        QCOMPARE(found->isNetwork, true);
        QCOMPARE(found->kind, DriveKind::network);
        QCOMPARE(found->name, QStringLiteral("remote share"));
        // Sizes that could not be read stay absent; a zero would pass for a real figure.
        QCOMPARE(found->total, std::nullopt);
        QCOMPARE(found->used, std::nullopt);

        // The command line hands the terminal back too, although its probe thread is still stuck.
        clock.restart();
        const TestSupport::ProcessResult run = TestSupport::run(QStringLiteral(VORNIKCTL), {"list", "--json"}, 20000);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QStringLiteral("vornikctl took %1 ms").arg(clock.elapsed())));
        QVERIFY(run.out.contains(QFile::encodeName(hung->mountPoint())));
        // Teardown aborts the connection, which also frees the abandoned probe threads.
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestVolumesIntegration)
#include "test_volumes_integration.moc"
