// The clock every wait goes through: virtual time wakes sleepers exactly and in order, and a
// cancellation wakes them early with "cancelled".
#include "model/clock.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QCoro::Task<> sleeper(Clock &clock, std::chrono::milliseconds d, CancelToken token, QStringList *log, QString name)
{
    const bool elapsed = co_await clock.sleep(d, token);
    *log << QStringLiteral("%1:%2@%3").arg(name, elapsed ? "woke" : "cancelled").arg(clock.now().toString("ss.zzz"));
}

// Ignores the first answer and sleeps once more, as a careless flow would.
QCoro::Task<> twoSleeps(Clock &clock, QStringList *log)
{
    co_await clock.sleep(1h);
    const bool elapsed = co_await clock.sleep(1h);
    *log << QStringLiteral("second:%1").arg(elapsed ? "woke" : "cancelled");
}

QCoro::Task<> timedSleeper(Clock &clock, std::chrono::milliseconds d, QList<qint64> *late)
{
    QElapsedTimer timer;
    timer.start();
    co_await clock.sleep(d);
    *late << timer.elapsed() - d.count();
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void virtualTimeWakesSleepersInOrder()
    {
        VirtualClock clock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
        QStringList log;
        sleeper(clock, 3s, {}, &log, "c");
        sleeper(clock, 1s, {}, &log, "a");
        sleeper(clock, 1s, {}, &log, "b");
        clock.advance(999ms);
        QVERIFY(log.isEmpty());
        clock.advance(5s);
        QCOMPARE(log, QStringList({"a:woke@01.000", "b:woke@01.000", "c:woke@03.000"}));
        QCOMPARE(clock.now().toString("ss.zzz"), QStringLiteral("05.999"));
        QCOMPARE(clock.pendingSleeps(), 0);
    }

    void sleepsArmedWhileAdvancingAreSeen()
    {
        VirtualClock clock;
        int ticks = 0;
        auto ticker = [](Clock &clock, int *ticks) -> QCoro::Task<> {
            while (*ticks < 100 && co_await clock.sleep(500ms))
                ++*ticks;
        };
        ticker(clock, &ticks);
        clock.advance(10s);
        QCOMPARE(ticks, 20);
    }

    void cancellationWakesEarlyFromTheEventLoop()
    {
        VirtualClock clock;
        QStringList log;
        CancelToken token;
        sleeper(clock, 10s, token, &log, "t");
        token.cancel();
        QVERIFY(log.isEmpty()); // never inside the canceller's own call
        QTRY_COMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("t:cancelled"));
        clock.advance(20s);
        QCOMPARE(log.size(), 1); // the timer's later expiry changes nothing

        sleeper(clock, 1s, token, &log, "late"); // already cancelled: does not wait at all
        QCOMPARE(log.size(), 2);
        QVERIFY(log.last().startsWith("late:cancelled"));
    }

    // A suspended flow belongs to nobody: a clock that goes away must wake every sleeper, also
    // one whose cancellation the event loop has not delivered yet, or their frames are lost.
    void aClockGoingAwayWakesEverySleeper_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("virtual") << false;
        QTest::newRow("system") << true;
    }

    void aClockGoingAwayWakesEverySleeper()
    {
        QFETCH(bool, system);
        QStringList log;
        {
            std::unique_ptr<Clock> clock = system ? std::unique_ptr<Clock>(new SystemClock) : std::make_unique<VirtualClock>();
            CancelToken token;
            sleeper(*clock, 1h, {}, &log, "pending");
            sleeper(*clock, 1h, token, &log, "cancelled");
            twoSleeps(*clock, &log);
            token.cancel();
            QVERIFY(log.isEmpty());
        }
        QCOMPARE(log.size(), 3);
        for (const QString &entry : {"pending:cancelled", "cancelled:cancelled", "second:cancelled"})
            QVERIFY2(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(entry); }), qPrintable(log.join(' ')));
        QCoreApplication::processEvents(); // the cancellation queued before finds nothing left to wake
        QCOMPARE(log.size(), 3);
    }

    void systemClockSleepsForReal()
    {
        SystemClock clock;
        QStringList log;
        sleeper(clock, 20ms, {}, &log, "s");
        QVERIFY(log.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), 1, 5000);
        QVERIFY(log.first().startsWith("s:woke"));
    }

    void systemClockNeverWakesEarly()
    {
        // Long waits too (the 2.5 s look at another program's eject, the 3 s own-operation
        // window): Qt's coarse timers may fire up to 5 % early.
        SystemClock clock;
        QList<qint64> late;
        for (int ms = 2000; ms <= 2900; ms += 100)
            timedSleeper(clock, std::chrono::milliseconds(ms), &late);
        QTRY_COMPARE_WITH_TIMEOUT(late.size(), 10, 10000);
        for (qint64 by : late)
            QVERIFY2(by >= 0, qPrintable(QStringLiteral("woke %1 ms early").arg(-by)));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
