// The unmounter's flows against scripted disk services and a mount table in a temporary file:
// order and attribution across volumes, the fallback, the eject, and the deadline's one-shot
// finish on the "vornik.da" thread while the caller's thread stays free.
#include "fakedisks.h"
#include "unmount/callbox.h"
#include "unmount/unmountdeadline.h"
#include "unmount/unmounter.h"
#include "unmounttesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

using UnmountTesting::await;

namespace {

// The name is the last section of the path, so "/media/u/A" gives "A".
Volume volume(const QString &path, const QString &bsd, const QString &disk)
{
    Volume v;
    v.mountPath = path;
    v.name = path.section(QLatin1Char('/'), -1);
    v.bsdName = bsd;
    v.physicalDisk = disk;
    return v;
}

// Each %1 takes the same id, so id 10 gives device 8:10 and source /dev/sdb10. That does not match
// the volume's bsdName (sdb1 for A); the mount path is what ties a line to a volume.
QByteArray mountLine(int id, const QString &path)
{
    return QStringLiteral("%1 1 8:%1 / %2 rw,relatime shared:1 - ext4 /dev/sdb%1 rw\n").arg(id).arg(path).toUtf8();
}

} // namespace

// Drives an Unmounter built on two fake services, "udisks" asked first and "kernel" as the
// fallback. Before each test, init builds a fresh set; the test then scripts answers by mount path
// or disk name, starts a call, and checks the result and often the shared log. Scripts and mount
// table have to be in place before the call, since the work runs on another thread.
class TestUnmounter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both fakes write to this one log, so a single list shows the order of calls across the two
    // services.
    std::shared_ptr<FakeLog> m_log;
    // These two pointers do not own the fakes, which are moved into the unmounter in init; they
    // must not be used once m_unmounter is reset.
    FakeDisks *m_disks = nullptr;
    FakeDisks *m_kernel = nullptr;
    std::unique_ptr<Unmounter> m_unmounter;

    // The three volumes are partitions of the same disk, sdb, so unmounting them together leads to
    // one eject.
    const Volume a = volume(u"/media/u/A"_qs, u"sdb1"_qs, u"sdb"_qs);
    const Volume b = volume(u"/media/u/B"_qs, u"sdb2"_qs, u"sdb"_qs);
    const Volume c = volume(u"/media/u/C"_qs, u"sdb3"_qs, u"sdb"_qs);

    // Replaced whole, as the kernel's file always reads: a reader on the unmounter's thread
    // never sees it empty between a truncation and the write.
    void writeSectors(quint64 sectors)
    {
        QSaveFile file(m_dir.filePath(u"sys/block/sdb/stat"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The kernel's block stat file holds the sectors written in its seventh field, hence the
        // six zeros in front. With 8 sectors the line begins "0 0 0 0 0 0 8 0 1".
        file.write(QByteArray::number(sectors).prepend("0 0 0 0 0 0 ").append(" 0 1 0 0 0 0 0 0\n"));
        QVERIFY(file.commit());
    }

    // Rewrites the file in place, so it is called before an unmount starts. The root line is there
    // even for an empty list, and the volumes get ids from 10 upwards.
    void mountTable(const QList<Volume> &mounted)
    {
        QFile file(m_dir.filePath(u"mountinfo"_qs));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        for (int i = 0; i < mounted.size(); ++i)
            file.write(mountLine(10 + i, mounted[i].mountPath));
    }

private slots:
    // 15 s unless a test shortens it; a setting outside 1 to 15 s, or not a number, is ignored.
    void deadlineIsStandardUnlessATestShortensIt_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<double>("seconds");
        QTest::newRow("unset") << QByteArray() << 15.0;
        QTest::newRow("shorter") << QByteArray("5") << 5.0;
        QTest::newRow("shortest") << QByteArray("1") << 1.0;
        // A value out of range is not moved to the nearest bound: 0.5 gives 15 and not 1, while
        // exactly 1 is still accepted.
        QTest::newRow("too short") << QByteArray("0.5") << 15.0;
        QTest::newRow("longer") << QByteArray("60") << 15.0;
        QTest::newRow("not a number") << QByteArray("soon") << 15.0;
    }
    void deadlineIsStandardUnlessATestShortensIt()
    {
        QFETCH(QByteArray, setting);
        QFETCH(double, seconds);
        // A null QByteArray stands for a variable that is not set at all, which is a different
        // case from one set to some text.
        if (setting.isNull())
            qunsetenv("VORNIK_TEST_UNMOUNT_DEADLINE");
        else
            qputenv("VORNIK_TEST_UNMOUNT_DEADLINE", setting);
        QCOMPARE(UnmountDeadline::seconds(), seconds);
        // The environment belongs to the whole process, so the short deadline is taken away again
        // before later tests run.
        qunsetenv("VORNIK_TEST_UNMOUNT_DEADLINE");
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        m_log = std::make_shared<FakeLog>();
        auto disks = std::make_unique<FakeDisks>(u"udisks"_qs, m_log);
        auto kernel = std::make_unique<FakeDisks>(u"kernel"_qs, m_log);
        // The raw pointers have to be taken before the move below, which leaves both unique_ptrs
        // null.
        m_disks = disks.get();
        m_kernel = kernel.get();
        SystemRoots roots;
        roots.mountInfo = m_dir.filePath(u"mountinfo"_qs);
        roots.sys = m_dir.filePath(u"sys"_qs);
        // QSaveFile does not create missing directories, so this has to come before the first
        // writeSectors.
        QDir().mkpath(m_dir.filePath(u"sys/block/sdb"_qs));
        writeSectors(0);
        m_unmounter = std::make_unique<Unmounter>(std::move(disks), std::move(kernel), roots);
        mountTable({a, b, c});
    }
    void cleanup() { m_unmounter.reset(); }

    void refusalOfSecondPartitionStopsBeforeTheEject()
    {
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok()};
        m_disks->unmounts[b.mountPath] = {UnmountOutcome::busy(1234)};
        // The eject is scripted to succeed, so its absence from the log comes from the refusal and
        // not from a missing answer.
        m_disks->ejects[u"sdb"_qs] = {UnmountOutcome::ok()};
        const auto result = await(m_unmounter->unmount({a, b, c}, false, true, 5.0));
        // The result names B, the volume that refused, and the log ends there: C is not asked.
        QCOMPARE(result, std::optional(UnmountResult{UnmountOutcome::busy(1234), b}));
        QCOMPARE(m_log->snapshot(), (QStringList{u"udisks: unmount /media/u/A"_qs, u"udisks: unmount /media/u/B"_qs}));
    }

    void notMountedDoesNotStopTheLoopAndTheDiskIsEjected()
    {
        mountTable({b, c}); // A already gone: never asked for
        m_disks->unmounts[b.mountPath] = {UnmountOutcome::notMounted()};
        m_disks->unmounts[c.mountPath] = {UnmountOutcome::ok()};
        m_disks->ejects[u"sdb"_qs] = {UnmountOutcome::ok()};
        const auto result = await(m_unmounter->unmount({a, b, c}, false, true, 5.0));
        // B's notMounted counts as done, so the overall result is plain success and names no
        // volume.
        QCOMPARE(result, std::optional(UnmountResult{UnmountOutcome::ok(), std::nullopt}));
        QCOMPARE(m_log->snapshot(), (QStringList{u"udisks: unmount /media/u/B"_qs, u"udisks: unmount /media/u/C"_qs,
                                                 u"udisks: eject sdb"_qs}));
        // Every recorded service call has to have run on the unmounter's own thread, not on the
        // one running the test.
        for (const QString &thread : std::as_const(m_log->threads))
            QCOMPARE(thread, u"vornik.da"_qs);
    }

    void ejectOutcomes_data()
    {
        QTest::addColumn<UnmountOutcome>("eject");
        QTest::addColumn<UnmountResult>("result");
        QTest::newRow("ok") << UnmountOutcome::ok() << UnmountResult{UnmountOutcome::ok(), std::nullopt};
        QTest::newRow("notMounted is success") << UnmountOutcome::notMounted() << UnmountResult{UnmountOutcome::ok(), std::nullopt};
        // An eject concerns the whole disk, so no single partition is at fault; a refusal is
        // attributed to the first volume of the list.
        QTest::newRow("busy names the first volume") << UnmountOutcome::busy() << UnmountResult{UnmountOutcome::busy(), a};
        QTest::newRow("failed") << UnmountOutcome::failed(-3, u"x"_qs) << UnmountResult{UnmountOutcome::failed(-3, u"x"_qs), a};
    }
    void ejectOutcomes()
    {
        QFETCH(UnmountOutcome, eject);
        QFETCH(UnmountResult, result);
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok()};
        m_disks->unmounts[b.mountPath] = {UnmountOutcome::ok()};
        m_disks->ejects[u"sdb"_qs] = {eject};
        QCOMPARE(await(m_unmounter->unmount({a, b}, false, true, 5.0)), std::optional(result));
    }

    void noEjectForNetworkVolumesOrWithoutDisk()
    {
        // The share keeps its physicalDisk, sdb, so the isNetwork flag alone has to prevent the
        // eject. The loose volume is the reverse: local, but with no disk to eject.
        Volume share = a;
        share.isNetwork = true;
        Volume loose = b;
        loose.physicalDisk.reset();
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok()};
        m_disks->unmounts[b.mountPath] = {UnmountOutcome::ok()};
        QCOMPARE(await(m_unmounter->unmount({share}, false, true, 5.0))->outcome, UnmountOutcome::ok());
        QCOMPARE(await(m_unmounter->unmount({loose}, false, true, 5.0))->outcome, UnmountOutcome::ok());
        // An empty list succeeds at once with a default result, even though an eject was asked
        // for.
        QCOMPARE(await(m_unmounter->unmount({}, false, true, 5.0)), std::optional(UnmountResult{}));
        QCOMPARE(m_log->snapshot().filter(u"eject"_qs), QStringList());
    }

    // Nothing is scripted for the first service, so both requests pass on to the kernel fake,
    // whose answer becomes the result. The log shows the order and that the force flag reaches
    // both services.
    void unhandledGoesToTheFallbackWithTheForce()
    {
        m_kernel->unmounts[a.mountPath] = {UnmountOutcome::busy()};
        m_kernel->ejects[u"sdb"_qs] = {UnmountOutcome::notMounted()};
        QCOMPARE(await(m_unmounter->unmountOne(a, true, 5.0)), std::optional(UnmountOutcome::busy()));
        QCOMPARE(await(m_unmounter->ejectDisk(u"sdb"_qs, 5.0)), std::optional(UnmountOutcome::notMounted()));
        QCOMPARE(m_log->snapshot(), (QStringList{u"udisks: unmount /media/u/A force"_qs, u"kernel: unmount /media/u/A force"_qs,
                                                 u"udisks: eject sdb"_qs, u"kernel: eject sdb"_qs}));
    }

    void lateAnswerNeverResumesTwice()
    {
        // The answer is due after 400 ms, but the call below allows only 0.1 s, so the deadline
        // wins by a clear margin.
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok(), 400};
        int resumed = 0;
        std::optional<UnmountOutcome> outcome;
        // Declared after the variables the callback captures by reference, so it is destroyed
        // before them and the callback's receiver does not outlive them.
        QObject context;
        QElapsedTimer clock;
        clock.start();
        QCoro::connect(m_unmounter->unmountOne(a, false, 0.1), &context, [&](UnmountOutcome o) {
            ++resumed;
            outcome = o;
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
        QCOMPARE(*outcome, UnmountOutcome::timedOut());
        // Less than the 400 ms delay: a caller that had waited for the answer would fail here.
        QVERIFY2(clock.elapsed() < 390, "waited for the late answer");
        QTest::qWait(700); // the answer arrives meanwhile and must be dropped
        QCOMPARE(resumed, 1);
        QCOMPARE(*outcome, UnmountOutcome::timedOut());
    }

    void noAnswerEndsAtTheDeadlineWhileTheCallerRuns()
    {
        m_disks->unmounts[a.mountPath] = {ServiceAnswers::NoAnswer{}};
        int ticks = 0;
        QTimer ticker;
        // The ticker runs on the test's thread and can only fire while await lets the event loop
        // turn. At 20 ms a tick, half a second has room for about 25, so asking for 10 leaves
        // slack for a slow machine.
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(await(m_unmounter->unmountOne(a, false, 0.5)), std::optional(UnmountOutcome::timedOut()));
        // Slightly under 500 ms, so a timer that fires a little early does not fail the test.
        QVERIFY(clock.elapsed() >= 490);
        QVERIFY2(ticks >= 10, "the caller's thread was blocked while waiting");
    }

    // The deadline measures silence: a disk that keeps completing writes is waited for past
    // it, one that stops is not.
    void deadlineStartsOverWhileTheDiskWrites_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::addColumn<UnmountOutcome>("expected");
        QTest::newRow("writing") << true << UnmountOutcome::ok();
        QTest::newRow("silent") << false << UnmountOutcome::timedOut();
    }
    void deadlineStartsOverWhileTheDiskWrites()
    {
        QFETCH(bool, writing);
        QFETCH(UnmountOutcome, expected);
        // The deadline spans several progress ticks, so that a loaded machine that runs the
        // writer late once does not read as a disk gone silent; 2 s, since with tests running
        // beside it 1 s was seen to pass without the writer running at all.
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok(), 5000};
        quint64 sectors = 0;
        QTimer disk;
        // Each tick adds 8 sectors to the stat file, which is the progress the deadline looks for.
        // The timer needs the event loop, so the count grows only while the test waits.
        QObject::connect(&disk, &QTimer::timeout, [&] { writeSectors(sectors += 8); });
        if (writing)
            disk.start(50);
        QElapsedTimer clock;
        clock.start();
        // The answer takes 5 s against a 2 s deadline, so ok is possible only if the deadline
        // started over in between. In the silent row the stat file stays at 0 and the call ends as
        // timed out.
        QCOMPARE(await(m_unmounter->unmountOne(a, false, 2.0)), std::optional(expected));
        // Well past the 2 s deadline while writing (the fake's coarse timer may fire a little early).
        QVERIFY2(writing ? clock.elapsed() >= 4700 : clock.elapsed() < 4700, qPrintable(QString::number(clock.elapsed())));
        // The late answer arrives and is dropped before the unmounter goes (a fixed wait here
        // let a loaded machine end the test with the fake disk still asleep).
        QTRY_COMPARE_WITH_TIMEOUT(m_disks->playing.load(), 0, 10000);
        QTest::qWait(50);
    }

    void separateCallsOverlap()
    {
        m_disks->unmounts[a.mountPath] = {UnmountOutcome::ok(), 600};
        m_disks->unmounts[b.mountPath] = {UnmountOutcome::busy(7)};
        std::optional<UnmountOutcome> first, second;
        QObject context;
        // Neither call is awaited, so both are under way before the event loop is entered.
        QCoro::connect(m_unmounter->unmountOne(a, false, 5.0), &context, [&](UnmountOutcome o) { first = o; });
        QCoro::connect(m_unmounter->unmountOne(b, false, 5.0), &context, [&](UnmountOutcome o) { second = o; });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 5000);
        // If requests were served one after another, the 600 ms answer for A would already be here
        // when B's arrives.
        QVERIFY2(!first.has_value(), "the quick request waited behind the slow one");
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 5000);
        QCOMPARE(*first, UnmountOutcome::ok());
        QCOMPARE(*second, UnmountOutcome::busy(7));
    }

    void callBoxFirstFinishWinsAcrossThreads()
    {
        // A race shows up only by chance, so it is run 50 times with a fresh box each time.
        for (int round = 0; round < 50; ++round) {
            CallBox box;
            std::atomic<int> winners{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&, i] {
                    // The threads offer busy(1), timedOut, busy(3) and timedOut. finish returns
                    // true only to the caller whose outcome was taken, so the winners can be
                    // counted.
                    if (box.finish(i % 2 ? UnmountOutcome::timedOut() : UnmountOutcome::busy(i + 1)))
                        ++winners;
                });
            }
            // All threads are joined before the checks and before the box, which they hold by
            // reference, goes out of scope.
            for (auto &t : threads)
                t.join();
            QCOMPARE(winners.load(), 1);
            QFuture<UnmountOutcome> future = box.future();
            QVERIFY(future.isFinished());
            // The three losing calls must not have added results of their own to the future.
            QCOMPARE(future.resultCount(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestUnmounter)
#include "test_unmounter.moc"
