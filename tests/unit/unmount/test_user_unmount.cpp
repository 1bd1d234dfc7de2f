// Which setuid helper may unmount a mount for an ordinary user, and how its answer reads.
#include "unmount/userunmount.h"

#include <QTest>

// Checks how UserUnmount picks a helper, reads its answer and runs it. commandFor turns a mount
// entry, a user id and the force flag into a program with arguments; run gives back an exit status
// and a message, which outcomeOf turns into an UnmountOutcome. The rows of helpers_data feed
// helpers, and answers needs no table. Declaring Command as a metatype is what lets an expected
// command travel through a test column.
Q_DECLARE_METATYPE(UserUnmount::Command)

class TestUserUnmount : public QObject {
    Q_OBJECT
private slots:
    // The rows are written for user 1000, the id helpers() passes. fusermount3 is expected where
    // the type is a fuse one and user_id is exactly 1000, umount in the other rows.
    void helpers_data()
    {
        QTest::addColumn<QString>("fsType");
        QTest::addColumn<QString>("superOptions");
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<bool>("force");
        QTest::addColumn<UserUnmount::Command>("command");

        QTest::newRow("own sshfs") << "fuse.sshfs" << "rw,user_id=1000,group_id=1000" << QByteArray("/home/ada/srv") << false
                                   << UserUnmount::Command{"fusermount3", {"-u", "--", "/home/ada/srv"}};
        // Force has a different form for each helper: fusermount3 takes it folded into -uz, umount
        // as a separate --lazy.
        QTest::newRow("own rclone, forced") << "fuse.rclone" << "rw,user_id=1000,group_id=1000" << QByteArray("/home/ada/cloud")
                                            << true << UserUnmount::Command{"fusermount3", {"-uz", "--", "/home/ada/cloud"}};
        QTest::newRow("another user's sshfs") << "fuse.sshfs" << "rw,user_id=1001,group_id=1000" << QByteArray("/mnt/bob")
                                              << false << UserUnmount::Command{"umount", {"--", "/mnt/bob"}};
        // The text "user_id=1000" is a prefix of "user_id=10000", so the id has to be compared
        // whole; a substring search would choose fusermount3 here.
        QTest::newRow("a user id that only starts alike") << "fuse.sshfs" << "rw,user_id=10000" << QByteArray("/mnt/x") << false
                                                         << UserUnmount::Command{"umount", {"--", "/mnt/x"}};
        QTest::newRow("fstab's cifs share, forced") << "cifs" << "rw,vers=3.1.1" << QByteArray("/mnt/nas") << true
                                                    << UserUnmount::Command{"umount", {"--lazy", "--", "/mnt/nas"}};
        // The "--" ends option parsing, so the path after it is read as a path whatever it
        // contains.
        QTest::newRow("a mount point like an option") << "nfs4" << "rw" << QByteArray("/-l") << false
                                                      << UserUnmount::Command{"umount", {"--", "/-l"}};
    }

    void helpers()
    {
        QFETCH(QString, fsType);
        QFETCH(QString, superOptions);
        QFETCH(QByteArray, mountPoint);
        QFETCH(bool, force);
        QFETCH(UserUnmount::Command, command);
        MountEntry entry;
        entry.fsType = fsType;
        entry.superOptions = superOptions;
        entry.mountPointBytes = mountPoint;
        entry.mountPoint = QString::fromUtf8(mountPoint);
        QCOMPARE(UserUnmount::commandFor(entry, 1000, force), command);
    }

    void answers()
    {
        QCOMPARE(UserUnmount::outcomeOf({0, {}}), UnmountOutcome::ok());
        // Status 32 means busy here and a refusal further down, so the message has to decide
        // between them, not the status.
        QCOMPARE(UserUnmount::outcomeOf({32, "umount: /mnt/nas: target is busy."}), UnmountOutcome::busy());
        QCOMPARE(UserUnmount::outcomeOf({1, "fusermount3: failed to unmount /srv: Device or resource busy"}),
                 UnmountOutcome::busy());
        // A refusal keeps the helper's own reason, for the user to read.
        QCOMPARE(UserUnmount::outcomeOf({32, "umount: /mnt/nas: must be superuser to unmount."}),
                 UnmountOutcome::failed(EPERM, QStringLiteral("umount: /mnt/nas: must be superuser to unmount.")));
        // A program that cannot be started gives -1, which cannot be mistaken for an exit code, as
        // those run from 0 to 255.
        QCOMPARE(UserUnmount::run({"/nonexistent/helper", {}}).status, -1);
        // The shell writes to standard error and exits with 3. The message is expected without the
        // newline that echo adds.
        const UserUnmount::Answer echoed = UserUnmount::run({"sh", {"-c", "echo 'said why' >&2; exit 3"}});
        QCOMPARE(echoed.status, 3);
        QCOMPARE(echoed.message, QStringLiteral("said why"));
    }
};

QTEST_GUILESS_MAIN(TestUserUnmount)
#include "test_user_unmount.moc"
