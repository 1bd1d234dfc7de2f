// Holders grouped by the application they were started as, on a real volume held by real
// processes placed in cgroups named as a desktop names its applications' scopes, with desktop
// entries in a temporary XDG_DATA_HOME: one row per application, named and drawn by its entry,
// and a shell inside a terminal's scope as a row of its own.
#include "holders/holdergrouping.h"
#include "model/realbackend.h"
#include "holders/holderscanner.h"
#include "loopdisk.h"
#include "testsupport.h"
#include "volumes/deviceid.h"
#include "volumes/mountinfo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// Builds a small labelled volume, has real processes hold it and checks the rows that scanning and
// grouping make of them. Setup mounts the disk and writes desktop entries before pointing the
// environment at them. The test then starts each holder, moves some into application scopes, and
// only then scans, because a row depends on what a process holds and on the cgroup it is in. Every
// process and cgroup made on the way is recorded in the members, and cleanup undoes them in
// dependency order: processes, cgroups, disk.
class TestHoldersApps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LoopDisk> m_disk;
    QString m_mount;
    // Taken from the mounted path in initTestCase; it goes with m_mount into the scan's target.
    qint32 m_device = 0;
    QList<QProcess *> m_processes;
    QStringList m_cgroups; // created, deepest last

    QString on(const QString &rest) const { return m_mount + QLatin1Char('/') + rest; }

    // The systemd hierarchies this machine mounts: the unified one, and name=systemd if any.
    static QStringList hierarchies()
    {
        QStringList roots;
        for (const MountEntry &mount : MountInfo::read(QStringLiteral("/proc/self/mountinfo"))) {
            // Cgroup v1 controller mounts such as memory are passed over. Splitting at commas
            // matches the whole option: "rw,xattr,name=systemd" qualifies, while a longer name
            // that merely starts the same does not. A hybrid machine yields two roots.
            if (mount.fsType == QLatin1String("cgroup2")
                || (mount.fsType == QLatin1String("cgroup") && mount.superOptions.split(QLatin1Char(',')).contains(QLatin1String("name=systemd"))))
                roots.append(mount.mountPoint);
        }
        return roots;
    }

    // Moves a process into <hierarchy>/<path> in every systemd hierarchy.
    bool place(qint64 pid, const QString &path)
    {
        const QStringList roots = hierarchies();
        for (const QString &root : roots) {
            QString dir = root;
            // Levels are made one at a time so that each new one can be recorded for removal. For
            // a path a.slice/b.slice/c.scope the first call adds three directories per root,
            // parents first; a second call with the same path adds none.
            for (const QString &part : path.split(QLatin1Char('/'))) {
                dir += QLatin1Char('/') + part;
                if (!QFileInfo::exists(dir)) {
                    if (!QDir().mkdir(dir))
                        return false;
                    // Only directories made here are listed, so cleanup leaves cgroups that
                    // already existed alone.
                    m_cgroups.append(dir);
                }
            }
            QFile procs(dir + QStringLiteral("/cgroup.procs"));
            if (!procs.open(QIODevice::WriteOnly) || procs.write(QByteArray::number(pid)) < 0)
                return false;
        }
        // With no hierarchy the loop never runs, and that must not count as a successful move.
        return !roots.isEmpty();
    }

    // Returns once the program has printed "ready", so its hold on the volume is in place before
    // any scan. Null means it failed or stayed silent for 10 seconds.
    QProcess *start(const QString &program, const QStringList &arguments)
    {
        auto *process = new QProcess(this);
        process->start(program, arguments);
        // Recorded before the wait, so a process that never gets ready is still killed in cleanup.
        m_processes.append(process);
        if (!process->waitForReadyRead(10000) || !process->readLine().startsWith("ready"))
            return nullptr;
        return process;
    }

    // A failed QVERIFY returns from this function only; the test is marked failed but the caller
    // carries on. The file is closed on return, so the entry is complete for later readers.
    void writeEntry(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(QStringLiteral("share/applications/") + name));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root: loop devices, mounts and cgroups");
        VORNIK_REQUIRE_INTEGRATION();
        if (hierarchies().isEmpty())
            QSKIP("no cgroup hierarchy of systemd's kind is mounted");
        QVERIFY(m_dir.isValid());
        QString error;
        m_disk = LoopDisk::create({QStringLiteral("Apps")}, false, 32, &error);
        QVERIFY2(m_disk, qPrintable(error));
        const auto mounted = m_disk->mount(m_disk->device(), &error);
        QVERIFY2(mounted, qPrintable(error));
        m_mount = *mounted;
        // Must follow the mount: before it, the same path would give the device of the file system
        // underneath.
        struct stat info {};
        QVERIFY(stat(QFile::encodeName(m_mount).constData(), &info) == 0);
        m_device = DeviceID::fromDev(info.st_dev);
        QVERIFY(QDir().mkpath(on(QStringLiteral("work"))));
        for (const char *name : {"a.txt", "b.txt"}) {
            QFile file(on(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        // An icon file of its own, as applications outside the icon theme install them.
        QFile icon(m_dir.filePath(QStringLiteral("viewer.svg")));
        QVERIFY(icon.open(QIODevice::WriteOnly));
        icon.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>");
        icon.close();
        writeEntry(QStringLiteral("org.example.Viewer.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Example Viewer\nName[de]=Beispielbetrachter\n"
                   "Icon=" + QFile::encodeName(icon.fileName()) + "\nExec=example-viewer %U\n");
        writeEntry(QStringLiteral("org.example.Term.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Example Terminal\nName[de]=Beispielterminal\n"
                   "Icon=utilities-terminal\nExec=example-term\nCategories=System;TerminalEmulator;\n");
        // The directory above applications/, where writeEntry put the entries. The German locale
        // set below selects the Name[de] texts the test expects.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("share"))));
        qputenv("LANGUAGE", "");
        qputenv("LC_ALL", "de_DE.UTF-8");
    }

    void cleanupTestCase()
    {
        for (QProcess *process : std::as_const(m_processes)) {
            // Killed and waited for first: a cgroup with a live process cannot be removed, and a
            // holder keeps the volume busy.
            process->kill();
            process->waitForFinished(5000);
        }
        // A cgroup goes once its processes have; the deepest first.
        for (auto dir = m_cgroups.crbegin(); dir != m_cgroups.crend(); ++dir)
            QDir().rmdir(*dir);
        m_disk.reset();
    }

    void oneRowPerApplication()
    {
        // The test's own pid keeps the slice apart from those of other runs.
        const QString slice = QStringLiteral("vornik-test-%1.slice/app.slice/").arg(getpid());
        QList<qint64> viewer;
        // Two processes with one file each share a scope, so a correct result merges them into one
        // row.
        for (const char *file : {"a.txt", "b.txt"}) {
            QProcess *process = start(QStringLiteral(HOLDER_HELPER), {QStringLiteral("open"), on(QLatin1String(file))});
            QVERIFY(process);
            QVERIFY(place(process->processId(), slice + QStringLiteral("app-gnome-org.example.Viewer-4242.scope")));
            viewer.append(process->processId());
        }
        // The final read blocks on the open input pipe, which keeps the shell alive with its
        // working directory on the volume.
        QProcess *shell = start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cd '%1' && echo ready && read line")
                                                                                 .arg(on(QStringLiteral("work")))});
        QVERIFY(shell);
        QVERIFY(place(shell->processId(), slice + QStringLiteral("app-gnome-org.example.Term-77.scope")));
        // Outside any application: still grouped by its name.
        QProcess *plain = start(QStringLiteral(HOLDER_HELPER), {QStringLiteral("cwd"), on(QStringLiteral("work"))});
        QVERIFY(plain);

        const ScanResult result = HolderScanner::scan(VolumeTarget{m_mount, m_device}, true);
        // Looking up a missing key yields a default group, which the comparisons below then
        // reject.
        QMap<QString, HolderGroup> rows;
        for (const HolderGroup &group : HolderGrouping::group(result.hits))
            rows.insert(group.key, group);

        const HolderGroup app = rows.value(QStringLiteral("org.example.Viewer"));
        QCOMPARE(app.displayName, QStringLiteral("Beispielbetrachter"));
        const QString iconFile = m_dir.filePath(QStringLiteral("viewer.svg"));
        QCOMPARE(app.icon, std::optional<QString>(iconFile));
        // What the holders page's row draws (the model's iconFor asks the backend).
        QCOMPARE(RealBackend().icon(app), iconFile);
        // Pids can wrap around, so start order need not be the ascending order expected of pids().
        std::sort(viewer.begin(), viewer.end());
        QCOMPARE(app.pids(), (QList<qint32>{qint32(viewer[0]), qint32(viewer[1])}));
        QCOMPARE(app.paths, (QList<QString>{on(QStringLiteral("a.txt")), on(QStringLiteral("b.txt"))}));
        QVERIFY(app.canQuit());

        const qint32 shellPid = qint32(shell->processId());
        // Keyed by pid, as in shell:5120, so the shell is a row apart from the terminal, though
        // appId still names the terminal's entry.
        const HolderGroup terminal = rows.value(QStringLiteral("shell:%1").arg(shellPid));
        QCOMPARE(terminal.pids(), QList<qint32>{shellPid});
        // sh is whatever /bin/sh is here (dash on Debian): named as the scanner names it.
        QCOMPARE(terminal.displayName, HolderScanner::processName(shellPid) + QStringLiteral(" \u2014 in Beispielterminal"));
        QCOMPARE(terminal.appId, std::optional<QString>(QStringLiteral("org.example.Term")));
        QVERIFY(terminal.canQuit());

        // The viewers run this same helper program but are absent here: the application scope
        // takes precedence over the process name.
        const HolderGroup byName = rows.value(QStringLiteral("proc:vornik-holder-helper"));
        QCOMPARE(byName.pids(), QList<qint32>{qint32(plain->processId())});
        QCOMPARE(byName.appId, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestHoldersApps)
#include "test_holders_apps.moc"
