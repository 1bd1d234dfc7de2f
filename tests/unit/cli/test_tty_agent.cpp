// vornikctl's terminal agent: it waits for the agent to say it is registered, or to give up, but
// never longer than its timeout; an agent that stays silent must not hold the command up.
#include "ttyagent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <thread>

class TestTtyAgent : public QObject {
    Q_OBJECT

private slots:
    void waitsNoLongerThanItsTimeout_data()
    {
        QTest::addColumn<QByteArray>("script");
        // pkttyagent closes the descriptor it was given once polkit has registered it.
        QTest::newRow("registers") << QByteArray("exec 3>&-\nexec sleep 600\n");
        QTest::newRow("gives up") << QByteArray("exit 1\n");
        // Keeps the descriptor open and says nothing: the wait ends at the timeout.
        QTest::newRow("never answers") << QByteArray("exec sleep 600\n");
    }

    void waitsNoLongerThanItsTimeout()
    {
        QFETCH(QByteArray, script);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString agent = dir.filePath(QStringLiteral("fake-agent"));
        QFile file(agent);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // On a thread of its own, so that a wait that never ends fails here instead of hanging
        // the whole test; the timeout is short, the guard generous. The thread shares only what
        // it owns a part of: it may outlive this function.
        struct Outcome {
            std::mutex lock;
            std::condition_variable done;
            bool started = false;
            bool running = false;
        };
        const auto outcome = std::make_shared<Outcome>();
        std::thread([outcome, program = QFile::encodeName(agent)] {
            const TtyAgent ttyAgent(program.constData(), 200);
            const std::lock_guard guard(outcome->lock);
            outcome->started = true;
            outcome->running = ttyAgent.isRunning();
            outcome->done.notify_all();
        }).detach();
        std::unique_lock guard(outcome->lock);
        QVERIFY2(outcome->done.wait_for(guard, std::chrono::minutes(2), [&] { return outcome->started; }),
                 "the agent's wait did not end");
        const bool running = outcome->running;
        QVERIFY(running);
    }
};

QTEST_GUILESS_MAIN(TestTtyAgent)
#include "test_tty_agent.moc"
