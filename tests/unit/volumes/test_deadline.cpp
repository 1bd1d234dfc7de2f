// Blocking work under a deadline: on time it returns its value, late it yields nothing and is
// abandoned without harm.
#include "volumes/deadline.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

class TestDeadline : public QObject {
    Q_OBJECT
private slots:
    void fastWorkReturnsWithoutWaitingForTheDeadline()
    {
        QElapsedTimer clock;
        clock.start();
        const auto result = withDeadline(5.0, [] {
            std::this_thread::sleep_for(10ms);
            return 42;
        });
        QCOMPARE(result, std::optional<int>(42));
        QVERIFY2(clock.elapsed() < 2000, "waited for the deadline instead of the work");
    }

    void lateWorkYieldsNothingAndFinishesHarmlessly()
    {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        QElapsedTimer clock;
        clock.start();
        const auto result = withDeadline(0.05, [finished] {
            std::this_thread::sleep_for(300ms);
            finished->store(true);
            return QStringLiteral("late");
        });
        QCOMPARE(result, std::nullopt);
        QVERIFY(clock.elapsed() >= 45);
        QVERIFY(!finished->load());
        QTRY_VERIFY_WITH_TIMEOUT(finished->load(), 5000); // the abandoned worker ran to its end
    }

    void zeroDeadlineOnlyTakesAFinishedResult()
    {
        QCOMPARE(withDeadline(0.0, [] {
                     std::this_thread::sleep_for(200ms);
                     return 1;
                 }),
                 std::nullopt);
        DeadlineCall<int> call([] { return 7; });
        QTRY_VERIFY(call.waitUntil(std::chrono::steady_clock::now()).has_value());
        QCOMPARE(call.waitUntil(std::chrono::steady_clock::now()), std::optional<int>(7)); // stays readable
    }

    void concurrentCallsKeepTheirOwnResults()
    {
        constexpr int calls = 64;
        std::vector<std::optional<int>> results(calls);
        std::vector<std::thread> callers;
        for (int i = 0; i < calls; ++i) {
            callers.emplace_back([i, &results] {
                // Every third call is late; the others must still get exactly their own value.
                results[i] = withDeadline(i % 3 == 0 ? 0.02 : 5.0, [i] {
                    std::this_thread::sleep_for(i % 3 == 0 ? 400ms : 5ms);
                    return i * i;
                });
            });
        }
        for (std::thread &t : callers)
            t.join();
        for (int i = 0; i < calls; ++i)
            QCOMPARE(results[i], i % 3 == 0 ? std::nullopt : std::optional<int>(i * i));
    }

    void manyDeadlinesCostAboutOne()
    {
        // Several hung probes started together cost one deadline, not their sum.
        QElapsedTimer clock;
        clock.start();
        std::vector<DeadlineCall<int>> calls;
        for (int i = 0; i < 5; ++i)
            calls.emplace_back([] {
                std::this_thread::sleep_for(2s);
                return 0;
            });
        const auto until = deadlineAfter(0.5);
        for (auto &call : calls)
            QCOMPARE(call.waitUntil(until), std::nullopt);
        // One after another they would take 2.5 s.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestDeadline)
#include "test_deadline.moc"
