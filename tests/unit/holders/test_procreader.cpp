// The /proc readers against a tree laid out like /proc (symlinks for fd, cwd, root and exe, text
// for maps, stat and comm), and the few readers that only make sense on the live system.
#include "holders/holderscanner.h"
#include "holders/procreader.h"
#include "volumes/deviceid.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

qint32 deviceOf(const QString &path)
{
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return DeviceID::fromDev(info.st_dev);
}

quint64 inodeOf(const QString &path)
{
    struct stat info {};
    stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void link(const QString &target, const QString &at)
{
    QDir().mkpath(QFileInfo(at).path());
    QVERIFY(symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0);
}

} // namespace

class TestProcReader : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_proc;
    QString m_vol;

    QString mapsLine(const QString &path, qint32 major, qint32 minor)
    {
        struct stat info {};
        stat(QFile::encodeName(path).constData(), &info);
        return QStringLiteral("7f0000000000-7f0000001000 r--p 00000000 %1:%2 %3   %4\n")
            .arg(major, 2, 16, QLatin1Char('0')).arg(minor, 2, 16, QLatin1Char('0')).arg(info.st_ino).arg(path);
    }

    void process(int pid, const QString &exe, const QString &cwd)
    {
        const QString dir = m_proc + QLatin1Char('/') + QString::number(pid);
        // Started at 1000 + pid ticks after boot.
        write(dir + QStringLiteral("/stat"),
              QStringLiteral("%1 (x y) S 1 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 %2 1000 10\n")
                  .arg(pid)
                  .arg(1000 + pid)
                  .toUtf8());
        write(dir + QStringLiteral("/comm"), "short\n");
        write(dir + QStringLiteral("/maps"), "");
        QDir().mkpath(dir + QStringLiteral("/fd"));
        QDir().mkpath(dir + QStringLiteral("/task/") + QString::number(pid));
        link(QStringLiteral("/"), dir + QStringLiteral("/root"));
        if (!exe.isEmpty())
            link(exe, dir + QStringLiteral("/exe"));
        if (!cwd.isEmpty())
            link(cwd, dir + QStringLiteral("/cwd"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString base = QDir(m_dir.path()).canonicalPath();
        m_proc = base + QStringLiteral("/proc");
        m_vol = base + QStringLiteral("/vol");
        write(m_vol + QStringLiteral("/a.txt"), "a");
        write(m_vol + QStringLiteral("/lib.so"), "l");
        write(m_vol + QStringLiteral("/tool"), "t");
        QDir().mkpath(m_vol + QStringLiteral("/dir"));
        QDir().mkpath(m_vol + QStringLiteral("/jail"));
        struct stat info {};
        stat(QFile::encodeName(m_vol).constData(), &info);

        // 100: an open file, a socket, a mapping (twice), a working directory, a chroot.
        process(100, QStringLiteral("/bin/sh"), m_vol + QStringLiteral("/dir"));
        link(m_vol + QStringLiteral("/a.txt"), m_proc + QStringLiteral("/100/fd/3"));
        link(QStringLiteral("socket:[123]"), m_proc + QStringLiteral("/100/fd/4"));
        link(QStringLiteral("/dev/null"), m_proc + QStringLiteral("/100/fd/5"));
        write(m_proc + QStringLiteral("/100/maps"),
              (mapsLine(m_vol + QStringLiteral("/lib.so"), major(info.st_dev), minor(info.st_dev)).repeated(2)
               + QStringLiteral("7f0000002000-7f0000003000 rw-p 00000000 00:00 0   [heap]\n"))
                  .toUtf8());
        QFile::remove(m_proc + QStringLiteral("/100/root"));
        link(m_vol + QStringLiteral("/jail"), m_proc + QStringLiteral("/100/root"));
        // 101: its descriptor table cannot be read.
        process(101, m_vol + QStringLiteral("/tool"), {});
        QDir(m_proc + QStringLiteral("/101/fd")).removeRecursively();
        write(m_proc + QStringLiteral("/101/fd"), "");
        // 102: the main thread has exited; thread 103 still holds a file and runs the tool.
        process(102, {}, {});
        link(m_vol + QStringLiteral("/a.txt"), m_proc + QStringLiteral("/102/task/103/fd/7"));
        link(m_vol + QStringLiteral("/tool"), m_proc + QStringLiteral("/102/task/103/exe"));
        write(m_proc + QStringLiteral("/102/task/103/maps"), mapsLine(m_vol + QStringLiteral("/tool"), 1, 1).toUtf8());
        // 104: a second thread with a working directory of its own.
        process(104, QStringLiteral("/bin/sh"), QStringLiteral("/"));
        link(m_vol + QStringLiteral("/dir"), m_proc + QStringLiteral("/104/task/105/cwd"));
        // 106: a kernel thread sitting in "/".
        process(106, {}, QStringLiteral("/"));
        write(m_proc + QStringLiteral("/106/stat"), "106 (kworker/0:1) I 2 0 0 0 -1 69238880 0");
        // 107: Python running a backup script, with an option before it.
        process(107, QStringLiteral("/usr/bin/python3.11"), QStringLiteral("/"));
        link(m_vol + QStringLiteral("/a.txt"), m_proc + QStringLiteral("/107/fd/3"));
        const char cmdline[] = "/usr/bin/python3\0-Es\0/usr/share/backintime/common/backintime.py\0--backup\0";
        write(m_proc + QStringLiteral("/107/cmdline"), QByteArray(cmdline, sizeof cmdline - 1));
        // 108: a descriptor and a working directory whose stat fails: ELOOP here, ESTALE or EIO
        // on a dead mount or a failing disk.
        QVERIFY(symlink("stale", QFile::encodeName(m_vol + QStringLiteral("/stale")).constData()) == 0);
        QVERIFY(symlink("stale-dir", QFile::encodeName(m_vol + QStringLiteral("/stale-dir")).constData()) == 0);
        process(108, QStringLiteral("/bin/sh"), m_vol + QStringLiteral("/stale-dir"));
        link(m_vol + QStringLiteral("/stale"), m_proc + QStringLiteral("/108/fd/3"));
        link(QStringLiteral("/"), m_proc + QStringLiteral("/self"));
    }

    void listsProcesses()
    {
        ProcTable table(m_proc);
        QList<qint32> pids = table.allPIDs();
        std::sort(pids.begin(), pids.end());
        QCOMPARE(pids, (QList<qint32>{100, 101, 102, 104, 106, 107, 108}));
        QVERIFY(ProcTable(m_proc + QStringLiteral("/missing")).allPIDs().isEmpty());
    }

    void scansTheTree()
    {
        ProcTable table(m_proc);
        // A folder, not a volume: the temporary folder may share its device with /bin/sh.
        const HoldTarget target = PathTarget{m_vol, true};
        const ScanResult result = HolderScanner::scan(target, true, table);
        QCOMPARE(result.scanned, 7);
        QCOMPARE(result.unreadable, 1);
        const auto v = [&](const char *rest) { return m_vol + QLatin1String(rest); };
        QMap<qint32, ProcessHit> hits;
        for (const ProcessHit &hit : result.hits)
            hits.insert(hit.pid, hit);
        QCOMPARE(hits.keys(), (QList<qint32>{100, 102, 104, 107, 108}));
        for (const ProcessHit &hit : std::as_const(hits))
            QCOMPARE(hit.startTime, quint64(1000 + hit.pid));
        QCOMPARE(hits[100].paths, (QList<QString>{v("/a.txt"), v("/dir"), v("/jail"), v("/lib.so")}));
        QCOMPARE(hits[100].name, QStringLiteral("sh"));
        QCOMPARE(hits[102].paths, (QList<QString>{v("/a.txt"), v("/tool")}));
        QCOMPARE(hits[102].executablePath, v("/tool"));
        QCOMPARE(hits[104].paths, (QList<QString>{v("/dir")}));
        QCOMPARE(hits[107].name, QStringLiteral("backintime.py"));
        QCOMPARE(hits[107].executablePath, QStringLiteral("/usr/bin/python3.11"));
        QCOMPARE(hits[108].paths, (QList<QString>{v("/stale"), v("/stale-dir")}));

        // The filtered, parallel walk finds the same.
        const QList<MountEntry> mounts = MountInfo::read(QStringLiteral("/proc/self/mountinfo"));
        ScanTuning tuning = HolderScanner::tuningFor(target, mounts);
        tuning.workers = 2;
        const ScanResult tuned = HolderScanner::scan(target, true, table, tuning);
        QCOMPARE(tuned.hits, result.hits);
        QCOMPARE(tuned.unreadable, result.unreadable);

        // For one file the filter names that file: other files on its device are not even read,
        // and the holders are those the plain algorithm finds (descriptors and mappings alike).
        for (const char *file : {"/a.txt", "/lib.so"}) {
            const HoldTarget one = PathTarget{v(file), false};
            ScanTuning narrow = HolderScanner::tuningFor(one, mounts);
            QCOMPARE(narrow.filter, DeviceFilter::onlyFile(deviceOf(v(file)), inodeOf(v(file))));
            narrow.workers = 2;
            const ScanResult plain = HolderScanner::scan(one, true, table);
            QVERIFY(!plain.hits.isEmpty());
            QCOMPARE(HolderScanner::scan(one, true, table, narrow).hits, plain.hits);
        }
        ProcReader reader(m_proc);
        QVERIFY(reader.select(100));
        for (const char *file : {"/a.txt", "/tool"}) {
            QList<QString> passed;
            reader.openFiles(DeviceFilter::onlyFile(deviceOf(v(file)), inodeOf(v(file))),
                             [&](const QString &path, std::optional<qint32>) { passed.append(path); });
            QCOMPARE(passed, qstrcmp(file, "/a.txt") == 0 ? QList<QString>{v("/a.txt")} : QList<QString>());
        }
    }

    void readsOneProcess()
    {
        ProcReader reader(m_proc);
        QVERIFY(!reader.select(999));
        QVERIFY(reader.select(100));
        QList<QString> files;
        QCOMPARE(reader.openFiles(DeviceFilter::any(), [&](const QString &p, std::optional<qint32>) { files.append(p); }),
                 FileTable::read);
        std::sort(files.begin(), files.end());
        QCOMPARE(files, (QList<QString>{QStringLiteral("/dev/null"), m_vol + QStringLiteral("/a.txt")}));
        QList<QString> mapped;
        reader.mappedFiles(DeviceFilter::any(), [&](const QString &p, std::optional<qint32>) { mapped.append(p); });
        QCOMPARE(mapped, QList<QString>{m_vol + QStringLiteral("/lib.so")});
        QCOMPARE(reader.workingDirectory()->first, m_vol + QStringLiteral("/dir"));
        QCOMPARE(reader.shortName(), std::optional(QStringLiteral("short")));
        QVERIFY(!reader.isKernelThread());
        QVERIFY(reader.select(106));
        QVERIFY(reader.isKernelThread());
        const ReferenceSink ignore = [](const QString &, std::optional<qint32>) {};
        QCOMPARE(reader.openFiles(DeviceFilter::any(), ignore), FileTable::kernelThread);
        QVERIFY(reader.select(101));
        QCOMPARE(reader.openFiles(DeviceFilter::any(), ignore), FileTable::unreadable);
        QVERIFY(reader.select(107));
        const char cmdline[] = "/usr/bin/python3\0-Es\0/usr/share/backintime/common/backintime.py\0--backup\0";
        QCOMPARE(reader.commandLine(), std::optional(QByteArray(cmdline, sizeof cmdline - 1)));
        QVERIFY(!reader.select(999));
        QCOMPARE(reader.commandLine(), std::nullopt);
    }

    // The fingerprint of how much a process has run: every thread's scheduler counts, none when
    // the kernel keeps no statistics ("0 0 0") or a thread's counts cannot be read.
    void fingerprintsActivity()
    {
        write(m_proc + QStringLiteral("/100/schedstat"), "5 6 7\n");
        write(m_proc + QStringLiteral("/104/schedstat"), "8 9 10\n");
        write(m_proc + QStringLiteral("/104/task/105/schedstat"), "11 12 13\n");
        write(m_proc + QStringLiteral("/107/schedstat"), "0 0 0\n");
        ProcReader reader(m_proc);
        const QList<std::pair<int, QByteArray>> expected{
            {100, "5 6 7\n"}, {104, "8 9 10\n11 12 13\n"}, {107, {}}, {108, {}}};
        for (const auto &[pid, activity] : expected) {
            QVERIFY(reader.select(pid));
            QCOMPARE(reader.activity(), activity);
        }
        QFile::remove(m_proc + QStringLiteral("/104/task/105/schedstat"));
        QVERIFY(reader.select(104));
        QCOMPARE(reader.activity(), QByteArray());
    }

    // On the live system a rescan with memory keeps the sleeping holder without reading it, and
    // still sees a process that opened a file since: to open one it had to run.
    void rescanSeesWhatRan()
    {
        const QString target = m_dir.path() + QStringLiteral("/watched");
        QDir().mkpath(target + QStringLiteral("/inner"));
        write(target + QStringLiteral("/file"), "f");
        const QString script = m_dir.path() + QStringLiteral("/opener.sh");
        write(script, "echo ready\nread line\nexec 3<\"$1\"\necho opened\nread line\n");
        QProcess sleeper;
        sleeper.setWorkingDirectory(target + QStringLiteral("/inner"));
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QProcess opener;
        opener.setWorkingDirectory(QStringLiteral("/"));
        opener.start(QStringLiteral("/bin/sh"), {script, target + QStringLiteral("/file")});
        QVERIFY(sleeper.waitForStarted() && opener.waitForReadyRead());
        const auto holders = [&](const ScanResult &result) {
            QList<qint32> pids;
            for (const ProcessHit &hit : result.hits)
                pids.append(hit.pid);
            return pids;
        };
        const HoldTarget watched = PathTarget{target, true};
        const qint32 sleeperPid = qint32(sleeper.processId()), openerPid = qint32(opener.processId());

        ScanMemory memory;
        QCOMPARE(holders(HolderScanner::scan(watched, true, &memory)), QList<qint32>{sleeperPid});
        const ScanResult again = HolderScanner::scan(watched, true, &memory);
        QCOMPARE(holders(again), QList<qint32>{sleeperPid});
        QVERIFY2(again.reused > again.scanned / 2, "the kernel keeps no scheduler statistics");

        opener.write("go\n");
        QVERIFY(opener.waitForReadyRead());
        QCOMPARE(opener.readAll(), QByteArray("ready\nopened\n"));
        QList<qint32> expected{sleeperPid, openerPid};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(holders(HolderScanner::scan(watched, true, &memory)), expected);

        sleeper.kill();
        sleeper.waitForFinished();
        QCOMPARE(holders(HolderScanner::scan(watched, true, &memory)), QList<qint32>{openerPid});
        opener.kill();
        opener.waitForFinished();
    }

    // A file whose stat fails has no device to filter by: its path is handed on whatever devices
    // the filter lets through, and only the path decides.
    void unstatableFilesKeepTheirPaths()
    {
        ProcReader reader(m_proc);
        QVERIFY(reader.select(108));
        QList<std::pair<QString, std::optional<qint32>>> refs;
        const ReferenceSink keep = [&](const QString &p, std::optional<qint32> device) { refs.append({p, device}); };
        const DeviceFilter none = DeviceFilter::only({});
        QCOMPARE(reader.openFiles(none, keep), FileTable::read);
        reader.directories(none, keep);
        const QList<std::pair<QString, std::optional<qint32>>> expected{
            {m_vol + QStringLiteral("/stale"), std::nullopt}, {m_vol + QStringLiteral("/stale-dir"), std::nullopt}};
        QCOMPARE(refs, expected);
        // A descriptor whose stat succeeds is still filtered by its device.
        QVERIFY(reader.select(100));
        refs.clear();
        QCOMPARE(reader.openFiles(none, keep), FileTable::read);
        QVERIFY(refs.isEmpty());
    }

    void liveReaders()
    {
        const qint32 self = qint32(getpid());
        QVERIFY(HolderScanner::isAlive(self));
        QVERIFY(!HolderScanner::isAlive(0));
        QCOMPARE(HolderScanner::processName(self), QStringLiteral("test_procreader"));
        QCOMPARE(HolderScanner::executablePath(self), std::optional(QCoreApplication::applicationFilePath()));
        QCOMPARE(HolderScanner::cwd(self)->first, QDir::currentPath());
        QVERIFY(HolderScanner::allPIDs().contains(self));
        QVERIFY(HolderScanner::openVnodePaths(self, [](const QString &, std::optional<qint32>) {}));
        bool sawSelf = false;
        HolderScanner::mappedVnodePaths(self, [&](const QString &p, std::optional<qint32>) {
            sawSelf = sawSelf || p == QCoreApplication::applicationFilePath();
        });
        QVERIFY(sawSelf);

        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        QVERIFY(!HolderScanner::isAlive(child));
        QCOMPARE(HolderScanner::processName(child), QStringLiteral("PID %1").arg(child));
    }

    // On the live system, a shell running a script is known by the script's name.
    void namesALiveScript()
    {
        const QString script = m_dir.path() + QStringLiteral("/holder-job.sh");
        write(script, "echo ready\nread line\n");
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {script});
        // Started means exec'd, but the kernel sets the new command line a moment later: the
        // script's first words say it is there.
        QVERIFY(shell.waitForReadyRead());
        const QString name = HolderScanner::processName(qint32(shell.processId()));
        shell.kill();
        shell.waitForFinished();
        QCOMPARE(name, QStringLiteral("holder-job.sh"));
    }

    // A process of another user is alive too (kill answers EPERM).
    void aliveAcrossUsers()
    {
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(2);
            _exit(HolderScanner::isAlive(1) ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

// A sandbox's .flatpak-info is read only as a regular file inside its own root: a link that
// leads out of it (to a file of the host's, or of a stick) names no application.
class TestFlatpakInfo : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString sandbox(int pid, const QByteArray &rootMount)
    {
        const QString proc = m_dir.filePath(QStringLiteral("proc"));
        const QString dir = proc + QLatin1Char('/') + QString::number(pid);
        write(dir + QStringLiteral("/stat"), QStringLiteral("%1 (bwrap) S 1 1 1 0 -1 4194560 0").arg(pid).toUtf8());
        link(QStringLiteral("mnt:[4026532900]"), dir + QStringLiteral("/ns/mnt"));
        write(dir + QStringLiteral("/mountinfo"), "1 0 0:30 / / rw - " + rootMount + " none rw\n");
        QDir().mkpath(dir + QStringLiteral("/sandbox"));
        link(dir + QStringLiteral("/sandbox"), dir + QStringLiteral("/root"));
        return dir + QStringLiteral("/sandbox");
    }

private slots:
    void onlyTheSandboxsOwnFileNamesIt()
    {
        const QString proc = m_dir.filePath(QStringLiteral("proc"));
        link(QStringLiteral("mnt:[4026531840]"), proc + QStringLiteral("/self/ns/mnt"));
        const QByteArray info = "[Application]\nname=org.example.Viewer\n";
        write(sandbox(201, "tmpfs") + QStringLiteral("/.flatpak-info"), info);
        write(m_dir.filePath(QStringLiteral("elsewhere")), info);
        link(m_dir.filePath(QStringLiteral("elsewhere")), sandbox(202, "tmpfs") + QStringLiteral("/.flatpak-info"));
        write(sandbox(203, "ext4") + QStringLiteral("/.flatpak-info"), info); // a root that is no sandbox's

        ProcReader reader(proc);
        const QList<std::pair<int, std::optional<QByteArray>>> expected{{201, info}, {202, std::nullopt}, {203, std::nullopt}};
        for (const auto &[pid, answer] : expected) {
            QVERIFY(reader.select(pid));
            QCOMPARE(reader.flatpakInfo(), answer);
        }
        QVERIFY(!reader.select(204)); // gone between the listing and the read
        QCOMPARE(reader.flatpakInfo(), std::nullopt);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestProcReader reader;
    TestFlatpakInfo flatpak;
    return QTest::qExec(&reader, argc, argv) | QTest::qExec(&flatpak, argc, argv);
}
#include "test_procreader.moc"
