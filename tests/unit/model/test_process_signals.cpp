// Quit and force quit signal only the user's own processes: real children, whose owner is read
// from a process tree the test writes (so "another user" needs no second account).
#include "model/realbackend.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

// Writes PROC/PID/status with the given real user id, or nothing when uid is absent.
void writeStatus(const QTemporaryDir &proc, qint64 pid, std::optional<uint> uid, const QByteArray &raw = {})
{
    const QString dir = proc.filePath(QString::number(pid));
    QDir().mkpath(dir);
    QFile status(dir + "/status");
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.write("Name:\tsleep\nState:\tS (sleeping)\n");
    if (uid)
        status.write(QByteArray("Uid:\t") + QByteArray::number(*uid) + "\t" + QByteArray::number(*uid) + "\t0\t0\n");
    status.write(raw);
}

std::unique_ptr<QProcess> sleeper()
{
    auto process = std::make_unique<QProcess>();
    process->start("sleep", {"60"});
    return process->waitForStarted() ? std::move(process) : nullptr;
}

} // namespace

class TestProcessSignals : public QObject {
    Q_OBJECT
private slots:
    void onlyOwnProcessesAreSignalled_data()
    {
        QTest::addColumn<int>("owner"); // 0: me, 1: another user, 2: no Uid line, 3: no status, 4: junk
        QTest::addColumn<bool>("signalled");
        QTest::newRow("own process") << 0 << true;
        QTest::newRow("another user's") << 1 << false;
        QTest::newRow("owner line missing") << 2 << false;
        QTest::newRow("process gone from the table") << 3 << false;
        QTest::newRow("owner unreadable") << 4 << false;
    }

    void onlyOwnProcessesAreSignalled()
    {
        QFETCH(int, owner);
        QFETCH(bool, signalled);
        QTemporaryDir proc;
        auto child = sleeper();
        QVERIFY(child);
        const qint64 pid = child->processId();
        if (owner == 0)
            writeStatus(proc, pid, getuid());
        else if (owner == 1)
            writeStatus(proc, pid, getuid() + 1000);
        else if (owner == 2)
            writeStatus(proc, pid, std::nullopt);
        else if (owner == 4)
            writeStatus(proc, pid, std::nullopt, "Uid:\tnobody\n");
        QCOMPARE(ProcessSignals::ownerOf(qint32(pid), proc.path()),
                 owner == 0 ? std::optional<uint>(getuid()) : owner == 1 ? std::optional<uint>(getuid() + 1000) : std::nullopt);

        QCOMPARE(ProcessSignals::sendToOwn({qint32(pid)}, SIGTERM, proc.path()), signalled ? 1 : 0);
        QCOMPARE(child->waitForFinished(signalled ? 5000 : 300), signalled);
        child->kill();
        child->waitForFinished();
    }

    void neverABroadcastOrAGroup()
    {
        QTemporaryDir proc;
        // Even with an owner line that matches, 0 and negative pids would reach many processes.
        for (qint32 pid : {0, -1, -2})
            writeStatus(proc, pid, getuid());
        QCOMPARE(ProcessSignals::sendToOwn({0, -1, -2}, 0, proc.path()), 0);
    }

    void theRealTableKnowsTheOwnerOfThisProcess()
    {
        QCOMPARE(ProcessSignals::ownerOf(qint32(getpid())), std::optional<uint>(getuid()));
    }
};

QTEST_GUILESS_MAIN(TestProcessSignals)
#include "test_process_signals.moc"
