// The holder scanner on a real loop-mounted ext4 volume, held by real processes in every way
// the scanner knows: open file, mapping, working directory, chroot, executable, a thread's own
// working directory, a process whose main thread has exited, and a process of another user.
#include "holders/holdergrouping.h"
#include "holders/holderscanner.h"
#include "holders/procreader.h"
#include "testsupport.h"
#include "volumes/deviceid.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// Builds an ext4 volume in an image file, starts one process for each way of holding it, and
// checks that scans, grouping and the command-line tool report those processes with the right
// paths. Setup creates the volume, fills it, opens a file in the test process itself and then
// starts the holders, each of which prints "ready" once it is in place. Every holder is recorded
// under a kind with its pid and expected paths, and the tests compare results against these
// records. Cleanup goes the other way: processes, own file, mount, loop device.
class TestHoldersVolume : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set just before the folder is made and mounted, so a non-empty value tells cleanup that
    // there may be something to unmount.
    QString m_mount;
    // Empty until losetup has attached the image, and cleanup detaches a device only if it is set.
    QString m_loop;
    qint32 m_device = 0;
    QList<QProcess *> m_helpers;
    QMap<QString, qint32> m_pids;           // kind → pid
    QMap<QString, QList<QString>> m_expect; // kind → held paths
    // A member rather than a local, so that it stays open across all tests; it is closed before
    // the unmount, which it would otherwise block.
    QFile m_ownFile;

    QString on(const QString &rest) const { return m_mount + QLatin1Char('/') + rest; }

    // Returns null if the first line within ten seconds is not "ready". The process is listed
    // before the wait, so cleanup also kills one that got stuck.
    QProcess *startHelper(const QString &program, const QStringList &arguments)
    {
        auto *process = new QProcess(this);
        process->start(program, arguments);
        m_helpers.append(process);
        if (!process->waitForReadyRead(10000) || !process->readLine().startsWith("ready")) {
            qWarning() << program << arguments << "did not get ready:" << process->readAllStandardError();
            return nullptr;
        }
        return process;
    }

    // The prefix replaces the default helper: its first element is the program and the rest goes
    // before the arguments. For "exe" the prefix holds only bin/runner and the argument is "wait",
    // so "bin/runner wait" is run. Without a prefix, mid(1) of the empty list adds nothing.
    void hold(const QString &kind, const QStringList &arguments, const QList<QString> &paths,
              const QStringList &prefix = {})
    {
        const QString program = prefix.isEmpty() ? QStringLiteral(HOLDER_HELPER) : prefix.first();
        QProcess *process = startHelper(program, prefix.mid(1) + arguments);
        QVERIFY2(process, qPrintable(kind));
        // setpriv replaces itself with the command it runs, so this is the holder's own pid for
        // the "nobody" case too.
        m_pids.insert(kind, qint32(process->processId()));
        m_expect.insert(kind, paths);
    }

    void makeVolume()
    {
        QVERIFY(m_dir.isValid());
        // Reachable for the "nobody" holder too.
        QVERIFY(chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        const QString image = m_dir.filePath(QStringLiteral("volume.img"));
        QFile file(image);
        // 64 << 20 is 67108864 bytes, or 64 MiB. The size has to be set before mkfs, which fits
        // the file system to the file.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 << 20));
        file.close();
        // -F makes mkfs.ext4 accept a regular file, which is not a block device, without asking.
        QCOMPARE(TestSupport::run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}).exitCode, 0);
        const auto loop = TestSupport::run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
        // An environment without loop devices skips the tests, while failures of mkfs or mount
        // count as real ones.
        if (loop.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("no loop device: ") + QString::fromUtf8(loop.err)));
        // losetup --show prints the device it picked followed by a newline, which would spoil the
        // name for mount.
        m_loop = QString::fromUtf8(loop.out).trimmed();
        m_mount = m_dir.filePath(QStringLiteral("Data"));
        QVERIFY(QDir().mkpath(m_mount));
        QCOMPARE(TestSupport::run(QStringLiteral("mount"), {m_loop, m_mount}).exitCode, 0);
        struct stat info {};
        QVERIFY(stat(QFile::encodeName(m_mount).constData(), &info) == 0);
        // Read after mounting: before that, the same path would give the device of the file system
        // around it.
        m_device = DeviceID::fromDev(info.st_dev);
    }

    void populate()
    {
        // No holder ever uses "empty"; commandLine needs it as a path on a busy volume that is
        // itself free.
        for (const char *dir : {"data", "work", "jail", "threaddir", "bin", "empty"})
            QVERIFY(QDir().mkpath(on(QLatin1String(dir))));
        for (const char *name : {"data/open.txt", "data/leader.txt", "data/shared.txt", "data/self.txt"}) {
            QFile file(on(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("held\n");
        }
        QFile mapped(on(QStringLiteral("data/mapped.bin")));
        // Given 4096 bytes so that there is something to map, as mmap refuses a length of zero.
        QVERIFY(mapped.open(QIODevice::WriteOnly) && mapped.resize(4096));
        mapped.close();
        // Running this copy makes the executable itself a file on the volume, which the helper in
        // its usual place is not.
        QVERIFY(QFile::copy(QStringLiteral(HOLDER_HELPER), on(QStringLiteral("bin/runner"))));
        QVERIFY(chmod(QFile::encodeName(on(QStringLiteral("bin/runner"))).constData(), 0755) == 0);
    }

    QMap<qint32, ProcessHit> hitsByPid(const ScanResult &result)
    {
        QMap<qint32, ProcessHit> hits;
        for (const ProcessHit &hit : result.hits)
            hits.insert(hit.pid, hit);
        return hits;
    }

    // Checks that each recorded holder is there with exactly its paths, in order. Further hits are
    // allowed, which survivesChurn relies on, as its short-lived processes open a file on the
    // volume too.
    void verifyHolders(const ScanResult &result)
    {
        const QMap<qint32, ProcessHit> hits = hitsByPid(result);
        for (auto it = m_pids.cbegin(); it != m_pids.cend(); ++it) {
            QVERIFY2(hits.contains(*it), qPrintable(it.key() + QStringLiteral(" holder not found")));
            QCOMPARE(hits[*it].paths, m_expect[it.key()]);
        }
        // The test process has data/self.txt open, so it would be listed if the scanner did not
        // leave itself out.
        QVERIFY(!hits.contains(qint32(getpid())));
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root: loop devices, mounts, chroot and another user's process");
        makeVolume();
        populate();
        // The scanner's own process holds a file too; it must never list itself.
        m_ownFile.setFileName(on(QStringLiteral("data/self.txt")));
        QVERIFY(m_ownFile.open(QIODevice::ReadOnly));

        hold(QStringLiteral("open"), {QStringLiteral("open"), on(QStringLiteral("data/open.txt"))}, {on(QStringLiteral("data/open.txt"))});
        hold(QStringLiteral("map"), {QStringLiteral("map"), on(QStringLiteral("data/mapped.bin"))}, {on(QStringLiteral("data/mapped.bin"))});
        hold(QStringLiteral("cwd"), {QStringLiteral("cwd"), on(QStringLiteral("work"))}, {on(QStringLiteral("work"))});
        hold(QStringLiteral("chroot"), {QStringLiteral("chroot"), on(QStringLiteral("jail"))}, {on(QStringLiteral("jail"))});
        // The argument names no file, so the running executable is the only thing that ties this
        // process to the volume.
        hold(QStringLiteral("exe"), {QStringLiteral("wait")}, {on(QStringLiteral("bin/runner"))}, {on(QStringLiteral("bin/runner"))});
        hold(QStringLiteral("threadcwd"), {QStringLiteral("threadcwd"), on(QStringLiteral("threaddir"))}, {on(QStringLiteral("threaddir"))});
        hold(QStringLiteral("leaderexit"), {QStringLiteral("leaderexit"), on(QStringLiteral("data/leader.txt"))},
             {on(QStringLiteral("data/leader.txt"))});
        // Two paths are expected because this process runs the copy on the volume and also opens a
        // file there.
        hold(QStringLiteral("nobody"), {QStringLiteral("open"), on(QStringLiteral("data/shared.txt"))},
             {on(QStringLiteral("bin/runner")), on(QStringLiteral("data/shared.txt"))},
             {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
              QStringLiteral("--clear-groups"), on(QStringLiteral("bin/runner"))});
    }

    void cleanupTestCase()
    {
        // The order matters: a living holder or the open own file would keep the volume busy, and
        // the loop device can be let go only after the unmount.
        for (QProcess *process : std::as_const(m_helpers)) {
            process->kill();
            process->waitForFinished(5000);
        }
        m_ownFile.close();
        if (!m_mount.isEmpty())
            TestSupport::run(QStringLiteral("umount"), {m_mount});
        if (!m_loop.isEmpty())
            TestSupport::run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
    }

    void findsEveryKindOfHolder()
    {
        const ScanResult result = HolderScanner::scan(VolumeTarget{m_mount, m_device}, true);
        verifyHolders(result);
        // Eight holders are recorded, so at least nine processes must have been looked at,
        // including some that do not hold the volume.
        QVERIFY(result.scanned > m_pids.size());
        const QMap<qint32, ProcessHit> hits = hitsByPid(result);
        QCOMPARE(hits[m_pids[QStringLiteral("exe")]].executablePath, on(QStringLiteral("bin/runner")));
        QCOMPARE(hits[m_pids[QStringLiteral("exe")]].name, QStringLiteral("runner"));
        // The executable must still be found although the main thread of this process has already
        // exited.
        QCOMPARE(hits[m_pids[QStringLiteral("leaderexit")]].executablePath, QStringLiteral(HOLDER_HELPER));
    }

    // Filtered and split over the cores, or plain and single-threaded: the same result.
    void tunedEqualsPlain_data()
    {
        QTest::addColumn<bool>("volume");
        QTest::newRow("volume") << true;
        QTest::newRow("directory") << false;
    }

    void tunedEqualsPlain()
    {
        QFETCH(bool, volume);
        const HoldTarget target = volume ? HoldTarget(VolumeTarget{m_mount, m_device})
                                         : HoldTarget(PathTarget{on(QStringLiteral("data")), true});
        ProcTable table;
        const ScanTuning tuned = HolderScanner::tuningFor(target, MountInfo::read(QStringLiteral("/proc/self/mountinfo")));
        // If the tuning filtered nothing, the comparison would not show that filtering leaves the
        // result unchanged.
        QVERIFY(!tuned.filter.acceptsAll());
        const ScanResult fast = HolderScanner::scan(target, true, table, tuned);
        const ScanResult plain = HolderScanner::scan(target, true, table);
        QCOMPARE(fast.hits, plain.hits);
        // Two empty lists are equal as well, so this rules out a pass in which neither scan found
        // a holder.
        QVERIFY(!plain.hits.isEmpty());
        QCOMPARE(fast.unreadable, plain.unreadable);
    }

    void pathTargets()
    {
        // Through a symbolic link and with a trailing "/": resolved before matching.
        const QString link = m_dir.filePath(QStringLiteral("link-to-data"));
        QVERIFY(QFile::link(on(QStringLiteral("data")), link));
        // The link resolves to data/open.txt, which just one of the holders has open.
        const ScanResult file = HolderScanner::scan(PathTarget{link + QStringLiteral("/open.txt"), false}, true);
        QCOMPARE(file.hits.size(), 1);
        QCOMPARE(file.hits.first().pid, m_pids[QStringLiteral("open")]);
        const ScanResult dir = HolderScanner::scan(PathTarget{link + QLatin1Char('/'), true}, true);
        QList<qint32> pids;
        for (const ProcessHit &hit : dir.hits)
            pids.append(hit.pid);
        // Both lists are sorted, so the test does not depend on the order of the hits.
        std::sort(pids.begin(), pids.end());
        // The four holders with a file beneath data. The others use work, jail, threaddir or
        // bin/runner and must stay out, as must the test process with data/self.txt.
        QList<qint32> expected{m_pids[QStringLiteral("open")], m_pids[QStringLiteral("map")],
                               m_pids[QStringLiteral("leaderexit")], m_pids[QStringLiteral("nobody")]};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(pids, expected);
    }

    void groupsRealHits()
    {
        const QList<HolderGroup> groups = HolderGrouping::group(HolderScanner::scan(VolumeTarget{m_mount, m_device}, true).hits);
        QStringList keys;
        for (const HolderGroup &group : groups)
            keys.append(group.key);
        // "exe" and "nobody" both run the copy, which is called runner; the remaining holders run
        // the helper under its own name.
        QVERIFY(keys.contains(QStringLiteral("proc:runner")));
        // The name has 20 characters, more than the 15 the kernel keeps as a process name, so the
        // key must come from a fuller source.
        QVERIFY(keys.contains(QStringLiteral("proc:vornik-holder-helper")));
    }

    // Processes that start and exit while scans run do no harm: every scan still finds the rest.
    void survivesChurn()
    {
        QProcess churn;
        // Fifteen rounds of forty background cat processes make 600 in all, each reading open.txt
        // briefly and ending, so that processes come and go under the scans.
        churn.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("for r in $(seq 15); do for i in $(seq 40); do "
                                                          "(exec cat '%1' >/dev/null) & done; wait; done")
                                               .arg(on(QStringLiteral("data/open.txt")))});
        QVERIFY(churn.waitForStarted());
        int scans = 0;
        // The limit of 200 scans bounds the loop; the wait after it gives the script up to a
        // minute to finish.
        while (churn.state() == QProcess::Running && scans < 200) {
            verifyHolders(HolderScanner::scan(VolumeTarget{m_mount, m_device}, true));
            ++scans;
        }
        QVERIFY(churn.waitForFinished(60000));
        // Without at least one scan the test would pass having checked nothing.
        QVERIFY(scans > 0);
    }

    void commandLine()
    {
        const auto held = TestSupport::run(QStringLiteral(VORNIKCTL), {QStringLiteral("holders"), m_mount, QStringLiteral("--json")});
        // The exit codes checked here are 2 when something holds the target, 0 when nothing does
        // and 1 when the path does not exist.
        QCOMPARE(held.exitCode, 2);
        const QJsonObject report = QJsonDocument::fromJson(held.out).object();
        QCOMPARE(report.value(QStringLiteral("target")).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("volume"));
        QList<qint32> pids;
        // Pids are collected over all groups, since this test asks only that no holder is missing,
        // not how they are grouped.
        for (const QJsonValue &group : report.value(QStringLiteral("groups")).toArray()) {
            for (const QJsonValue &pid : group.toObject().value(QStringLiteral("pids")).toArray())
                pids.append(pid.toInt());
        }
        for (const qint32 pid : std::as_const(m_pids))
            QVERIFY2(pids.contains(pid), qPrintable(QString::fromUtf8(held.out)));

        const auto human = TestSupport::run(QStringLiteral(VORNIKCTL), {QStringLiteral("holders"), on(QStringLiteral("data/open.txt"))});
        QCOMPARE(human.exitCode, 2);
        QVERIFY(human.out.contains(on(QStringLiteral("data/open.txt")).toUtf8()));
        QVERIFY(human.out.contains(QByteArray::number(m_pids[QStringLiteral("open")])));

        // The volume is in use elsewhere, yet this folder is not, so the answer has to concern the
        // given path alone.
        QCOMPARE(TestSupport::run(QStringLiteral(VORNIKCTL), {QStringLiteral("holders"), on(QStringLiteral("empty"))}).exitCode, 0);
        const auto missing = TestSupport::run(QStringLiteral(VORNIKCTL), {QStringLiteral("holders"), on(QStringLiteral("nope"))});
        QCOMPARE(missing.exitCode, 1);
        // A missing path must also be explained on the error stream, not just signalled by the
        // exit code.
        QVERIFY(!missing.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHoldersVolume)
#include "test_holders_volume.moc"
