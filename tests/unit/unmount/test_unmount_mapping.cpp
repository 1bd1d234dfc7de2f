// Every answer a disk service can give, turned into an outcome: refusal texts and their pids,
// the status codes, the UDisks2 error-name table, UDisks2 object names and the kernel's errnos.
#include "unmount/dissenter.h"
#include "unmount/kerneldisks.h"
#include "unmount/udiskserrors.h"
#include "unmount/udisksnames.h"
#include "unmounttesting.h"

#include <cerrno>
#include <cstring>

using OptPid = std::optional<qint32>;
using OptText = std::optional<QString>;
// QTest::addColumn and QFETCH handle column values through Qt's meta-type system, which is why the
// types used as columns below are declared to it.
Q_DECLARE_METATYPE(OptPid)
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(UnmountOutcome)
Q_DECLARE_METATYPE(std::optional<Dissenter>)

class TestUnmountMapping : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs each slot with the _data slot of the same name and runs it once per row. An
    // empty OptPid is the answer for missing text, for text without a pid, for a number that
    // cannot be a pid, and for a number that belongs to a quoted name or a path.
    void pidIn_data()
    {
        QTest::addColumn<OptText>("text");
        QTest::addColumn<OptPid>("pid");
        // A cell must have exactly its column's type, so texts are wrapped in OptText and pids in
        // OptPid instead of being streamed as a plain QString or int.
        QTest::newRow("absent") << OptText() << OptPid();
        QTest::newRow("PID blank") << OptText(u"busy: PID 1234 holds it"_qs) << OptPid(1234);
        QTest::newRow("pid=") << OptText(u"pid=77"_qs) << OptPid(77);
        QTest::newRow("Pid: colon") << OptText(u"held by Pid: 9"_qs) << OptPid(9);
        QTest::newRow("parentheses only") << OptText(u"in use by Preview (532)"_qs) << OptPid(532);
        QTest::newRow("pid zero") << OptText(u"pid=0"_qs) << OptPid();
        // A rejected number does not end the search: 0 is no holder's pid, but the parentheses
        // after it are still tried and give 88.
        QTest::newRow("pid zero then parentheses") << OptText(u"pid=0 held by cat (88)"_qs) << OptPid(88);
        QTest::newRow("no digits") << OptText(u"target is busy"_qs) << OptPid();
        QTest::newRow("first match only") << OptText(u"pid 5 and pid 6"_qs) << OptPid(5);
        // 99999999999 is above 2147483647, the largest qint32. Cut to 32 bits it would become
        // 1215752191, which looks like a real pid, so the answer has to be empty.
        QTest::newRow("overflow") << OptText(u"pid 99999999999"_qs) << OptPid();
        QTest::newRow("overflow then parentheses") << OptText(u"pid 99999999999 (41)"_qs) << OptPid(41);
        QTest::newRow("empty parentheses") << OptText(u"mount () busy"_qs) << OptPid();
        // The message's subject is no holder: "pid" inside a word, numbers inside quotes.
        QTest::newRow("pid inside a word") << OptText(u"Rapid 7 is busy"_qs) << OptPid();
        // Compare "Preview (532)" above: the shape is the same, but these parentheses are part of
        // a volume label, and reading them would blame process 2022.
        QTest::newRow("quoted label") << OptText(u"cannot unmount '/run/media/ada/Backup (2022)': target is busy"_qs) << OptPid();
        QTest::newRow("double-quoted pid") << OptText(u"\"pid 5\" is busy"_qs) << OptPid();
        QTest::newRow("typographic quotes") << OptText(u"\u201CStick (3)\u201D busy"_qs) << OptPid();
        // Only the quoted part is passed over, not the rest of the text: 3 is ignored and 42 is
        // still found.
        QTest::newRow("quoted path, then a pid") << OptText(u"'/media/x (3)' held by pid 42"_qs) << OptPid(42);
        // With no quotes, the path contains a blank, so a blank cannot mark its end. The 2022
        // stands before the colon that closes the mount point and must not count.
        QTest::newRow("unquoted mount point")
            << OptText(u"umount: /run/media/ada/Backup (2022): target is busy."_qs) << OptPid();
        // No colon follows here, so the path reaches to the end of the text.
        QTest::newRow("unquoted mount point, end of text") << OptText(u"cannot unmount /media/Backup (2022)"_qs) << OptPid();
        QTest::newRow("unquoted path with pid in a name") << OptText(u"umount: /media/pid 12: target is busy"_qs) << OptPid();
        // One message mixes the traps: a path in double quotes, the same path unquoted, an exit
        // status, and tool names with section numbers. None of 3, 32, 8 or 1 may come back as a
        // pid.
        QTest::newRow("UDisks2 wrapping umount")
            << OptText(u"Error unmounting /dev/sdb1: Command-line `umount \"/media/ada/Stick (3)\"' exited with "
                       "non-zero exit status 32: umount: /media/ada/Stick (3): target is busy.\n"
                       "        (In some cases useful info about processes that use\n"
                       "         the device is found by lsof(8) or fuser(1).)"_qs)
            << OptPid();
        // What separates these from "cat (88)" is the missing blank: the parenthesis touches the
        // word before it.
        QTest::newRow("manual page sections") << OptText(u"see lsof(8) or fuser(1)"_qs) << OptPid();
        QTest::newRow("unquoted path, then a pid") << OptText(u"umount: /media/Backup (2022): in use by pid 77"_qs) << OptPid(77);
        QTest::newRow("unquoted path, then a name and its pid")
            << OptText(u"/media/Backup (2022): held by cat (88)"_qs) << OptPid(88);
        // A line break ends an unquoted path just as a colon does, so 1 belongs to the path while
        // 532 on the next line is the holder.
        QTest::newRow("path, then a line naming the pid")
            << OptText(u"umount: /media/a (1)\nheld by Preview (532)"_qs) << OptPid(532);
    }
    void pidIn()
    {
        QFETCH(OptText, text);
        QFETCH(OptPid, pid);
        // Comparing the optionals checks presence as well as value, so an answer of 0 does not
        // pass for an empty one.
        QCOMPARE(Dissent::pidIn(text), pid);
    }

    // The status picks the case. The text matters only for busy, where it may supply a pid, and
    // for a failure, which carries it along; "gone" in the not-mounted row is dropped.
    void outcomeOfDissenter_data()
    {
        QTest::addColumn<std::optional<Dissenter>>("dissenter");
        QTest::addColumn<UnmountOutcome>("outcome");
        QTest::newRow("none") << std::optional<Dissenter>() << UnmountOutcome::ok();
        QTest::newRow("busy with pid") << std::optional(Dissenter{Dissent::busyStatus, u"PID 1234"_qs}) << UnmountOutcome::busy(1234);
        QTest::newRow("EBUSY status") << std::optional(Dissenter{Dissent::busyErrnoStatus, u"(532)"_qs}) << UnmountOutcome::busy(532);
        QTest::newRow("busy without text") << std::optional(Dissenter{Dissent::busyStatus, {}}) << UnmountOutcome::busy();
        QTest::newRow("not mounted") << std::optional(Dissenter{Dissent::notMountedStatus, u"gone"_qs}) << UnmountOutcome::notMounted();
        QTest::newRow("other") << std::optional(Dissenter{-5, u"no"_qs}) << UnmountOutcome::failed(-5, u"no"_qs);
        QTest::newRow("other without text") << std::optional(Dissenter{-5, {}}) << UnmountOutcome::failed(-5);
    }
    void outcomeOfDissenter()
    {
        QFETCH(std::optional<Dissenter>, dissenter);
        QFETCH(UnmountOutcome, outcome);
        QCOMPARE(Dissent::outcome(dissenter), outcome);
    }

    // The codes are spelled out as literals instead of taken from the Dissent constants, so
    // changing a constant by mistake fails here. The near miss 0xF8DA0006 and the bare 16 must
    // stay outside.
    void busyCodesAreExactlyTheTwo()
    {
        QVERIFY(Dissent::isBusy(qint32(0xF8DA0002u)));
        QVERIFY(Dissent::isBusy(qint32(0xF8DA4010u)));
        QVERIFY(!Dissent::isBusy(qint32(0xF8DA0006u)));
        QVERIFY(!Dissent::isBusy(16));
        // 0xF8DA0002 does not fit a positive qint32; the cast gives -119930878. The sign keeps
        // such statuses apart from the kernel's errnos, which are positive and are carried as
        // failure codes too.
        QVERIFY(qint32(0xF8DA0002u) < 0);
    }

    // The other tests compare whole outcomes, so they are only as strict as this equality: two
    // outcomes of the same case still differ when the pid, the code or the text differs.
    void equalityIsCaseWise()
    {
        QCOMPARE(UnmountOutcome::busy(), UnmountOutcome::busy());
        QVERIFY(UnmountOutcome::busy(1) != UnmountOutcome::busy());
        QVERIFY(UnmountOutcome::failed(1, u"a"_qs) != UnmountOutcome::failed(1));
        QVERIFY(UnmountOutcome::failed(1) != UnmountOutcome::failed(2));
        QVERIFY(UnmountOutcome::timedOut() != UnmountOutcome::notMounted());
    }

    // Each row runs both steps, from error name and message to a dissenter and from there to an
    // outcome, so the two have to agree on the status codes between them.
    void udisksErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<UnmountOutcome>("outcome");
        const QString prefix = u"org.freedesktop.UDisks2.Error."_qs;
        const QString busyText = u"Error unmounting /dev/sdb1: target is busy"_qs;
        QTest::newRow("DeviceBusy") << prefix + u"DeviceBusy"_qs << busyText << UnmountOutcome::busy();
        // The name says only Failed, so the busy state has to be read from the message. The pid
        // then comes from the same text: the path ends at the colon, and "(pid 321)" after it
        // counts.
        QTest::newRow("Failed saying target is busy")
            << prefix + u"Failed"_qs << u"umount: /media/x: target is busy (pid 321)"_qs << UnmountOutcome::busy(321);
        // The capital D shows that the wording is matched regardless of case.
        QTest::newRow("device is busy") << prefix + u"Failed"_qs << u"Device is busy"_qs << UnmountOutcome::busy();
        QTest::newRow("EBUSY words")
            << prefix + u"Failed"_qs << u"Error opening /dev/sdb: Device or resource busy"_qs << UnmountOutcome::busy();
        QTest::newRow("NotMounted") << prefix + u"NotMounted"_qs << u"not mounted"_qs << UnmountOutcome::notMounted();
        QTest::newRow("Failed") << prefix + u"Failed"_qs << u"boom"_qs << UnmountOutcome::failed(qint32(0xF8DA1001u), u"boom"_qs);
        QTest::newRow("NotAuthorizedDismissed")
            << prefix + u"NotAuthorizedDismissed"_qs << u"dismissed"_qs << UnmountOutcome::failed(qint32(0xF8DA1006u), u"dismissed"_qs);
        QTest::newRow("AccessDenied")
            << u"org.freedesktop.DBus.Error.AccessDenied"_qs << u"denied"_qs << UnmountOutcome::failed(qint32(0xF8DA1101u), u"denied"_qs);
        // A name outside the table gets the shared unknownStatus, and with an empty message the
        // expected failure is the one built without text.
        QTest::newRow("unknown name")
            << u"com.example.Weird"_qs << QString() << UnmountOutcome::failed(UDisksErrors::unknownStatus);
    }
    void udisksErrors()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(UnmountOutcome, outcome);
        QCOMPARE(Dissent::outcome(UDisksErrors::dissenterFor(name, message)), outcome);
    }

    // DeviceBusy and NotMounted are left out of the list because they have outcomes of their own.
    // Every name listed must end as a plain failure, so its status may be neither a busy code nor
    // notMountedStatus, and not the unknown one either.
    void udisksStatusesAreFixedAndDistinct()
    {
        const QStringList names{u"Failed"_qs, u"Cancelled"_qs, u"AlreadyCancelled"_qs, u"NotAuthorized"_qs,
                                u"NotAuthorizedCanObtain"_qs, u"NotAuthorizedDismissed"_qs, u"AlreadyMounted"_qs,
                                u"OptionNotPermitted"_qs, u"MountedByOtherUser"_qs, u"AlreadyUnmounting"_qs,
                                u"NotSupported"_qs, u"Timedout"_qs, u"WouldWakeup"_qs};
        // The set drops duplicates, so if two names shared a status, its size would fall below the
        // number of names.
        QSet<qint32> seen;
        for (const QString &name : names) {
            const qint32 status = UDisksErrors::statusFor(u"org.freedesktop.UDisks2.Error."_qs + name);
            QVERIFY2(status < 0 && status != UDisksErrors::unknownStatus, qPrintable(name));
            QVERIFY2(!Dissent::isBusy(status) && status != Dissent::notMountedStatus, qPrintable(name));
            seen.insert(status);
        }
        QCOMPARE(seen.size(), names.size());
        // NoReply means the bus got no reply at all, while Timedout is itself a reply from
        // UDisks2, so only the first counts as no answer.
        QVERIFY(UDisksErrors::isNoAnswer(u"org.freedesktop.DBus.Error.NoReply"_qs));
        QVERIFY(!UDisksErrors::isNoAnswer(u"org.freedesktop.UDisks2.Error.Timedout"_qs));
    }

    void objectNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("element");
        QTest::newRow("plain") << u"sdb1"_qs << u"sdb1"_qs;
        // A character other than a letter or digit becomes an underscore and its two-digit hex
        // code: "-" is 0x2d, so "dm-0" turns into "dm_2d0".
        QTest::newRow("dash") << u"dm-0"_qs << u"dm_2d0"_qs;
        // The underscore starts an escape, so it has to be escaped itself (0x5f); left alone,
        // "a_2d" could not be told from an escaped "a-".
        QTest::newRow("underscore") << u"a_b"_qs << u"a_5fb"_qs;
        QTest::newRow("dot") << u"md.1"_qs << u"md_2e1"_qs;
    }
    void objectNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, element);
        QCOMPARE(UDisksNames::escape(name), element);
        const QString path = UDisksNames::blockObjectPath(name);
        QCOMPARE(path, u"/org/freedesktop/UDisks2/block_devices/"_qs + element);
        // The way back must restore the exact name, which shows that escaping loses nothing.
        QCOMPARE(UDisksNames::deviceNameOf(path), std::optional(name));
    }

    void objectNamesRejectOtherPaths()
    {
        QCOMPARE(UDisksNames::deviceNameOf(u"/org/freedesktop/UDisks2/drives/Foo"_qs), std::nullopt);
        // The right prefix with nothing after it names no device, so the answer is empty and not
        // an empty name.
        QCOMPARE(UDisksNames::deviceNameOf(u"/org/freedesktop/UDisks2/block_devices/"_qs), std::nullopt);
        // An escape needs two hex digits: "_2" is cut short, and "_zz" in the next case is not
        // hex. Both reject the whole name instead of passing the characters through.
        QCOMPARE(UDisksNames::unescape(u"dm_2"_qs), std::nullopt);
        QCOMPARE(UDisksNames::unescape(u"dm_zz0"_qs), std::nullopt);
        QVERIFY(UDisksNames::isDrivePath(u"/org/freedesktop/UDisks2/drives/VBOX_HARDDISK_1"_qs));
        // UDisks2 gives "/" where a block device has no drive, so it must not pass as a drive
        // path.
        QVERIFY(!UDisksNames::isDrivePath(u"/"_qs));
    }

    // The errno alone does not settle the outcome: EINVAL counts as not mounted once the mount is
    // gone, but as a failure while it is still there.
    void kernelUnmountErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("stillMounted");
        QTest::addColumn<UnmountOutcome>("outcome");
        // The text of strerror depends on the C library and locale, so the expected text is taken
        // from the same call instead of being written out.
        const auto failed = [](int e) { return UnmountOutcome::failed(e, QString::fromLocal8Bit(std::strerror(e))); };
        QTest::newRow("0") << 0 << false << UnmountOutcome::ok();
        QTest::newRow("EBUSY") << EBUSY << true << UnmountOutcome::busy();
        QTest::newRow("EINVAL, gone") << EINVAL << false << UnmountOutcome::notMounted();
        QTest::newRow("ENOENT, gone") << ENOENT << false << UnmountOutcome::notMounted();
        QTest::newRow("EINVAL, still mounted") << EINVAL << true << failed(EINVAL);
        QTest::newRow("EPERM") << EPERM << true << UnmountOutcome::failed(1, u"Operation not permitted"_qs);
        QTest::newRow("EIO") << EIO << true << failed(EIO);
    }
    void kernelUnmountErrors()
    {
        QFETCH(int, error);
        QFETCH(bool, stillMounted);
        QFETCH(UnmountOutcome, outcome);
        QCOMPARE(KernelDisks::outcomeOfUnmount(error, stillMounted), outcome);
    }

    // Detaching takes no stillMounted flag: ENXIO alone means there was nothing left to detach.
    void kernelDetachErrors()
    {
        QCOMPARE(KernelDisks::outcomeOfDetach(0), UnmountOutcome::ok());
        QCOMPARE(KernelDisks::outcomeOfDetach(ENXIO), UnmountOutcome::notMounted());
        QCOMPARE(KernelDisks::outcomeOfDetach(EBUSY), UnmountOutcome::busy());
        QCOMPARE(KernelDisks::outcomeOfDetach(EPERM).failure()->code, EPERM);
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestUnmountMapping)
#include "test_unmount_mapping.moc"
