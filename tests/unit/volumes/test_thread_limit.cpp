// When the system gives no thread (RLIMIT_NPROC, a cgroup's pids.max), a blocking call answers
// nothing at once instead of ending the program, and leaves nothing behind that would make its
// key read as hung: the next call of the same key runs.
#include "volumes/deadlinefuture.h"
#include "volumes/freshthread.h"
#include "volumes/fscalls.h"

#include <QTest>

class TestThreadLimit : public QObject {
    Q_OBJECT

    static constexpr auto aMinute = std::chrono::minutes(1);

private slots:
    void cleanup() { FreshThread::failNextForTesting = 0; }

    void aRegisteredCallWithoutThreadLeavesNoEntry()
    {
        const int before = FsCalls::pendingCount();
        FreshThread::failNextForTesting = 1;
        const DeadlineCall<int> refused = FsCalls::start("stat /media/a", "/media/a", [] { return 7; });
        // Answered (with nothing) long before a minute: nobody waits for a thread that never ran.
        QCOMPARE(refused.waitUntil(std::chrono::steady_clock::now() + aMinute), std::nullopt);
        QCOMPARE(FsCalls::pendingCount(), before);
        QVERIFY(!FsCalls::pendingAtOrBeneath("/media/a"));
        const DeadlineCall<int> again = FsCalls::start("stat /media/a", "/media/a", [] { return 7; });
        QCOMPARE(again.waitUntil(std::chrono::steady_clock::now() + aMinute), std::optional(7));
    }

    void anAwaitedCallWithoutThreadAnswersNothing()
    {
        FreshThread::failNextForTesting = 1;
        const DeadlineCall<int> refused = FsCalls::start("flush /media/b", "/media/b", [] { return 0; });
        QFuture<std::optional<int>> answer = answerBy(refused, std::chrono::steady_clock::now() + aMinute);
        QVERIFY(answer.isFinished());
        QCOMPARE(answer.result(), std::nullopt);
    }

    void aDeadlineCallWithoutThreadAnswersNothing()
    {
        FreshThread::failNextForTesting = 1;
        QCOMPARE(withDeadline(60.0, [] { return 3; }), std::nullopt);
        QCOMPARE(withDeadline(60.0, [] { return 3; }), std::optional(3));
    }

    void aFutureWithoutThreadTellsSo_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<std::optional<int>>("optional");
        QTest::addColumn<int>("withFallback");
        QTest::newRow("threads to be had") << 0 << std::optional(5) << 5;
        QTest::newRow("none to be had") << 2 << std::optional<int>() << -EAGAIN;
    }

    void aFutureWithoutThreadTellsSo()
    {
        QFETCH(int, failing);
        QFETCH(std::optional<int>, optional);
        QFETCH(int, withFallback);
        FreshThread::failNextForTesting = failing;
        QFuture<std::optional<int>> first = onFreshThread([]() -> std::optional<int> { return 5; });
        QFuture<int> second = onFreshThread([] { return 5; }, -EAGAIN);
        first.waitForFinished();
        second.waitForFinished();
        QCOMPARE(first.result(), optional);
        QCOMPARE(second.result(), withFallback);
    }
};

QTEST_GUILESS_MAIN(TestThreadLimit)
#include "test_thread_limit.moc"
