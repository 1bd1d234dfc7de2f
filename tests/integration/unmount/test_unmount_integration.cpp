// The unmounter against the real thing: UDisks2 on the system bus, ext4 on loop devices held
// by real processes, the kernel path for mounts UDisks2 does not manage, and an unmount that
// hangs in the kernel.
#include "unmount/kerneldisks.h"
#include "unmount/unmounter.h"
#include "volumes/drive.h"
#include "volumes/mountinfo.h"
#include "volumes/volumelister.h"

#include "../../unit/unmount/unmounttesting.h"
#include "loopdisk.h"
#include "stuckmount.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <sys/mount.h>
#include <sys/stat.h>

using UnmountTesting::await;

namespace {

// Seconds allowed for a request that is expected to be answered; the hung unmount below uses a
// shorter limit.
constexpr double deadline = 15.0;

// Finds the volume as the application itself lists it, so that the tests hand the unmounter real
// listing data instead of fields filled in by hand.
std::optional<Volume> listedVolume(const QString &mountPoint)
{
    for (const Volume &v : VolumeLister::list()) {
        if (v.mountPath == mountPoint)
            return v;
    }
    return std::nullopt;
}

bool isMounted(const QString &path)
{
    return VolumeLister::mountedPaths().contains(path);
}

// A process whose working directory is on the volume, killed when the holder goes away.
struct Holder {
    QProcess process;
    // The scripts end in exec, so sleep replaces the shell and kill() hits the very process that
    // holds the directory. Without exec the shell would die and a sleeping child could stay on the
    // volume.
    explicit Holder(const QString &cwd, const QString &script = QStringLiteral("exec sleep 300"))
    {
        process.setWorkingDirectory(cwd);
        process.start(QStringLiteral("sh"), {"-c", script});
        process.waitForStarted();
    }
    ~Holder()
    {
        process.kill();
        // The kernel drops the working directory only when the process exits; waiting here lets
        // the code after the holder's block count on the volume being released.
        process.waitForFinished(5000);
    }
};

bool loopAttached(const QString &name)
{
    // sysfs has this entry only while a file is attached to the loop device, so it tells a
    // detached loop from one that merely still has its node.
    return QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
}

} // namespace

class TestUnmountIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void freeVolumeUnmounts()
    {
        QString error;
        auto disk = LoopDisk::create({"Free"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->volumes().first(), &error);
        QVERIFY2(mountPoint, qPrintable(error));
        const auto volume = listedVolume(*mountPoint);
        QVERIFY(volume);
        QCOMPARE(await(Unmounter::shared().unmountOne(*volume, false, deadline)), std::optional(UnmountOutcome::ok()));
        QVERIFY(!isMounted(*mountPoint));
        // Asking again finds nothing to do.
        QCOMPARE(await(Unmounter::shared().unmountOne(*volume, false, deadline)), std::optional(UnmountOutcome::notMounted()));
    }

    void heldVolumeIsBusyAndForcingKeepsTheWrittenData()
    {
        QString error;
        auto disk = LoopDisk::create({"Held"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const QString device = disk->volumes().first();
        const auto mountPoint = disk->mount(device, &error);
        QVERIFY2(mountPoint, qPrintable(error));
        const auto volume = listedVolume(*mountPoint);
        QVERIFY(volume);
        {
            // Writes a file it keeps open, from a working directory on the volume.
            Holder holder(*mountPoint, QStringLiteral("exec 3>note.txt; echo kept >&3; exec sleep 300"));
            // waitForStarted() only says that the shell runs; the file's appearance shows that the
            // script has got as far as opening it.
            QTRY_VERIFY(QFile::exists(*mountPoint + QStringLiteral("/note.txt")));
            // Unforced, the request must leave the volume mounted, because the same Volume is used
            // for the forced one right after.
            const auto refused = await(Unmounter::shared().unmountOne(*volume, false, deadline));
            QVERIFY(refused);
            QCOMPARE(refused->kind(), UnmountOutcome::Kind::busy);
            QVERIFY(isMounted(*mountPoint));

            QCOMPARE(await(Unmounter::shared().unmountOne(*volume, true, deadline)), std::optional(UnmountOutcome::ok()));
            QVERIFY(!isMounted(*mountPoint));
            QCOMPARE(holder.process.state(), QProcess::Running); // detached lazily, holder untouched
        }
        // The holder is gone: the file system was released; its data must be on the disk.
        const auto again = disk->mount(device, &error);
        // Mounts the same partition afresh, so the note is read from the file system on the disk
        // and not through the detached mount.
        QVERIFY2(again, qPrintable(error));
        QFile note(*again + QStringLiteral("/note.txt"));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(note.readAll(), QByteArray("kept\n"));
    }

    void ejectUnmountsEveryPartitionAndDetachesTheLoop()
    {
        QString error;
        auto disk = LoopDisk::create({"One", "Two"}, true, 96, &error);
        QVERIFY2(disk, qPrintable(error));
        for (const QString &v : disk->volumes())
            QVERIFY2(disk->mount(v, &error), qPrintable(error));
        const QList<Drive> drives = Drive::group(VolumeLister::list());
        // A drive's key is the kernel name of its disk, which singles out this loop disk among the
        // other drives of the machine.
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive &d) { return d.key == disk->name(); });
        QVERIFY(drive != drives.end());
        QCOMPARE(drive->volumes.size(), 2);

        const auto result = await(Unmounter::shared().unmount(drive->volumes, false, true, deadline));
        QCOMPARE(result, std::optional(UnmountResult{UnmountOutcome::ok(), std::nullopt}));
        for (const QString &path : disk->mountPoints())
            QVERIFY(!isMounted(path));
        // Polled, since the loop may let go of its file a moment after the eject was answered.
        QTRY_VERIFY(!loopAttached(disk->name()));
    }

    void refusalNamesTheHeldPartitionAndKeepsTheDisk()
    {
        QString error;
        auto disk = LoopDisk::create({"Loose", "Pinned"}, true, 96, &error);
        QVERIFY2(disk, qPrintable(error));
        for (const QString &v : disk->volumes())
            QVERIFY2(disk->mount(v, &error), qPrintable(error));
        const QList<Drive> drives = Drive::group(VolumeLister::list());
        const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive &d) { return d.key == disk->name(); });
        QVERIFY(drive != drives.end());
        QCOMPARE(drive->volumes.size(), 2);
        const Volume pinned = drive->volumes[1];
        // The test relies on the order of the volumes: index 0 must be the loose partition and
        // index 1 the pinned one.
        QCOMPARE(pinned.name, QStringLiteral("Pinned"));
        Holder holder(pinned.mountPath);

        const auto result = await(Unmounter::shared().unmount(drive->volumes, false, true, deadline));
        QVERIFY(result);
        QCOMPARE(result->outcome.kind(), UnmountOutcome::Kind::busy);
        QCOMPARE(result->volume, std::optional(pinned));
        // A refusal does not roll back: the partition unmounted before it stays unmounted, while
        // the held one and the loop device remain.
        QVERIFY(!isMounted(drive->volumes[0].mountPath));
        QVERIFY(isMounted(pinned.mountPath));
        QVERIFY(loopAttached(disk->name()));
    }

    void kernelPathForMountsUDisksDoesNotManage()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(runCommand("mount", {"-t", "tmpfs", "-o", "size=1m", "vornik-test", dir.path()}, &error), qPrintable(error));
        // Runs before the temporary directory is removed, as it is declared later; a check that
        // fails midway therefore leaves no tmpfs behind. The unmount is lazy because a holder
        // could still be there.
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            if (isMounted(dir.path()))
                runCommand("umount", {"-l", dir.path()}, &ignored);
        });
        Volume volume;
        volume.mountPath = dir.path();
        volume.isNetwork = true; // addressed by path only, like a share
        {
            Holder holder(dir.path());
            QCOMPARE(await(Unmounter::shared().unmountOne(volume, false, deadline)), std::optional(UnmountOutcome::busy()));
            QCOMPARE(await(Unmounter::shared().unmountOne(volume, true, deadline)), std::optional(UnmountOutcome::ok()));
            QVERIFY(!isMounted(dir.path()));
        }
        // The forced request took the first tmpfs away, so a new one is needed to show the
        // unforced success with no holder.
        QVERIFY2(runCommand("mount", {"-t", "tmpfs", "-o", "size=1m", "vornik-test", dir.path()}, &error), qPrintable(error));
        QCOMPARE(await(Unmounter::shared().unmountOne(volume, false, deadline)), std::optional(UnmountOutcome::ok()));
        QVERIFY(!isMounted(dir.path()));
    }

    void mountPointsThatAreNotUtf8AreReleased()
    {
        // A stranger's stick may name a folder in any encoding; here Latin-1 and a stray byte.
        QTemporaryDir dir;
        // Neither byte is valid UTF-8 here: 0xe9 would need continuation bytes but a space
        // follows, and 0xff never occurs. The space also ends the hex escape.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9 \xff";
        QVERIFY(::mkdir(raw.constData(), 0755) == 0);
        // Compares bytes, because decoding turns invalid ones into replacement characters and the
        // text no longer tells which folder was meant.
        const auto mountedRaw = [&] {
            for (const MountEntry &e : MountInfo::read(SystemRoots().mountInfo)) {
                if (e.mountPointBytes == raw)
                    return true;
            }
            return false;
        };

        // The kernel's path, for a mount UDisks2 does not manage.
        QVERIFY(::mount("vornik-test", raw.constData(), "tmpfs", 0, "size=1m") == 0);
        Volume share;
        // The text form is lossy; only mountPathBytes still leads to the folder.
        share.mountPath = QString::fromUtf8(raw);
        share.mountPathBytes = raw;
        share.isNetwork = true;
        QCOMPARE(await(Unmounter::shared().unmountOne(share, false, deadline)), std::optional(UnmountOutcome::ok()));
        QVERIFY(!mountedRaw());

        // UDisks2's, for a listed disk: unmounted and ejected.
        QString error;
        auto disk = LoopDisk::create({"Raw"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        // Mounted by a direct system call, which takes the raw bytes as they are and lets the test
        // choose the folder.
        QVERIFY(::mount(QFile::encodeName(disk->volumes().first()).constData(), raw.constData(), "ext4", 0, nullptr) == 0);
        const auto cleanup = qScopeGuard([&] {
            if (mountedRaw())
                ::umount2(raw.constData(), MNT_DETACH);
        });
        std::optional<Volume> volume;
        // The lambda lists the volumes again on each try, until the new mount shows up or the
        // macro's time runs out.
        QTRY_VERIFY([&] {
            for (const Volume &v : VolumeLister::list()) {
                if (v.mountPathBytes == raw)
                    volume = v;
            }
            return volume.has_value();
        }());
        QCOMPARE(volume->mountPath, QString::fromUtf8(raw)); // shown with replacement characters
        const UnmountResult result = await(Unmounter::shared().unmount({*volume}, false, true, deadline)).value();
        QVERIFY2(result.outcome == UnmountOutcome::ok(), qPrintable(debugText(result.outcome)));
        QVERIFY(!mountedRaw());
        QVERIFY(!loopAttached(disk->name()));
    }

    void kernelEjectDetachesALoopDevice()
    {
        QString error;
        auto disk = LoopDisk::create({"Bare"}, false, 16, &error);
        QVERIFY2(disk, qPrintable(error));
        KernelDisks kernel{SystemRoots{}};
        QCOMPARE(UnmountTesting::await(kernel.eject(disk->name())), std::optional(ServiceAnswer{UnmountOutcome::ok()}));
        QTRY_VERIFY(!loopAttached(disk->name()));
        // The node may outlive the detach, so a loop without a file must give the same answer as a
        // name that never existed.
        QCOMPARE(UnmountTesting::await(kernel.eject(disk->name())), std::optional(ServiceAnswer{UnmountOutcome::notMounted()}));
        QCOMPARE(UnmountTesting::await(kernel.eject(QStringLiteral("nosuchdisk9"))),
                 std::optional(ServiceAnswer{UnmountOutcome::notMounted()}));
    }

    void hungUnmountTimesOutWhileTheCallerRuns()
    {
        QString error;
        // Declared first and so destroyed last: until its destructor aborts the connection, the
        // unmount requested below stays stuck in the kernel.
        auto stuck = StuckMount::start(&error);
        QVERIFY2(stuck, qPrintable(error));
        Volume volume;
        volume.mountPath = stuck->mountPoint();
        // Drops the five characters of "/dev/", so /dev/loop7 becomes loop7.
        volume.bsdName = stuck->device().mid(5); // UDisks2 sees no file system on it: the kernel path
        int ticks = 0;
        QTimer ticker;
        // The timer fires only while this thread's event loop runs, so the count shows that
        // waiting for the unmount did not block the caller.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(await(Unmounter::shared().unmountOne(volume, false, 2.0)), std::optional(UnmountOutcome::timedOut()));
        const qint64 elapsed = clock.elapsed();
        // The limit is 2000 ms; 50 ms less is accepted for timer inaccuracy, and the upper bound
        // leaves room for a slow machine.
        QVERIFY2(elapsed >= 1950 && elapsed < 4000, qPrintable(QString::number(elapsed)));
        // Two seconds at 50 ms make about 40 ticks; 30 allows for some delay, while a blocked
        // thread would count hardly any.
        QVERIFY2(ticks >= 30, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
        // The stuck request does not hold up the next one.
        QCOMPARE(await(Unmounter::shared().ejectDisk(QStringLiteral("nosuchdisk9"), 2.0)),
                 std::optional(UnmountOutcome::notMounted()));
    }
};

// Starts a QCoreApplication without a GUI, enough for the event loop that the timers and polling
// macros need. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestUnmountIntegration)
#include "test_unmount_integration.moc"
