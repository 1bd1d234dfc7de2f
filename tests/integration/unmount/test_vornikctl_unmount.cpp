// vornikctl unmount, eject and watch on loop disks through UDisks2: words, exit statuses and
// the watch stream as a script would see them.
#include "volumes/volumelister.h"

#include "hungmount.h"
#include "loopdisk.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Holder {
    QProcess process;
    explicit Holder(const QString &cwd)
    {
        process.setWorkingDirectory(cwd);
        process.start(QStringLiteral("sleep"), {"300"});
        process.waitForStarted();
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

TestSupport::ProcessResult vornikctl(const QStringList &arguments)
{
    return TestSupport::run(QStringLiteral(VORNIKCTL), arguments, 30000);
}

} // namespace

class TestVornikctlUnmount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void unmountSaysBusyThenForces()
    {
        QString error;
        auto disk = LoopDisk::create({"Cli"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->device(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        {
            Holder holder(*mountPoint);
            const auto busy = vornikctl({"unmount", *mountPoint});
            QCOMPARE(busy.exitCode, 2);
            QVERIFY2(busy.err.contains("is in use"), busy.err.constData());
            const auto forced = vornikctl({"unmount", "--force", *mountPoint});
            QCOMPARE(forced.exitCode, 0);
            QCOMPARE(forced.out, QByteArray("Unmounted " + mountPoint->toUtf8() + ".\n"));
        }
        QVERIFY(!VolumeLister::mountedPaths().contains(*mountPoint));
        QCOMPARE(vornikctl({"unmount", *mountPoint}).exitCode, 1); // no longer a mount point
    }

    void ejectByMountPointTakesTheWholeDisk()
    {
        QString error;
        auto disk = LoopDisk::create({"Left", "Right"}, true, 96, &error);
        QVERIFY2(disk, qPrintable(error));
        for (const QString &v : disk->volumes())
            QVERIFY2(disk->mount(v, &error), qPrintable(error));
        const auto result = vornikctl({"eject", disk->mountPoints().last()});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("Ejected " + disk->name().toUtf8() + ".\n"));
        for (const QString &path : disk->mountPoints())
            QVERIFY(!VolumeLister::mountedPaths().contains(path));
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(disk->name())));
        // Gone already: nothing left to do is still success.
        QCOMPARE(vornikctl({"eject", disk->name()}).exitCode, 0);
        QCOMPARE(vornikctl({"eject", "nosuchdisk9"}).exitCode, 1);
    }

    // The list shows the partition once; the kernel has it at three places (its mount point, a
    // second mount, a bind mount). The disk is ejected only once none of them is left.
    void ejectUnmountsEveryMountOfThePartition()
    {
        QString error;
        auto disk = LoopDisk::create({"Twice"}, true, 48, &error);
        QVERIFY2(disk, qPrintable(error));
        const QString partition = disk->volumes().first();
        const auto mountPoint = disk->mount(partition, &error);
        QVERIFY2(mountPoint, qPrintable(error));
        QTemporaryDir second, bound;
        QVERIFY2(runCommand("mount", {partition, second.path()}, &error), qPrintable(error));
        QVERIFY2(runCommand("mount", {"--bind", *mountPoint, bound.path()}, &error), qPrintable(error));
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            runCommand("umount", {bound.path()}, &ignored);
            runCommand("umount", {second.path()}, &ignored);
        });

        const auto result = vornikctl({"eject", disk->name()});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        const QSet<QString> mounted = VolumeLister::mountedPaths();
        for (const QString &path : {*mountPoint, second.path(), bound.path()})
            QVERIFY2(!mounted.contains(path), qPrintable(path));
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(disk->name())));
    }

    // A share has no disk: it is a drive of its own, and ejecting it unmounts it. (This one
    // never answers, and the listing's own abandoned probe keeps it busy: that is a volume not
    // responding, never one "in use" by nobody; forced, it goes.)
    void ejectOfANetworkShareUnmountsIt()
    {
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error);
        QVERIFY2(share, qPrintable(error));
        const QString path = share->mountPoint();
        QVERIFY(VolumeLister::mountedPaths().contains(path));
        const auto refused = vornikctl({"eject", path});
        QCOMPARE(refused.exitCode, 3);
        QVERIFY2(refused.err.contains("is not responding"), refused.err.constData()); // not "no drive found"
        const auto result = vornikctl({"eject", "--force", path});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QCOMPARE(result.out, QByteArray("Ejected " + path.toUtf8() + ".\n"));
        QVERIFY(!VolumeLister::mountedPaths().contains(path));
    }

    void watchPrintsAnotherProgramsUnmount()
    {
        QString error;
        auto disk = LoopDisk::create({"Seen"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        QVERIFY2(disk->mount(disk->device(), &error), qPrintable(error));
        QProcess watch;
        const auto stop = qScopeGuard([&] {
            watch.kill();
            watch.waitForFinished(5000);
        });
        watch.start(QStringLiteral(VORNIKCTL), {"watch"});
        QByteArray err;
        QTRY_VERIFY2_WITH_TIMEOUT((err += watch.readAllStandardError()).contains("Watching"), err.constData(), 10000);
        QVERIFY2(runCommand("udisksctl", {"unmount", "--no-user-interaction", "-b", disk->device()}, &error), qPrintable(error));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += watch.readAllStandardOutput()).contains('\n'), 10000);
        QCOMPARE(out, disk->name().toUtf8() + '\n');
    }
};

QTEST_GUILESS_MAIN(TestVornikctlUnmount)
#include "test_vornikctl_unmount.moc"
