// The real model when an eject is refused: loop disks mounted through UDisks2, real processes
// holding files on them, the real scanner, unmounter and eject watcher, and a file system whose
// unmount never finishes. The notifier records instead of posting.
#include "realmodel.h"

#include "services/l10n.h"
#include "unmount/ejectwatcher.h"

#include "../unmount/stuckmount.h"
#include "testsupport.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Runs the real model against ejects that cannot finish and checks the page, banner or notice it
// ends on. Three tests write a file on a fresh loop disk, let a helper process hold it open, and
// use the helper's pid to find the matching group; the fourth ejects a file system whose unmount
// hangs. The model works while the event loop turns, so results are polled for with time limits,
// and a setup step must have succeeded before the eject starts.
std::optional<HolderGroup> groupWithPid(const std::optional<HoldState> &state, qint32 pid)
{
    if (!state)
        return std::nullopt;
    for (const HolderGroup &g : state->groups) {
        if (g.pids().contains(pid))
            return g;
    }
    return std::nullopt;
}

// A helper process holding one file open; with ignoreTerm it survives SIGTERM (the ignored
// disposition carries over exec).
std::unique_ptr<QProcess> holdFile(const QString &path, bool ignoreTerm)
{
    auto process = std::make_unique<QProcess>();
    // The path travels as an argument, not as part of the script, so the shell never splits or
    // expands it. In the script $0 is the helper and $1 the path. Because exec replaces the shell,
    // the pid QProcess reports is the helper's own, which groupWithPid depends on.
    if (ignoreTerm)
        process->start("/bin/sh", {"-c", "trap '' TERM; exec \"$0\" open \"$1\"", HOLDER_HELPER, path});
    else
        process->start(HOLDER_HELPER, {"open", path});
    // Ejecting before the helper reports ready could find nothing held. On failure the returned
    // null makes the caller's check fail, and dropping the QProcess kills whatever was started.
    if (!process->waitForReadyRead(10000) || !process->readAllStandardOutput().contains("ready"))
        return nullptr;
    return process;
}

bool createFile(const QString &path)
{
    QFile file(path);
    // write gives the byte count, or -1 on an error. The QFile closes when the function returns,
    // so the test process does not become a holder itself.
    return file.open(QIODevice::WriteOnly) && file.write("kept open\n") > 0;
}

} // namespace

// QObject has to be the first base class for moc to accept the type.
class TestModelHoldersIntegration : public QObject, public RealModel {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        preparePreferences();
    }

    // Replacing the model also empties the notices, so a count of one later means one from that
    // test alone.
    void init() { createModel(); }

    void quittingTheHolderLetsTheEjectFinishByItself()
    {
        // Declared before the helper so that it is destroyed after it: when a check fails early,
        // the process is killed before the disk object goes.
        auto disk = mountedDisk({"Held"});
        QVERIFY(disk);
        const QString held = disk->mountPoints().first() + "/report.txt";
        QVERIFY(createFile(held));
        auto holder = holdFile(held, false);
        QVERIFY(holder);
        // A copy of the drive, still usable for its title once the model no longer lists it.
        const auto drive = listed(*disk);
        QVERIFY(drive);

        model->eject(*drive);
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::holders, 20000);
        const auto group = groupWithPid(model->hold(), qint32(holder->processId()));
        QVERIFY(group);
        QCOMPARE(group->paths, QList<QString>{held});
        QVERIFY(!group->role);

        QElapsedTimer sinceQuit;
        sinceQuit.start();
        model->quit(*group, false);
        QVERIFY(holder->waitForFinished(5000));
        // The test makes no second eject call. Coming back to the drives page has to be the
        // model's own doing once the file is free.
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::drives, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model->banner().has_value(), 10000);
        QCOMPARE(model->banner()->kind, Banner::Kind::success);
        QCOMPARE(model->banner()->text, L10n::tr("banner.ejected", drive->title()));
        qInfo("quit to ejected: %lld ms", sinceQuit.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(!driveOf(disk->name()), 10000);
    }

    void aHolderThatIgnoresQuitIsForceQuit()
    {
        auto disk = mountedDisk({"Stubborn"});
        QVERIFY(disk);
        const QString held = disk->mountPoints().first() + "/log.txt";
        QVERIFY(createFile(held));
        auto holder = holdFile(held, true);
        QVERIFY(holder);
        const auto drive = listed(*disk);
        QVERIFY(drive);
        // Set before the quit request, so that the CanForce state is reached within the 5000 ms
        // poll below.
        model->forceAfter = 1.0;

        model->eject(*drive);
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::holders, 20000);
        const auto group = groupWithPid(model->hold(), qint32(holder->processId()));
        QVERIFY(group);
        model->quit(*group, false);
        // A group without an entry yields a default value here, so the poll simply goes on until
        // the state appears.
        QTRY_COMPARE_WITH_TIMEOUT(model->hold()->quitting.value(group->key), QuitState{QuitState::CanForce{}}, 5000);
        QCOMPARE(holder->state(), QProcess::Running); // it ignored the request

        model->askForceQuit(*group);
        model->confirmAccepted();
        // Compared without polling: accepting the question must set the state before the call
        // returns.
        QCOMPARE(model->hold()->quitting.value(group->key), QuitState{QuitState::Forcing{}});
        QVERIFY(holder->waitForFinished(5000));
        // QProcess reports CrashExit for a process ended by a signal. SIGTERM is ignored here, so
        // a normal exit would mean the helper left in some other way.
        QCOMPARE(holder->exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::drives, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(model->banner().has_value(), 10000);
        QCOMPARE(model->banner()->text, L10n::tr("banner.ejected", drive->title()));
    }

    void anotherProgramsBlockedUnmountNamesTheHolder()
    {
        auto disk = mountedDisk({"Shared"});
        QVERIFY(disk);
        const QString held = disk->mountPoints().first() + "/open.txt";
        QVERIFY(createFile(held));
        auto holder = holdFile(held, false);
        QVERIFY(holder);
        const auto drive = listed(*disk);
        QVERIFY(drive);
        const Volume volume = drive->volumes.first();

        // As the shell wires it: the watcher's thread hands each name to the main thread.
        EjectWatcher watcher([this](const QString &bsd) {
            // The name is copied into the queued call because the reference need not outlive the
            // callback. The call runs when the main event loop turns.
            QMetaObject::invokeMethod(this, [this, bsd] {
                if (model)
                    model->externalUnmountAttempt(bsd);
            }, Qt::QueuedConnection);
        });
        // An attempt made before the watcher is running would go unseen, and the wait for a notice
        // would time out.
        QTRY_VERIFY(watcher.isWatching());

        QElapsedTimer sinceAttempt;
        sinceAttempt.start();
        QProcess other;
        other.start("udisksctl", {"unmount", "--no-user-interaction", "-b", disk->device()});
        // Polling keeps the event loop turning, so the watcher's queued call can arrive while
        // udisksctl is still running.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 15000);
        QVERIFY(other.exitCode() != 0); // refused: the file is open
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        const qint64 elapsed = sinceAttempt.elapsed();
        qInfo("attempt to notification: %lld ms", elapsed);
        // The notice has to be held back, not sent the moment the unmount is refused.
        QVERIFY(elapsed >= 2500);

        const VolumeTarget target{volume.mountPath, volume.deviceID};
        // A scan of the test's own supplies the display name that the notice is expected to
        // contain.
        auto scan = backend.holders(target);
        scan.waitForFinished();
        const QList<HolderGroup> groups = scan.result().groups;
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const HolderGroup &g) {
            return g.pids().contains(qint32(holder->processId()));
        });
        QVERIFY(group != groups.end());
        QCOMPARE(notices.first().body, L10n::tr("notify.blocked", volume.name, group->displayName));
        QCOMPARE(notices.first().userInfo, (QMap<QString, QString>{{"mount", volume.mountPath}}));
        QTest::qWait(1500); // nothing trails behind, and the pages are untouched
        QCOMPARE(notices.size(), 1);
        QCOMPARE(model->page(), Page::drives);
        QVERIFY(!model->banner());
        // Nothing asked the helper to quit in this test, so it is ended here to free the file
        // before the disk goes.
        holder->kill();
        holder->waitForFinished(5000);
    }

    void aHungVolumeGetsTheNoResponsePage()
    {
        QString error;
        auto stuck = StuckMount::start(&error);
        QVERIFY2(stuck, qPrintable(error));
        model->refresh();
        // Drops the five characters of "/dev/": "/dev/loop7" gives "loop7", the form driveOf
        // compares with.
        const QString disk = stuck->device().mid(5);
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(disk).has_value(), 10000); // listed as a disk image
        const Drive drive = *driveOf(disk);
        const Volume volume = drive.volumes.first();
        QCOMPARE(volume.mountPath, stuck->mountPoint());

        // The main thread keeps turning while the unmount hangs.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            // restart returns the milliseconds since the previous tick. Ticks are due every 100
            // ms, so a main thread blocked for 800 ms shows up as a gap of about 800.
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start(100);

        model->eject(drive);
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::unknown, 30000);
        QCOMPARE(model->unknown()->reason, UnknownState::Reason::noResponse);
        QCOMPARE(model->unknown()->volumes, QList<Volume>{volume});
        QCOMPARE(model->banner()->kind, Banner::Kind::error);
        QCOMPARE(model->banner()->text, L10n::tr("banner.noResponse", drive.title()));

        model->retryNow();
        // The retry must mark itself as working at once; otherwise the wait below would pass on
        // the old state without any retry having ended.
        QVERIFY(model->unknown()->working);
        QTRY_VERIFY_WITH_TIMEOUT(!model->unknown()->working, 30000);
        QCOMPARE(model->page(), Page::unknown);
        QCOMPARE(model->unknown()->reason, UnknownState::Reason::noResponse);
        qInfo("longest pause of the main thread: %lld ms", longestGap);
        QVERIFY2(longestGap < 3000, qPrintable(QString::number(longestGap)));
    }
};

QTEST_MAIN(TestModelHoldersIntegration)
#include "test_model_holders_integration.moc"
