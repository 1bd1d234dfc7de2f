// As an ordinary desktop user, with polkit deciding: rules that give the test user what an
// active local session has (this machine has no login sessions), rules that deny, and a
// password the user types into polkit's agent after the eject's deadline has passed.
#include "volumes/volumelister.h"

#include "loopdisk.h"
#include "ptysession.h"
#include "testsupport.h"
#include "testuser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <pwd.h>
#include <unistd.h>

namespace {

// Taken from TestUser, so that the rules, setpriv and chown name the same account that runuser
// switches to.
const char *const user = TestUser::name;
// initTestCase sets it as the account's password and the tests type it at the prompt, so both have
// to use this constant.
const QByteArray password = "Vornik-tester-1";
// polkit reads its rules files in order of name and takes the first answer a rule gives, so the
// low number puts these rules ahead of files with higher ones.
const QString rulesFile = QStringLiteral("/etc/polkit-1/rules.d/10-vornik-tests.rules");
const QString udisksPolicy = QStringLiteral("/usr/share/polkit-1/actions/org.freedesktop.UDisks2.policy");
// The deadline after which an eject that gets no answer is given up, shortened from 15 s for
// the programs this test starts, and a person typing for longer than that.
const QByteArray deadlineSetting = "VORNIK_TEST_UNMOUNT_DEADLINE=5";
// Must stay above the deadline set in deadlineSetting: 6000 ms against 5 s leaves one second in
// which an eject that gives up too early would show itself.
constexpr int personTypingMs = 6000;


// setpriv's arguments for a sleep of the user's with its working directory in `folder`; unlike
// runuser, setpriv runs it as its own process, so its pid is the holder's.
QStringList heldByTheUser(const QString &folder)
{
    // The folder is passed as $0 instead of being pasted into the script, so a blank as in "Own
    // Stick" needs no escaping. setpriv, sh and sleep replace one another by exec, so the pid
    // QProcess reports is in the end that of the sleep.
    return {"--reuid", user, "--regid", user, "--init-groups", "--", "sh", "-c", "cd \"$0\" && exec sleep 300", folder};
}

QList<QByteArray> asUserOnTerminal(const QList<QByteArray> &command)
{
    // The list is a plain argument vector, so settings for the program have to go in as "env
    // NAME=value" at the front of `command`, as the deadline test does.
    return QList<QByteArray>{"runuser", "-u", user, "--"} + command;
}

// Each UDisks2 action with the answer polkit gives an active local session ("yes",
// "auth_admin" …), from the policy UDisks2 installs. Kept answers become one-off ones, so that
// every test is asked again.
QMap<QString, QString> activeSessionAnswers()
{
    // Stays empty when the policy can't be opened. The rules built from it would then answer for
    // no action; initTestCase skips the tests when the file is missing.
    QMap<QString, QString> answers;
    QFile policy(udisksPolicy);
    if (!policy.open(QIODevice::ReadOnly))
        return answers;
    QXmlStreamReader xml(&policy);
    QString action;
    // readNextStartElement() also returns false at a closing tag, so a false result doesn't mean
    // the end of the file. Only together with atEnd(), which is true after a parse error too, does
    // it end the loop.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        // The id is kept until the next action element, because allow_active comes deeper inside
        // it, under defaults. An answer such as "auth_admin_keep" is stored under that id as
        // "auth_admin".
        if (xml.isStartElement() && xml.name() == QLatin1String("action"))
            action = xml.attributes().value(QLatin1String("id")).toString();
        else if (xml.isStartElement() && xml.name() == QLatin1String("allow_active") && !action.isEmpty())
            answers.insert(action, xml.readElementText().remove(QLatin1String("_keep")));
        else if (!xml.isStartElement())
            xml.readNext();
    }
    return answers;
}

QString activeSessionRules()
{
    // Each entry becomes one line of a JavaScript object, such as
    // "org.freedesktop.udisks2.eject-media": "yes". polkit's result constants are these same
    // strings, so the rule can return them as they stand.
    QStringList entries;
    const auto answers = activeSessionAnswers();
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        entries << QStringLiteral("    \"%1\": \"%2\"").arg(it.key(), it.value());
    // The admin rule makes the test user the administrator to authenticate as, so "auth_admin"
    // asks for the password this test knows. For other users, and for actions not in the table,
    // the rules return null and leave the decision to later rules or the defaults. Both values are
    // filled in by one arg() call, so a percent sign in an entry would not be taken for a
    // placeholder.
    return QStringLiteral("var active = {\n%1\n};\n"
                          "polkit.addAdminRule(function(action, subject) {\n"
                          "    return subject.user == \"%2\" ? [\"unix-user:%2\"] : null;\n"
                          "});\n"
                          "polkit.addRule(function(action, subject) {\n"
                          "    if (subject.user != \"%2\" || !(action.id in active)) return null;\n"
                          "    return active[action.id];\n"
                          "});\n")
        .arg(entries.join(QStringLiteral(",\n")), QLatin1String(user));
}

QString denyingRules()
{
    // Matches by prefix, so it denies mounting, unmounting, ejecting and loop set-up alike. The id
    // is spelled in lower case, unlike the name of the policy file.
    return QStringLiteral("polkit.addRule(function(action, subject) {\n"
                          "    if (subject.user == \"%1\" && action.id.indexOf(\"org.freedesktop.udisks2.\") == 0)\n"
                          "        return polkit.Result.NO;\n"
                          "    return null;\n"
                          "});\n")
        .arg(QLatin1String(user));
}

// pkcheck's answer for the test user: 0 allowed, 1 not allowed, 2 a password would allow it.
int userMay(const QString &action)
{
    // exec keeps the shell's pid, so $$ names the process that becomes pkcheck, and polkit is
    // asked about a process of the test user. Without permission to interact, pkcheck reports that
    // a password is needed and doesn't prompt.
    return TestUser::run({"sh", "-c", "exec pkcheck --action-id \"$0\" --process $$", action}).exitCode;
}

// Writes the rules and waits until polkitd has read them, which it does on its own time.
bool useRules(const QString &rules, const QString &probeAction, int expected)
{
    // Replaces the whole file, so the rules of the test before don't linger.
    QFile file(rulesFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rules.toUtf8()) < 0)
        return false;
    file.close();
    // The probe should be an action whose answer the new rules change. Otherwise the wait ends at
    // once on the answer of the old ones. Going from the session rules to the denying ones,
    // eject-media turns from 0 to 1.
    return QTest::qWaitFor([&] { return userMay(probeAction) == expected; }, 15000);
}

// A stick the test user attached through UDisks2 (so detaching it is theirs to do), mounted by
// the user or by root.
class UserStick {
public:
    static std::unique_ptr<UserStick> attach(const QString &label, const QString &dir, QString *error)
    {
        // The constructor is private, which rules out make_unique. Owning the object from the
        // start means that every early return below runs the destructor.
        auto stick = std::unique_ptr<UserStick>(new UserStick);
        stick->m_label = label;
        stick->m_image = dir + QLatin1Char('/') + label + QStringLiteral(".img");
        // udisksctl opens the image itself, with the user's rights, so the file root has just made
        // must be given to the user.
        if (!runCommand("truncate", {"-s", "64M", stick->m_image}, error)
            || !runCommand("mkfs.ext4", {"-q", "-L", label, stick->m_image}, error)
            || !runCommand("chown", {QString::fromLatin1(user), stick->m_image}, error))
            return nullptr;
        const auto mapped = TestUser::run({"udisksctl", "loop-setup", "--no-user-interaction", "-f", stick->m_image});
        // From "Mapped file … as /dev/loop3." this captures "/dev/loop3"; the digits end the match
        // before the full stop.
        const auto match = QRegularExpression(QStringLiteral(" as (/dev/loop[0-9]+)")).match(QString::fromUtf8(mapped.out));
        if (mapped.exitCode != 0 || !match.hasMatch()) {
            *error = QString::fromUtf8("loop-setup as the user: " + mapped.out + mapped.err);
            return nullptr;
        }
        stick->m_device = match.captured(1);
        // Waits for udev to handle the new device, since UDisks2 learns of its file system from
        // there. The result isn't checked, so callers must judge success by the pointer and not by
        // `error`.
        runCommand("udevadm", {"settle", "--timeout=10"}, error);
        return stick;
    }

    ~UserStick()
    {
        QString ignored;
        // m_mountPoint keeps its value after an unmount, so the mount list decides whether there
        // is still something to do.
        if (!m_mountPoint.isEmpty() && VolumeLister::mountedPaths().contains(m_mountPoint))
            runCommand("umount", {"-l", m_mountPoint}, &ignored);
        // An eject that worked has already detached the loop device, and its number may since
        // belong to another image. It is detached here only if it still has this stick's image
        // behind it.
        const auto backing = runCommand("losetup", {"-n", "-O", "BACK-FILE", m_device}, &ignored);
        if (backing && backing->trimmed() == m_image)
            runCommand("losetup", {"-d", m_device}, &ignored);
    }

    // Mounts it through UDisks2, as the user or as root (then it is another user's mount).
    bool mount(bool byRoot, QString *error)
    {
        const QStringList command{"udisksctl", "mount", "--no-user-interaction", "-b", m_device};
        // UDisks2 remembers who mounted a volume. After a mount by root, the user's unmount falls
        // under filesystem-unmount-others, the action the password tests probe.
        const auto result = byRoot ? TestSupport::run(command.first(), command.mid(1)) : TestUser::run(command);
        // The path runs to the end of the trimmed output, so a label with a blank is kept whole.
        const auto match = QRegularExpression(QStringLiteral(" at (/.+)$")).match(QString::fromUtf8(result.out.trimmed()));
        if (result.exitCode != 0 || !match.hasMatch()) {
            *error = QString::fromUtf8("mount: " + result.out + result.err);
            return false;
        }
        // Set anew by each mount, so tests that mount again must ask for mountPoint() afterwards.
        m_mountPoint = match.captured(1);
        return true;
    }

    // The kernel shows backing_file only while an image is attached; the device node itself may
    // remain after that.
    bool isAttached() const { return QFile::exists(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name())); }
    QString device() const { return m_device; }
    // Drops "/dev/": "/dev/loop3" becomes "loop3", the form that the eject commands and the sysfs
    // path take.
    QString name() const { return m_device.mid(5); }
    QString label() const { return m_label; }
    QString mountPoint() const { return m_mountPoint; }

private:
    UserStick() = default;
    QString m_label, m_image, m_device, m_mountPoint;
};

bool isMounted(const QString &path)
{
    return VolumeLister::mountedPaths().contains(path);
}

} // namespace

// Each slot first installs polkit rules and waits for them, then attaches a stick, runs vornikctl
// or the tray's model as the test user, and compares what that user saw with the state of the
// mount and the loop device. The rules file and the account's password are shared by the whole
// machine, so the slots depend on running one after another, and a slot can't rely on the rules
// left by the one before.
class TestUserPolkit : public QObject {
    Q_OBJECT

    QTemporaryDir dir{QStringLiteral("/tmp/vornik-polkit-XXXXXX")};

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_TEST_USER(dir);
        if (!QFile::exists(udisksPolicy) || !QFileInfo(rulesFile).dir().exists())
            QSKIP("polkit or UDisks2's polkit policy is not installed");
        // chpasswd takes "name:password" lines on its input, which keeps the password out of the
        // process list. polkit's agent checks what is typed against it.
        QVERIFY(TestSupport::runWithInput("chpasswd", {}, QByteArray(user) + ':' + password + '\n').exitCode == 0);
    }

    // The file lies outside `dir`, so it isn't removed with it and would go on deciding for the
    // test user.
    void cleanupTestCase() { QFile::remove(rulesFile); }

    void theCommandLineAsAnActiveSession()
    {
        // Under the session rules the eject needs no password, so 0 shows that polkitd has taken
        // them up.
        QVERIFY(useRules(activeSessionRules(), "org.freedesktop.udisks2.eject-media", 0));
        QString error;
        auto stick = UserStick::attach("Own Stick", dir.path(), &error);
        QVERIFY2(stick, qPrintable(error));
        QVERIFY2(stick->mount(false, &error), qPrintable(error));

        const auto list = TestUser::run({TestUser::reachable(VORNIKCTL), "list"});
        QVERIFY2(list.exitCode == 0 && list.out.contains(stick->mountPoint().toUtf8()), list.out + list.err);

        // The user's own holder is named; root's is only counted.
        QProcess own, roots;
        own.start("setpriv", heldByTheUser(stick->mountPoint()));
        roots.setWorkingDirectory(stick->mountPoint());
        roots.start("sleep", {"300"});
        QVERIFY(own.waitForStarted() && roots.waitForStarted());
        // waitForStarted() only says that setpriv runs. The shell still has to change into the
        // folder before the process holds the volume.
        QTest::qWait(300);
        const auto holders = TestUser::run({TestUser::reachable(VORNIKCTL), "holders", "--json", stick->mountPoint()});
        // The pids named, read from the document: a pid is too short a string to look for in it.
        QList<qint64> named;
        for (const QJsonValue &group : QJsonDocument::fromJson(holders.out).object().value("groups").toArray())
            for (const QJsonValue &pid : group.toObject().value("pids").toArray())
                named << pid.toInteger();
        QVERIFY2(named.contains(own.processId()), holders.out + holders.err);
        QVERIFY2(!named.contains(roots.processId()), holders.out);
        // A count from 1 upwards: root's sleep has its working directory on the stick and must be
        // counted although its pid isn't given.
        QVERIFY2(QRegularExpression("\"unreadable\": [1-9]").match(QString::fromUtf8(holders.out)).hasMatch(), holders.out);
        // Both must be gone before the unmount below, which a working directory on the volume
        // would make fail as busy.
        for (QProcess *p : {&own, &roots}) {
            p->kill();
            p->waitForFinished();
        }

        const auto unmounted = TestUser::run({TestUser::reachable(VORNIKCTL), "unmount", stick->mountPoint()});
        QVERIFY2(unmounted.exitCode == 0, unmounted.err);
        QVERIFY(!isMounted(stick->mountPoint()));
        // The eject is to find a mounted volume and unmount it on its own, so the stick is mounted
        // once more.
        QVERIFY2(stick->mount(false, &error), qPrintable(error));
        const auto ejected = TestUser::run({TestUser::reachable(VORNIKCTL), "eject", stick->name()});
        QVERIFY2(ejected.exitCode == 0, ejected.err);
        QVERIFY(!isMounted(stick->mountPoint()));
        // Ejecting goes further than unmounting: the loop device has to be detached too.
        QVERIFY(!stick->isAttached());
    }

    void theTrayAsAnActiveSession()
    {
        QVERIFY(useRules(activeSessionRules(), "org.freedesktop.udisks2.eject-media", 0));
        QString error;
        auto stick = UserStick::attach("Tray Stick", dir.path(), &error);
        QVERIFY2(stick, qPrintable(error));
        QVERIFY2(stick->mount(false, &error), qPrintable(error));
        const auto seen = TestUser::run({TestUser::reachable(USER_MODEL), "eject", stick->name()}, 90000);
        // The model's program returns 0 once the eject has ended, whether it worked or not. The
        // result is in the banner and in the "listed" line.
        QVERIFY2(seen.exitCode == 0, seen.out + seen.err);
        QVERIFY2(seen.out.contains("banner success Tray Stick was ejected."), seen.out);
        QVERIFY2(seen.out.contains("listed no"), seen.out);
        QVERIFY(!stick->isAttached());
    }

    void anotherProgramsBlockedEjectIsNamedToTheUser()
    {
        QVERIFY(useRules(activeSessionRules(), "org.freedesktop.udisks2.eject-media", 0));
        QString error;
        auto stick = UserStick::attach("Watched Stick", dir.path(), &error);
        QVERIFY2(stick, qPrintable(error));
        QVERIFY2(stick->mount(false, &error), qPrintable(error));
        QProcess holder;
        holder.start("setpriv", heldByTheUser(stick->mountPoint()));
        QVERIFY(holder.waitForStarted());

        QProcess watcher;
        watcher.start("runuser", {"-u", user, "--", TestUser::reachable(USER_MODEL), "watch", stick->name()});
        // Waits for the program to report that it watches, since an attempt made earlier would go
        // unseen. It also stops when the program has ended, which the next check tells apart.
        // Reading takes the output away, so `seen` below holds only what came later.
        QVERIFY(QTest::qWaitFor([&] { return watcher.readAllStandardOutput().contains("watching")
                                             || watcher.state() == QProcess::NotRunning; }, 20000));
        QVERIFY2(watcher.state() == QProcess::Running, watcher.readAllStandardError());
        // Another program (here root's udisksctl) is refused: the user's sleep holds the volume.
        const auto other = TestSupport::run("udisksctl", {"unmount", "--no-user-interaction", "-b", stick->device()});
        QVERIFY(other.exitCode != 0);
        QVERIFY(watcher.waitForFinished(30000));
        const QByteArray seen = watcher.readAllStandardOutput();
        // The sleep is kept until the watcher has ended, because the notice has to name a process
        // that is using the volume.
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(seen.contains("notice Watched Stick could not be ejected: sleep is using it."), seen);
    }

    void aDenialIsAClearFailure()
    {
        // 1 means refused outright; 2 would mean that a password could still help.
        QVERIFY(useRules(denyingRules(), "org.freedesktop.udisks2.eject-media", 1));
        QString error;
        auto stick = UserStick::attach("Denied Stick", dir.path(), &error);
        // attach() returns null because loop-setup is refused to the user, so the rest of the test
        // takes a disk that root attaches and mounts.
        QVERIFY(!stick); // attaching is denied as well
        auto disk = LoopDisk::create({"Denied"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        const auto mountPoint = disk->mount(disk->device(), &error);
        QVERIFY2(mountPoint, qPrintable(error));

        const auto unmounted = TestUser::run({TestUser::reachable(VORNIKCTL), "unmount", *mountPoint});
        QCOMPARE(unmounted.exitCode, 1);
        QCOMPARE(unmounted.err, "Could not release " + mountPoint->toUtf8() + ": Not authorized to perform operation\n");
        const auto seen = TestUser::run({TestUser::reachable(USER_MODEL), "eject", disk->name()}, 90000);
        // 0 here too, although the eject is refused: the program only reports that it came to an
        // end.
        QVERIFY2(seen.exitCode == 0, seen.out + seen.err);
        QVERIFY2(seen.out.contains("banner error Denied was not ejected: Not authorized to perform operation"), seen.out);
        // A refusal must not be shown as a drive in an unknown state or one held by programs.
        QVERIFY2(!seen.out.contains("page unknown") && !seen.out.contains("page holders"), seen.out);
        QVERIFY(seen.out.contains("listed yes"));
        QVERIFY(isMounted(*mountPoint));
    }

    void aPasswordTypedAfterTheDeadlineStillEjects()
    {
        // 2 confirms both halves of the rules: the action asks for a password, and the user hasn't
        // been given it outright.
        QVERIFY(useRules(activeSessionRules(), "org.freedesktop.udisks2.filesystem-unmount-others", 2));
        QString error;
        auto stick = UserStick::attach("Root Mounted", dir.path(), &error);
        QVERIFY2(stick, qPrintable(error));

        // The command line at a terminal: the prompt comes up there.
        QVERIFY2(stick->mount(true, &error), qPrintable(error));
        PtySession terminal;
        // env sets the shortened deadline behind runuser, for the user's program alone.
        QVERIFY(terminal.start(asUserOnTerminal({"env", deadlineSetting, TestUser::reachable(VORNIKCTL).toUtf8(), "unmount",
                                                 stick->mountPoint().toUtf8()})));
        QVERIFY2(terminal.waitFor("Password:", 20000), terminal.output());
        // The deadline of 5 s passes while the prompt is open. If the command counted this time as
        // a missing answer, it would have given up before the password comes.
        QTest::qWait(personTypingMs);
        QVERIFY2(terminal.waitForHiddenInput(10000), terminal.output());
        terminal.type(password + '\n');
        QCOMPARE(terminal.finish(30000), 0);
        QVERIFY2(terminal.output().contains("Unmounted"), terminal.output());

        // The tray: the eject follows the late answer, and no page claims the drive hangs.
        QVERIFY2(stick->mount(true, &error), qPrintable(error));
        PtySession tray;
        QVERIFY(tray.start(asUserOnTerminal({"env", deadlineSetting, TestUser::reachable(USER_MODEL).toUtf8(), "eject",
                                             stick->name().toUtf8()})));
        QVERIFY2(tray.waitFor("Password:", 30000), tray.output());
        QTest::qWait(personTypingMs);
        QVERIFY2(tray.waitForHiddenInput(10000), tray.output());
        tray.type(password + '\n');
        // Exit code 0 alone would also fit a failed eject, so the banner and the detached device
        // are checked as well.
        QVERIFY2(tray.finish(60000) == 0, qPrintable(tray.output()));
        QVERIFY2(tray.output().contains("banner success Root Mounted was ejected."), tray.output());
        QVERIFY2(!tray.output().contains("page unknown") && !tray.output().contains("not responding"), tray.output());
        QVERIFY(!stick->isAttached());
    }

    void aWrongPasswordIsAClearFailure()
    {
        QVERIFY(useRules(activeSessionRules(), "org.freedesktop.udisks2.filesystem-unmount-others", 2));
        QString error;
        auto stick = UserStick::attach("Wrong Password", dir.path(), &error);
        QVERIFY2(stick, qPrintable(error));
        QVERIFY2(stick->mount(true, &error), qPrintable(error));
        PtySession tray;
        // Runs without the shortened deadline, so that the wrong password is what ends the eject.
        QVERIFY(tray.start(asUserOnTerminal({TestUser::reachable(USER_MODEL).toUtf8(), "eject", stick->name().toUtf8()})));
        QVERIFY2(tray.waitFor("Password:", 30000), tray.output());
        QVERIFY2(tray.waitForHiddenInput(10000), tray.output());
        tray.type("not the password\n");
        QVERIFY2(tray.finish(60000) == 0, qPrintable(tray.output()));
        QVERIFY2(tray.output().contains("banner error Wrong Password was not ejected: Not authorized to perform operation"),
                 tray.output());
        QVERIFY2(!tray.output().contains("page unknown"), tray.output());
        // A failed authentication must leave the volume as it was.
        QVERIFY(isMounted(stick->mountPoint()));
    }
};

// The guiless main provides a QCoreApplication, which is enough for the event loop behind qWaitFor
// and needs no display.
QTEST_GUILESS_MAIN(TestUserPolkit)
#include "test_user_polkit.moc"
