// vornikctl as an ordinary desktop user (vornik-tester, made by the integration environment):
// the user's own FUSE share is unmounted through fusermount3, a share root mounted is refused
// with the reason umount(8) gives, and a holder scan counts the processes it may not look into.
#include "volumes/volumelister.h"

#include "hungmount.h"
#include "loopdisk.h"
#include "testsupport.h"
#include "testuser.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>

// Runs as root and starts each command under test through runuser as the test user, so one slot
// can mix root's mounts and holders with the user's view of them. The slots share only the folder
// `home`, which initTestCase hands to the user first. The checks read exit codes and output, and
// then the mount list, to see whether the mount really went or stayed.
class TestAsUser : public QObject {
    Q_OBJECT

    QTemporaryDir home{QStringLiteral("/tmp/vornik-user-XXXXXX")};

private slots:
    void initTestCase()
    {
        // A QTemporaryDir is open to its owner alone, here root. Without the change of owner the
        // user could neither create nor reach a mount point in it.
        VORNIK_REQUIRE_TEST_USER(home);
    }

    void theUsersOwnShareIsUnmountedThroughFusermount()
    {
        const QString mountPoint = home.filePath(QStringLiteral("own share"));
        // The user makes the folder, because fusermount3 lets ordinary users mount only where they
        // may write.
        QVERIFY(TestUser::run({"mkdir", mountPoint}).exitCode == 0);
        const auto mounted = TestUser::run({TestUser::reachable(HUNGFS), "-o", "subtype=sshfs,fsname=ada@server:/", mountPoint});
        QVERIFY2(mounted.exitCode == 0, mounted.err.constData());
        QTRY_VERIFY(VolumeLister::mountedPaths().contains(mountPoint));

        const auto result = TestUser::run({TestUser::reachable(VORNIKCTL), "unmount", mountPoint});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QCOMPARE(result.out, QByteArray("Unmounted " + mountPoint.toUtf8() + ".\n"));
        // Checked without a retry, unlike the mounting above: when the command returns, the mount
        // must already be gone.
        QVERIFY(!VolumeLister::mountedPaths().contains(mountPoint));
    }

    void aShareRootMountedIsRefusedWithTheReason()
    {
        QString error;
        // Started by this process, so the mount is root's although its type is that of a user's
        // share.
        auto share = HungMount::start(QStringLiteral("sshfs"), &error, HungMount::State::alive);
        QVERIFY2(share, qPrintable(error));
        // Open to others, as /media and /mnt are: the refusal is about the mount, not the folder.
        QFile::setPermissions(QFileInfo(share->mountPoint()).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const auto result = TestUser::run({TestUser::reachable(VORNIKCTL), "unmount", share->mountPoint()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("must be superuser"), result.err.constData());
        QVERIFY(VolumeLister::mountedPaths().contains(share->mountPoint()));
    }

    void anFstabUserMountIsUnmountedThroughUmount()
    {
        QString error;
        auto disk = LoopDisk::create({"Fstab"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const QString mountPoint = home.filePath(QStringLiteral("fstab stick"));
        QVERIFY(QDir().mkpath(mountPoint));
        // A line of the administrator's that lets whoever mounts it unmount it again.
        QFile fstab(QStringLiteral("/etc/fstab"));
        // Asked before the open, which creates a missing file; afterwards the answer would always
        // be yes.
        const bool existed = fstab.exists();
        QVERIFY(fstab.open(QIODevice::ReadWrite));
        // Reading to the end also leaves the position there, so the write below appends.
        const QByteArray before = fstab.readAll();
        QByteArray escaped = mountPoint.toUtf8();
        // Blanks separate the fields of fstab, so "fstab stick" has to be written as
        // "fstab\040stick".
        escaped.replace(' ', "\\040");
        fstab.write((before.isEmpty() || before.endsWith('\n') ? "" : "\n") + disk->device().toUtf8() + ' ' + escaped
                    + " ext4 user,noauto 0 0\n");
        fstab.close();
        // A failed QVERIFY returns from the slot, so the clean-up sits in a guard. It is destroyed
        // before `disk`, so the volume is unmounted before its device goes.
        const auto restore = qScopeGuard([&] {
            QString ignored;
            if (VolumeLister::mountedPaths().contains(mountPoint))
                runCommand("umount", {"-l", mountPoint}, &ignored);
            if (!existed) {
                QFile::remove(fstab.fileName());
            } else if (fstab.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                fstab.write(before);
                fstab.close();
            }
        });
        // Only the mount point is given: mount then takes device and options from fstab, where
        // "user" permits it.
        const auto mounted = TestUser::run({"mount", mountPoint});
        QVERIFY2(mounted.exitCode == 0, mounted.err.constData());
        QTRY_VERIFY(VolumeLister::mountedPaths().contains(mountPoint));

        const auto result = TestUser::run({TestUser::reachable(VORNIKCTL), "unmount", mountPoint});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QVERIFY(!VolumeLister::mountedPaths().contains(mountPoint));
    }

    void holdersCountWhatTheUserMayNotSee()
    {
        QString error;
        auto disk = LoopDisk::create({"Theirs"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        // Where the user can look (root's own /media/root is closed to others).
        const QString mountPoint = home.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY2(runCommand("mount", {disk->volumes().first(), mountPoint}, &error), qPrintable(error));
        // The lazy unmount works even while a process still has its working directory there.
        const auto unmount = qScopeGuard([&] {
            QString ignored;
            runCommand("umount", {"-l", mountPoint}, &ignored);
        });
        QProcess rootHolder; // root's, so invisible to the user
        rootHolder.setWorkingDirectory(mountPoint);
        rootHolder.start(QStringLiteral("sleep"), {"300"});
        QVERIFY(rootHolder.waitForStarted());
        const auto result = TestUser::run({TestUser::reachable(VORNIKCTL), "holders", "--json", mountPoint});
        // Stopped before the checks, so that a failing one leaves no sleep behind.
        rootHolder.kill();
        rootHolder.waitForFinished();
        QVERIFY2(result.exitCode == 0 || result.exitCode == 2, result.err.constData());
        // Needed before the next check, which would also pass on output without the key.
        QVERIFY2(result.out.contains("\"unreadable\""), result.out.constData());
        QVERIFY2(!result.out.contains("\"unreadable\": 0"), result.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestAsUser)
#include "test_as_user.moc"
