// What the kernel holds on a drive when no process does, on real disks: a file system mounted
// inside the volume, a disk image attached from a file on it, a swap file on it, and a mount kept
// alive in another mount namespace. Each ends in an eject done from the page that names it.
#include "realmodel.h"

#include "services/l10n.h"

#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts a real kernel hold on a loop disk, lets the eject be refused, and checks that the model
// names the hold by kind and path. Each test arms a scope guard to undo its hold, takes a copy of
// the drive, and calls refusedFor, which ejects and waits for the unknown page to settle. Three
// tests then pass the hold's key to releaseSystemHold, while the swap test clears the hold itself
// and retries. ejectedInTheEnd closes each test by waiting for the banner and for the loop device
// to lose its backing file.
std::optional<SystemHold> holdOfKind(const QList<SystemHold> &holds, SystemHold::Kind kind)
{
    for (const SystemHold &h : holds) {
        if (h.kind == kind)
            return h;
    }
    return std::nullopt;
}

// Takes a bare name such as "loop7". The kernel shows backing_file only while a file is attached,
// whereas the node under /dev can stay after a detach, so the node would prove nothing.
bool loopAttached(const QString &name)
{
    return QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name));
}

} // namespace

class TestModelSystemHolds : public QObject, public RealModel {
    Q_OBJECT

    // Ejects the disk's drive and waits for the page that names what the system holds.
    std::optional<SystemHold> refusedFor(const LoopDisk &disk, SystemHold::Kind kind)
    {
        const auto drive = listed(disk);
        if (!drive)
            return std::nullopt;
        model->eject(*drive);
        // The page can be up while the model is still working, so the holds are read only after
        // that ends. unknown() is tested before it is dereferenced.
        if (!QTest::qWaitFor([&] { return model->page() == Page::unknown && model->unknown()
                                       && !model->unknown()->working; }, 30000)) {
            qWarning() << "page" << model->pageName() << "banner" << (model->banner() ? model->banner()->text : QString());
            return std::nullopt;
        }
        // The page came but without the expected kind: what it did list is logged, since the
        // caller only sees an empty result.
        if (!holdOfKind(model->unknown()->systemHolds, kind))
            qWarning() << "held by" << model->property("unknown");
        return holdOfKind(model->unknown()->systemHolds, kind);
    }

    bool ejectedInTheEnd(const LoopDisk &disk, const Drive &drive)
    {
        // The detach may trail the banner, so it gets its own wait, begun only once the banner is
        // right. The title comes from the caller's copy because the model may have dropped the
        // drive by then.
        const bool ended = QTest::qWaitFor([&] { return model->page() == Page::drives && model->banner()
                                         && model->banner()->text == L10n::tr("banner.ejected", drive.title()); }, 30000)
            && QTest::qWaitFor([&] { return !loopAttached(disk.name()); }, 10000);
        // What the page was left saying, for a run that ends otherwise.
        if (!ended)
            qWarning() << "page" << model->pageName() << "banner" << (model->banner() ? model->banner()->text : QString())
                       << "unknown" << model->property("unknown") << "loop attached" << loopAttached(disk.name());
        return ended;
    }

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        preparePreferences();
    }
    // A fresh model per test, so a page or banner left by an earlier eject cannot satisfy a wait.
    void init() { createModel(); }
    // Runs after the test's locals are gone, so the guards and the disk are finished with before
    // the model is.
    void cleanup() { model.reset(); }

    void aVolumeMountedInsideIsUnmountedFromThePage()
    {
        auto disk = mountedDisk({"Nest"});
        QVERIFY(disk);
        const QString inner = disk->mountPoints().first() + "/inner";
        QVERIFY(QDir().mkpath(inner));
        QString error;
        // A mount inside the volume keeps the outer one busy although no process has a file open
        // there.
        QVERIFY2(runCommand("mount", {"-t", "tmpfs", "-o", "size=1m", "nested", inner}, &error), qPrintable(error));
        // Declared after the disk, so it runs before the disk object is destroyed. After a good
        // run the inner mount is already gone and the failing command is ignored.
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            runCommand("umount", {"-l", inner}, &ignored);
        });
        const auto drive = listed(*disk);
        const auto hold = refusedFor(*disk, SystemHold::Kind::nestedMount);
        QVERIFY(hold);
        QCOMPARE(hold->path, inner);
        // Releasing the hold is the last thing asked of the model; the eject has to follow without
        // another call.
        model->releaseSystemHold(hold->key());
        QVERIFY(ejectedInTheEnd(*disk, *drive));
    }

    void aDiskImageOnItIsDetachedFromThePage()
    {
        auto disk = mountedDisk({"Images"});
        QVERIFY(disk);
        const QString image = disk->mountPoints().first() + "/inner.img";
        QString error;
        QVERIFY2(runCommand("truncate", {"-s", "8M", image}, &error), qPrintable(error));
        const auto loop = runCommand("losetup", {"-f", "--show", image}, &error);
        QVERIFY2(loop, qPrintable(error));
        // losetup prints a line such as "/dev/loop9"; without the newline and the first five
        // characters it is "loop9", the form loopAttached takes.
        const QString innerLoop = loop->trimmed().mid(5);
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            if (loopAttached(innerLoop))
                runCommand("losetup", {"-d", "/dev/" + innerLoop}, &ignored);
        });
        const auto drive = listed(*disk);
        const auto hold = refusedFor(*disk, SystemHold::Kind::diskImage);
        QVERIFY(hold);
        QCOMPARE(hold->path, image);
        QCOMPARE(hold->device, innerLoop);
        model->releaseSystemHold(hold->key());
        QVERIFY(ejectedInTheEnd(*disk, *drive));
        QVERIFY(!loopAttached(innerLoop));
    }

    void aSwapFileIsExplainedAndNeverSwitchedOff()
    {
        auto disk = mountedDisk({"Swap"});
        QVERIFY(disk);
        const QString swap = disk->mountPoints().first() + "/swapfile";
        QString error;
        // The blocks are really written because swapon refuses a file with holes, which is what
        // truncate would make.
        QVERIFY2(runCommand("dd", {"if=/dev/zero", "of=" + swap, "bs=1M", "count=16", "status=none"}, &error), qPrintable(error));
        QFile::setPermissions(swap, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY2(runCommand("mkswap", {swap}, &error), qPrintable(error));
        // A system that cannot swap to this file skips the test. The guard is armed only
        // afterwards, when there is swap to switch off.
        if (!runCommand("swapon", {swap}, &error))
            QSKIP(qPrintable("swap files cannot be used here: " + error));
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            runCommand("swapoff", {swap}, &ignored);
        });
        const auto drive = listed(*disk);
        const auto hold = refusedFor(*disk, SystemHold::Kind::swapFile);
        QVERIFY(hold);
        QCOMPARE(hold->path, swap);
        const QVariantList rows = model->property("unknown").toMap().value("systemHolds").toList();
        QCOMPARE(rows.first().toMap().value("action").toString(), QString()); // only the administrator's to do
        // The swap is switched off outside the model, so it takes retryNow, not releaseSystemHold,
        // to start the eject again.
        QVERIFY2(runCommand("swapoff", {swap}, &error), qPrintable(error));
        model->retryNow();
        QVERIFY(ejectedInTheEnd(*disk, *drive));
    }

    void aMountKeptInAnotherNamespaceIsNamedAndItsProcessQuit()
    {
        // Mounted on a folder that stays: removing a mount point (as UDisks2 does with its own)
        // would detach the sandbox's copy too.
        QString error;
        auto disk = LoopDisk::create({"Namespace"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        // Declared before the unmount guard, so the volume is detached before the folder is
        // deleted. The other way round, the deletion would reach into the mounted volume.
        QTemporaryDir folder;
        const QString mountPoint = folder.filePath("Namespace");
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY2(runCommand("mount", {disk->device(), mountPoint}, &error), qPrintable(error));
        const auto unmount = qScopeGuard([&] {
            QString ignored;
            runCommand("umount", {"-l", mountPoint}, &ignored);
        });
        // A sandbox's copy of the mount table: unmounting here leaves its mount alive.
        QProcess sandbox;
        // Private propagation keeps an unmount out here from reaching the copy. unshare execs
        // sleep, so the pid stays the same, and 300 seconds outlast the waits below.
        sandbox.start("unshare", {"-m", "--propagation", "private", "sleep", "300"});
        QVERIFY(sandbox.waitForStarted());
        const auto cleanup = qScopeGuard([&] {
            sandbox.kill();
            sandbox.waitForFinished();
        });
        QVERIFY(QTest::qWaitFor([&] {
            QFile table(QStringLiteral("/proc/%1/mountinfo").arg(sandbox.processId()));
            return table.open(QIODevice::ReadOnly) && table.readAll().contains(mountPoint.toUtf8());
        }, 5000));
        const auto drive = listed(*disk);
        const auto hold = refusedFor(*disk, SystemHold::Kind::otherNamespace);
        QVERIFY(hold);
        // For this kind of hold the path field carries the process's name, not a file.
        QCOMPARE(hold->path, QStringLiteral("sleep"));
        QCOMPARE(*hold->pid, qint32(sandbox.processId()));
        QVERIFY(loopAttached(disk->name())); // never ejected under the sandbox's mount
        model->releaseSystemHold(hold->key());
        QVERIFY(ejectedInTheEnd(*disk, *drive));
    }
};

QTEST_GUILESS_MAIN(TestModelSystemHolds)
#include "test_model_system_holds.moc"
