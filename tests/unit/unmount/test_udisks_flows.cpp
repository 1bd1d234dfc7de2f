// The unmounter against UDisks2's documented answers, from a fake daemon on a private bus (a
// real LUKS mapping needs device-mapper, which these machines' kernel lacks): an encrypted
// stick is unmounted, locked, ejected and powered off in that order, an encrypted disk image
// locked before it is detached; a card reader whose other slot is busy still counts as ejected;
// refusals and denials come back as what they are; a password dialog holds the deadline only
// until the operation has begun.
#include "fakeudisks.h"

#include "unmount/kerneldisks.h"
#include "unmount/udiskserrors.h"
#include "unmount/udisksdisks.h"
#include "unmount/unmounter.h"

#include "privatebus.h"
#include "unmounttesting.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

// addColumn and QFETCH carry the values through the metatype system, which has to know these two
// types.
Q_DECLARE_METATYPE(FakeUDisks::Error)
Q_DECLARE_METATYPE(std::optional<FakeUDisks::Error>)

namespace {

// The space is deliberate test data: it has to travel through the mount table as \040 and come
// back as the same path.
const QString mountPoint = QStringLiteral("/media/ada/Secret Files");
const QString udisksError = QStringLiteral("org.freedesktop.UDisks2.Error.");

} // namespace

// All tests share one private bus and one mount table path. Each builds its own fake, whose add
// function overwrites the table, and each gives the service name back at the end so that the next
// fake can claim it.
class TestUDisksFlows : public QObject {
    Q_OBJECT

    PrivateBus bus;
    QTemporaryDir dir;
    SystemRoots roots;

    // The result, or a failure "never answered" when none came within 20 s.
    UnmountResult eject(FakeUDisks &fake, const QString &bsdName, bool force = false, double deadline = 10.0,
                        const QString &disk = QStringLiteral("sdb"))
    {
        // QtDBus hands out an existing connection again when the name is known, so random names
        // keep tests apart. The service and the client each get one, so calls really cross the
        // bus.
        const QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QUuid::createUuid().toString());
        const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QUuid::createUuid().toString());
        // QVERIFY cannot be used here, as it returns without a value from a function that must
        // return a result.
        if (!fake.serve(service))
            qFatal("cannot serve the fake UDisks2");
        Volume volume;
        volume.mountPath = mountPoint;
        // The kernel's name, such as "dm-0", while the fake keys the same device by its escaped
        // object path element "dm_2d0".
        volume.bsdName = bsdName;
        volume.physicalDisk = disk;
        volume.name = QStringLiteral("Secret Files");
        // The roots point into the temporary directory, so the mount table consulted is the one
        // the fake writes and not the machine's own.
        Unmounter unmounter(std::make_unique<UDisksDisks>(client), std::make_unique<KernelDisks>(roots), roots);
        const UnmountResult result = UnmountTesting::await(unmounter.unmount({volume}, force, true, deadline))
                                         .value_or(UnmountResult{UnmountOutcome::failed(-1, QStringLiteral("never answered")), volume});
        // Unregistering needs a non-const connection; the copy refers to the same one. If the name
        // stayed taken, serve() would fail for the next fake. The object tree goes too, as the
        // fake lives on the caller's stack.
        QDBusConnection(service).unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
        QDBusConnection(service).unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);
        return result;
    }

private slots:
    // Runs once before the tests. The address must be there before anyone connects, and the paths
    // must be set before a fake is built, since it copies the mount table's path.
    void initTestCase()
    {
        QVERIFY(bus.start({QStringLiteral("--session")}));
        QVERIFY(!bus.waitForAddress().isEmpty());
        roots.mountInfo = dir.filePath(QStringLiteral("mountinfo"));
        roots.sys = dir.filePath(QStringLiteral("sys")); // empty: the kernel knows nothing of the fake
        roots.dev = dir.filePath(QStringLiteral("dev"));
    }

    void anEncryptedStickIsLockedBeforeItIsEjected()
    {
        FakeUDisks fake(roots.mountInfo);
        fake.addEncryptedStick(mountPoint);
        // The mounted file system is on the cleartext device, so the volume is dm-0 while its disk
        // is still sdb.
        const UnmountResult result = eject(fake, QStringLiteral("dm-0"));
        QVERIFY2(result.outcome == UnmountOutcome::ok(), qPrintable(debugText(result.outcome) + fake.calls.join(", ")));
        // The order is forced by the fake: it refuses to lock while dm_2d0 is mounted, and refuses
        // to eject while sdb1 is unlocked.
        QCOMPARE(fake.calls, (QStringList{"Filesystem.Unmount dm_2d0", "Encrypted.Lock sdb1", "Drive.Eject Fake_Stick_1234",
                                          "Drive.PowerOff Fake_Stick_1234"}));
        QVERIFY(fake.blocks.value("/org/freedesktop/UDisks2/block_devices/sdb1").cleartext == "/");
    }

    // The kernel answers the detach of an image still in use with a deferred detach, reported
    // as success: its unlocked containers must be locked first, and a refused lock stops it.
    void anEncryptedImageIsLockedBeforeItIsDetached_data()
    {
        QTest::addColumn<std::optional<FakeUDisks::Error>>("lockError");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        // Common to all rows: what differs is whether Loop.Delete follows the lock.
        const QStringList locked{"Filesystem.Unmount dm_2d0", "Encrypted.Lock loop0p1"};
        QTest::newRow("locked, then detached") << std::optional<FakeUDisks::Error>() << int(UnmountOutcome::Kind::ok)
                                               << locked + QStringList{"Loop.Delete loop0"};
        // The error name is the general "Failed"; what says busy is the text. The next row has a
        // name of its own for the refusal and must come out as failed instead.
        QTest::newRow("lock refused: busy, not detached")
            << std::optional(FakeUDisks::Error{udisksError + "Failed", "Error locking /dev/dm-0 (/dev/loop0p1): Failed to deactivate device: Device or resource busy"})
            << int(UnmountOutcome::Kind::busy) << locked;
        QTest::newRow("lock not authorized: failed, not detached")
            << std::optional(FakeUDisks::Error{udisksError + "NotAuthorized", "Not authorized to perform operation"})
            << int(UnmountOutcome::Kind::failed) << locked;
    }

    void anEncryptedImageIsLockedBeforeItIsDetached()
    {
        QFETCH(std::optional<FakeUDisks::Error>, lockError);
        QFETCH(int, kind);
        QFETCH(QStringList, calls);
        FakeUDisks fake(roots.mountInfo);
        fake.addEncryptedImage(mountPoint);
        // A scripted error is answered before the fake touches its state, so the container stays
        // unlocked, as checked below.
        if (lockError)
            fake.errors.insert("Encrypted.Lock", *lockError);
        const UnmountResult result = eject(fake, QStringLiteral("dm-0"), false, 10.0, QStringLiteral("loop0"));
        QVERIFY2(int(result.outcome.kind()) == kind, qPrintable(debugText(result.outcome) + " / " + fake.calls.join(", ")));
        QCOMPARE(fake.calls, calls);
        // value() returns a copy and, unlike the index operator, adds no entry if the path is
        // missing.
        const FakeUDisks::Block image = fake.blocks.value("/org/freedesktop/UDisks2/block_devices/loop0");
        const FakeUDisks::Block partition = fake.blocks.value("/org/freedesktop/UDisks2/block_devices/loop0p1");
        QCOMPARE(image.backingFile.isEmpty(), !lockError); // detached only when locked
        QCOMPARE(partition.cleartext == "/", !lockError);
        if (lockError && result.outcome.is(UnmountOutcome::Kind::failed))
            QCOMPARE(result.outcome.failure()->message, std::optional<QString>(lockError->message));
    }

    void answersAfterTheUnmount_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<FakeUDisks::Error>("error");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");

        // The expected calls stop at the step that fails, so each list also proves that nothing
        // was tried after it.
        const QStringList throughEject{"Filesystem.Unmount sdb1", "Drive.Eject Fake_Stick_1234"};
        const QStringList throughPowerOff = throughEject + QStringList{"Drive.PowerOff Fake_Stick_1234"};
        // This row and the next share the error name DeviceBusy and differ only in the message. A
        // sibling drive in use still counts as ejected, because the medium's own eject went
        // through; this drive in use does not.
        QTest::newRow("card reader, other slot busy: ejected")
            << false << "Drive.PowerOff"
            << FakeUDisks::Error{udisksError + "DeviceBusy", "A drive that is part of the same device is in use: Device /dev/sdc1 is mounted"}
            << int(UnmountOutcome::Kind::ok) << throughPowerOff;
        QTest::newRow("power off refused for this drive: busy")
            << false << "Drive.PowerOff"
            << FakeUDisks::Error{udisksError + "DeviceBusy", "The drive in use: Device /dev/sdb1 is mounted"}
            << int(UnmountOutcome::Kind::busy) << throughPowerOff;
        // The refused eject ends the flow, so no power off is expected.
        QTest::newRow("eject not authorized")
            << false << "Drive.Eject" << FakeUDisks::Error{udisksError + "NotAuthorized", "Not authorized to perform operation"}
            << int(UnmountOutcome::Kind::failed) << throughEject;
        // The error is scripted directly, without askPassword, so the call is recorded once and no
        // dialog is played.
        QTest::newRow("unmount needs a password the user did not give")
            << false << "Filesystem.Unmount"
            << FakeUDisks::Error{udisksError + "NotAuthorizedDismissed", "The authentication dialog was dismissed"}
            << int(UnmountOutcome::Kind::failed) << QStringList{"Filesystem.Unmount sdb1"};
        QTest::newRow("lock refused: busy, nothing ejected")
            << true << "Encrypted.Lock"
            << FakeUDisks::Error{udisksError + "Failed", "Error locking /dev/dm-0 (/dev/sdb1): Failed to deactivate device: Device or resource busy"}
            << int(UnmountOutcome::Kind::busy) << QStringList{"Filesystem.Unmount dm_2d0", "Encrypted.Lock sdb1"};
    }

    void answersAfterTheUnmount()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, failing);
        QFETCH(FakeUDisks::Error, error);
        QFETCH(int, kind);
        QFETCH(QStringList, calls);
        FakeUDisks fake(roots.mountInfo);
        if (encrypted)
            fake.addEncryptedStick(mountPoint);
        else
            fake.addPlainStick(mountPoint);
        // Fails just this one method; the others keep answering from the fake's state.
        fake.errors.insert(failing, error);
        const UnmountResult result = eject(fake, encrypted ? QStringLiteral("dm-0") : QStringLiteral("sdb1"));
        QCOMPARE(fake.calls, calls);
        QCOMPARE(int(result.outcome.kind()), kind);
        if (result.outcome.is(UnmountOutcome::Kind::failed)) {
            // The service's own reason reaches the user, with the status of its error name.
            QCOMPARE(result.outcome.failure()->message, std::optional<QString>(error.message));
            QCOMPARE(result.outcome.failure()->code, UDisksErrors::statusFor(error.name));
        }
    }

    void aPasswordDialogHoldsTheDeadline_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("calls");
        // Both rows begin alike: a first try that forbids a dialog and is refused, then a second
        // that allows it.
        const QStringList asked{"Filesystem.Unmount refused without a dialog", "Filesystem.Unmount asks for a password"};
        QTest::newRow("password given after the deadline: ejected")
            << true << int(UnmountOutcome::Kind::ok)
            << asked + QStringList{"Filesystem.Unmount sdb1", "Drive.Eject Fake_Stick_1234", "Drive.PowerOff Fake_Stick_1234"};
        // A dismissed dialog is answered before the operation is reached, so no
        // "Filesystem.Unmount sdb1" is recorded.
        QTest::newRow("dialog dismissed after the deadline: a failure, not a volume that hangs")
            << false << int(UnmountOutcome::Kind::failed) << asked;
    }

    void aPasswordDialogHoldsTheDeadline()
    {
        QFETCH(bool, given);
        QFETCH(int, kind);
        QFETCH(QStringList, calls);
        FakeUDisks fake(roots.mountInfo);
        fake.addPlainStick(mountPoint);
        fake.askPassword = {"Filesystem.Unmount"};
        // Three times the deadline of 0.5 s given below. If the deadline ran on during the dialog,
        // both rows would time out instead of reporting what the user decided.
        fake.passwordDelayMs = 1500;
        fake.passwordGiven = given;
        const UnmountResult result = eject(fake, QStringLiteral("sdb1"), false, 0.5);
        QVERIFY2(int(result.outcome.kind()) == kind, qPrintable(debugText(result.outcome)));
        QCOMPARE(fake.calls, calls);
        // The kind alone would not tell a dismissed dialog from another failure.
        if (!given)
            QCOMPARE(result.outcome.denial(), UnmountOutcome::Denial::dismissed);
    }

    // Once the operation's Job is there the password has been given and the disk itself is at
    // work: from then on the deadline runs again, and a disk that hangs in it is not waited for.
    void theDeadlineRunsAgainOnceTheJobHasBegun()
    {
        FakeUDisks fake(roots.mountInfo);
        fake.addPlainStick(mountPoint);
        fake.askPassword = {"Filesystem.Unmount"};
        fake.passwordDelayMs = 300;
        fake.announceJob = true;
        // The dialog ends after 300 ms and the job is announced then, but the answer is due only
        // at about 4300 ms. With a deadline of 0.5 s that leaves ample room for the timeout to
        // come first.
        fake.answerDelayMs = 4000;
        const UnmountResult result = eject(fake, QStringLiteral("sdb1"), false, 0.5);
        QCOMPARE(result.outcome, UnmountOutcome::timedOut());
        // The unmount itself is missing from the list because the fake records it when it answers,
        // which is after the result is already in.
        QCOMPARE(fake.calls, (QStringList{"Filesystem.Unmount refused without a dialog", "Filesystem.Unmount asks for a password",
                                          "Job filesystem-unmount"}));
        // The late answer comes and is dropped before the fake goes.
        QTRY_VERIFY_WITH_TIMEOUT(fake.calls.contains("Filesystem.Unmount sdb1"), 10000);
    }

    // A container locked from the holders page goes the way of every request: asked without a
    // dialog first, then with one while its deadline stands still, and refused as what it is.
    void aContainerIsLockedUnderTheDeadline_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<int>("kind");
        // The password takes 1 s against a deadline of 0.3 s, so this row passes only if the
        // deadline is held during the dialog.
        QTest::newRow("password given after the deadline: locked") << false << int(UnmountOutcome::Kind::ok);
        QTest::newRow("its file system still mounted: busy") << true << int(UnmountOutcome::Kind::busy);
    }

    void aContainerIsLockedUnderTheDeadline()
    {
        QFETCH(bool, mounted);
        QFETCH(int, kind);
        FakeUDisks fake(roots.mountInfo);
        fake.addEncryptedImage(mountPoint);
        // The fake's lock looks at the map alone, so clearing the mount points there is enough for
        // it to succeed.
        if (!mounted)
            fake.blocks["/org/freedesktop/UDisks2/block_devices/dm_2d0"].mountPoints.clear();
        fake.askPassword = {"Encrypted.Lock"};
        fake.passwordDelayMs = 1000;
        // The same setup as in eject(), spelled out because this test calls lockContainer, which
        // takes the container's name and no volume.
        const QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QUuid::createUuid().toString());
        const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QUuid::createUuid().toString());
        QVERIFY(fake.serve(service));
        Unmounter unmounter(std::make_unique<UDisksDisks>(client), std::make_unique<KernelDisks>(roots), roots);
        const auto outcome = UnmountTesting::await(unmounter.lockContainer(QStringLiteral("loop0p1"), 0.3));
        // Given back before the checks below, since a failing QVERIFY returns at once and would
        // leave the name taken for the next test.
        QDBusConnection(service).unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
        QDBusConnection(service).unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"), QDBusConnection::UnregisterTree);
        // An empty result means that no answer came; it must be ruled out before the outcome is
        // dereferenced.
        QVERIFY(outcome);
        QVERIFY2(int(outcome->kind()) == kind, qPrintable(debugText(*outcome)));
        // The same for both rows: the password is given each time, and the busy refusal comes from
        // the lock itself, which is recorded before it is judged.
        QCOMPARE(fake.calls, (QStringList{"Encrypted.Lock refused without a dialog", "Encrypted.Lock asks for a password",
                                          "Encrypted.Lock loop0p1"}));
        QCOMPARE(fake.blocks.value("/org/freedesktop/UDisks2/block_devices/loop0p1").cleartext == "/", !mounted);
    }

    void powerOffAloneRefusedBySiblingIsNoEject()
    {
        // Without a medium to eject, a drive that stays powered has not been made safe.
        FakeUDisks fake(roots.mountInfo);
        fake.addPlainStick(mountPoint);
        // With no eject to succeed first, the same sibling refusal that answersAfterTheUnmount
        // accepts as ok has to be reported as busy.
        fake.ejectable = false;
        fake.errors.insert("Drive.PowerOff", {udisksError + "DeviceBusy", "A drive that is part of the same device is in use: Device /dev/sdc1 is mounted"});
        QCOMPARE(eject(fake, QStringLiteral("sdb1")).outcome.kind(), UnmountOutcome::Kind::busy);
    }
};

// A main without a GUI still provides the event loop that the timers and the D-Bus replies depend
// on.
QTEST_GUILESS_MAIN(TestUDisksFlows)
#include "test_udisks_flows.moc"
