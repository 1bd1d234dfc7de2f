// Quit and force quit signal only the user's own processes, and only the very process a scan saw.
// Owners and start times come from a process tree the test writes (so "another user" needs no
// second account); a pid handed out again is staged for real inside a pid namespace of its own.
#include "model/processsignals.h"

#include "holders/procreader.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set in the environment of the copy of this test that runs inside the new pid namespace.
constexpr char insideNamespace[] = "VORNIK_TEST_IN_PID_NAMESPACE";

enum class Owner { me, otherUser, noUidLine, noStatus, junk };
enum class Started { asScanned, later, unreadable };

// Writes PROC/PID/status with the owner and PROC/PID/stat with the real start time of `pid`,
// or a later one, or no stat at all.
void writeTree(const QTemporaryDir &proc, qint64 pid, Owner owner, Started started)
{
    const QString dir = proc.filePath(QString::number(pid));
    QDir().mkpath(dir);
    if (owner != Owner::noStatus) {
        QFile status(dir + "/status");
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.write("Name:\tsleep\nState:\tS (sleeping)\n");
        const uint uid = owner == Owner::otherUser ? getuid() + 1000 : getuid();
        if (owner == Owner::me || owner == Owner::otherUser)
            status.write(QByteArray("Uid:\t") + QByteArray::number(uid) + "\t" + QByteArray::number(uid) + "\t0\t0\n");
        if (owner == Owner::junk)
            status.write("Uid:\tnobody\n");
    }
    if (started == Started::unreadable)
        return;
    const auto real = ProcessSignals::current(qint32(pid));
    QVERIFY(real);
    const quint64 startTime = real->startTime + (started == Started::later ? 1 : 0);
    QFile stat(dir + "/stat");
    QVERIFY(stat.open(QIODevice::WriteOnly));
    // A name that looks like fields, as a process may choose for itself.
    stat.write("4242 (x) 1 2 (y) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " + QByteArray::number(startTime) +
               " 1000 100\n");
}

std::unique_ptr<QProcess> sleeper()
{
    auto process = std::make_unique<QProcess>();
    process->start("sleep", {"60"});
    return process->waitForStarted() ? std::move(process) : nullptr;
}

// A child that only waits to be signalled.
pid_t waiter()
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;)
            pause();
    }
    return pid;
}

// The boot clock in the ticks /proc/PID/stat counts start times in.
quint64 ticksSinceBoot()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const quint64 perSecond = quint64(sysconf(_SC_CLK_TCK));
    return quint64(now.tv_sec) * perSecond + quint64(now.tv_nsec) / (1000000000 / perSecond);
}

// The process as a holder scan records it.
std::optional<ProcessRef> asScanned(pid_t pid)
{
    ProcReader reader(QStringLiteral("/proc"));
    const auto startTime = reader.select(pid) ? reader.startTime() : std::nullopt;
    return startTime ? std::optional(ProcessRef{pid, *startTime}) : std::nullopt;
}

bool stillRuns(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

bool endedBy(pid_t pid, int signal)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

} // namespace

class TestProcessSignals : public QObject {
    Q_OBJECT

    // Runs as the only program of a fresh pid namespace, so no other process takes the pid the
    // test hands out again.
    void reusedPidInsideNamespace()
    {
        const pid_t first = waiter();
        QVERIFY(first > 0);
        const auto recorded = asScanned(first);
        QVERIFY(recorded);
        // A process started in the same clock tick would have the same start time: let the
        // clock move on before the pid is handed out again.
        while (ticksSinceBoot() <= recorded->startTime)
            usleep(1000);
        QVERIFY(ProcessSignals::isRunning(*recorded));
        QVERIFY(kill(first, SIGKILL) == 0 && endedBy(first, SIGKILL));
        QVERIFY(!ProcessSignals::isRunning(*recorded));
        QCOMPARE(ProcessSignals::sendToOwn({*recorded}, SIGKILL), 0);

        QFile lastPid(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        QVERIFY(lastPid.open(QIODevice::WriteOnly));
        QVERIFY(lastPid.write(QByteArray::number(first - 1)) > 0);
        lastPid.close();
        const pid_t second = waiter();
        QVERIFY(second > 0);
        QCOMPARE(second, first);

        // The holder the user quits ended long ago: the process now on its pid is not touched.
        QVERIFY(!ProcessSignals::isRunning(*recorded));
        QCOMPARE(ProcessSignals::sendToOwn({*recorded}, SIGKILL), 0);
        QVERIFY(stillRuns(second));

        const auto current = asScanned(second);
        QVERIFY(current);
        QVERIFY(current->startTime > recorded->startTime);
        QVERIFY(ProcessSignals::isRunning(*current));
        QCOMPARE(ProcessSignals::sendToOwn({*current}, SIGKILL), 1);
        QVERIFY(endedBy(second, SIGKILL));
    }

private slots:
    void onlyTheScannedOwnProcessIsSignalled_data()
    {
        QTest::addColumn<Owner>("owner");
        QTest::addColumn<Started>("started");
        QTest::addColumn<bool>("signalled");
        QTest::newRow("own process") << Owner::me << Started::asScanned << true;
        QTest::newRow("another user's") << Owner::otherUser << Started::asScanned << false;
        QTest::newRow("owner line missing") << Owner::noUidLine << Started::asScanned << false;
        QTest::newRow("process gone from the table") << Owner::noStatus << Started::unreadable << false;
        QTest::newRow("owner unreadable") << Owner::junk << Started::asScanned << false;
        QTest::newRow("another process on the pid") << Owner::me << Started::later << false;
        QTest::newRow("start time unreadable") << Owner::me << Started::unreadable << false;
    }

    void onlyTheScannedOwnProcessIsSignalled()
    {
        QFETCH(Owner, owner);
        QFETCH(Started, started);
        QFETCH(bool, signalled);
        QTemporaryDir proc;
        auto child = sleeper();
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        const auto scanned = ProcessSignals::current(pid);
        QVERIFY(scanned);
        writeTree(proc, pid, owner, started);
        const std::optional<uint> uid = owner == Owner::me ? std::optional(getuid())
            : owner == Owner::otherUser                    ? std::optional(getuid() + 1000)
                                                           : std::nullopt;
        QCOMPARE(ProcessSignals::ownerOf(pid, proc.path()), uid);
        QCOMPARE(ProcessSignals::isRunning(*scanned, proc.path()), started == Started::asScanned);

        QCOMPARE(ProcessSignals::sendToOwn({*scanned}, SIGTERM, proc.path()), signalled ? 1 : 0);
        QCOMPARE(child->waitForFinished(signalled ? 5000 : 300), signalled);
        child->kill();
        child->waitForFinished();
    }

    void neverABroadcastOrAGroup()
    {
        QTemporaryDir proc;
        // Even with an owner and a start time that match, 0 and negative pids would reach many
        // processes.
        const auto self = ProcessSignals::current(qint32(getpid()));
        QVERIFY(self);
        for (qint32 pid : {0, -1, -2}) {
            QDir().mkpath(proc.filePath(QString::number(pid)));
            QVERIFY(QFile::copy(QStringLiteral("/proc/self/status"), proc.filePath(QString::number(pid) + "/status")));
            QVERIFY(QFile::copy(QStringLiteral("/proc/self/stat"), proc.filePath(QString::number(pid) + "/stat")));
        }
        QCOMPARE(ProcessSignals::sendToOwn({{0, self->startTime}, {-1, self->startTime}, {-2, self->startTime}}, 0,
                                           proc.path()),
                 0);
        QVERIFY(!ProcessSignals::isRunning({0, self->startTime}, proc.path()));
    }

    void theRealTableKnowsThisProcess()
    {
        QCOMPARE(ProcessSignals::ownerOf(qint32(getpid())), std::optional<uint>(getuid()));
        const auto self = ProcessSignals::current(qint32(getpid()));
        QVERIFY(self);
        QCOMPARE(self, asScanned(getpid()));
        QVERIFY(ProcessSignals::isRunning(*self));
        QVERIFY(!ProcessSignals::isRunning({self->pid, self->startTime + 1}));
    }

    // A recorded holder ends and a new process is given its pid: quitting the holder leaves the
    // new process alone; quitting a recorded process that still runs ends it.
    void aPidHandedOutAgainIsNotSignalled()
    {
        if (qEnvironmentVariableIsSet(insideNamespace)) {
            reusedPidInsideNamespace();
            return;
        }
        if (geteuid() != 0)
            QSKIP("needs root: a pid namespace of its own, whose next pid the test sets");
        QProcess inside;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(insideNamespace), QStringLiteral("1"));
        inside.setProcessEnvironment(environment);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                 QStringLiteral("--mount-proc"), QCoreApplication::applicationFilePath(),
                                                 QStringLiteral("aPidHandedOutAgainIsNotSignalled")});
        QVERIFY(inside.waitForFinished(120000));
        const QByteArray output = inside.readAll();
        QVERIFY2(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestProcessSignals::aPidHandedOutAgainIsNotSignalled()"), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestProcessSignals)
#include "test_process_signals.moc"
