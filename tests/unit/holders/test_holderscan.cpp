// The scan's matching and assembly against a fake process table: which processes are hits,
// with which paths and names, what counts as unreadable, and that the filtered, parallel walk
// gives exactly what the plain one gives.
#include "fakeprocesstable.h"
#include "holders/holdergrouping.h"
#include "holders/holderscanner.h"

#include <QtTest>
#include <unistd.h>

namespace {

// The fake entries carry this number when they lie on the target volume. It has to differ from the
// small device numbers used for everything else and from the nested device in
// tunedScanEqualsPlain, or unrelated files would match.
const qint32 volumeDevice = 1795;
const QString mount = QStringLiteral("/media/u/Data");
// The target names the volume by mount path and by device. The tests lean on both:
// executableDevice matches through the device alone, tunedScanEqualsPlain through the path of a
// file on another device.
const HoldTarget volume = VolumeTarget{mount, volumeDevice};

// The argument has to start with a slash because none is inserted: "/a.txt" becomes
// /media/u/Data/a.txt.
QString onVolume(const char *rest)
{
    return mount + QLatin1String(rest);
}

// A command line as the kernel gives it: every argument ends in a zero byte.
QByteArray args(std::initializer_list<const char *> arguments)
{
    // Appending a C string stops before its terminator, so the zero byte is added by hand. Two
    // arguments "a" and "b" give four bytes, and an empty argument leaves a lone zero byte.
    QByteArray bytes;
    for (const char *argument : arguments)
        bytes.append(argument).append('\0');
    return bytes;
}

} // namespace

// Each test fills a FakeProcessTable and passes it to HolderScanner::scan. The table's order is
// the list of pids the scan walks, and processes holds what reading a pid yields; a pid that is
// listed but has no entry behaves like a process that ended in between. Tuning and memory are
// optional arguments, and scans without them serve as the plain reference.
class TestHolderScan : public QObject {
    Q_OBJECT

private slots:
    void assemblesHits()
    {
        FakeProcessTable table;
        table.order = {0, -3, 10, 11, 12, 13, 14};
        // Held through every source at once: one entry per distinct path, sorted.
        table.processes[10] = FakeProcess{
            FileTable::read,
            {{onVolume("/b.txt"), volumeDevice}, {onVolume("/a.txt"), volumeDevice}, {QStringLiteral("/tmp/x"), 1}},
            {{onVolume("/b.txt"), volumeDevice}, {QStringLiteral("/usr/lib/libc.so.6"), 2}},
            {{onVolume("/b.txt"), volumeDevice}},
            QStringLiteral("/usr/bin/editor"), 2, QStringLiteral("editor")};
        // Unreadable: counted once, never a hit, even with its executable on the volume.
        table.processes[11] = FakeProcess{FileTable::unreadable, {}, {}, {}, onVolume("/tool"), volumeDevice, {}};
        // Runs from the volume only.
        table.processes[12] = FakeProcess{FileTable::read, {}, {{onVolume("/tool"), volumeDevice}}, {},
                                          onVolume("/tool"), volumeDevice, QStringLiteral("tool")};
        // Holds nothing there.
        table.processes[13] = FakeProcess{FileTable::read, {{QStringLiteral("/tmp/y"), 1}}, {}, {}, QStringLiteral("/bin/sh"), 2, {}};
        // 14 vanished before it was read: nothing, not even unreadable.
        const ScanResult result = HolderScanner::scan(volume, true, table);
        // Every listed pid counts as scanned, including 0, -3 and the vanished 14, which makes
        // seven.
        QCOMPARE(result.scanned, 7);
        QCOMPARE(result.unreadable, 1);
        // Pid 10 names /b.txt in three of its lists and is left with two sorted paths, without
        // /tmp/x and libc. Pid 12 has its tool both mapped and as executable, which still gives
        // one path.
        const QList<ProcessHit> expected{
            {10, QStringLiteral("editor"), QStringLiteral("/usr/bin/editor"), {onVolume("/a.txt"), onVolume("/b.txt")}},
            {12, QStringLiteral("tool"), onVolume("/tool"), {onVolume("/tool")}},
        };
        QCOMPARE(result.hits, expected);
        // The elapsed time cannot be predicted and may round to zero for so small a table, so the
        // check stops at "not negative".
        QVERIFY(result.duration >= 0);
    }

    void excludesItself()
    {
        FakeProcessTable table;
        // The real pid of the test process is needed, since the scanner recognises itself by it.
        // The entry below claims that this process holds a file on the volume, so leaving it out
        // is a decision and not a lack of matches.
        const qint32 self = qint32(getpid());
        table.order = {self};
        table.processes[self] = FakeProcess{FileTable::read, {{onVolume("/a"), volumeDevice}}, {}, {}, {}, {}, {}};
        QVERIFY(HolderScanner::scan(volume, true, table).hits.isEmpty());
        // Being excluded affects the hits but not the count of scanned processes.
        QCOMPARE(HolderScanner::scan(volume, true, table).scanned, 1);
        // With the second argument false the same table yields the hit, which shows that the flag
        // caused its absence above.
        QCOMPARE(HolderScanner::scan(volume, false, table).hits.size(), 1);
    }

    // How a hit is named: the executable's file name (as it was before an upgrade replaced it),
    // else the kernel's short name, else its pid; an interpreter by the script it runs.
    void names_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QByteArray>("cmdline"); // a null array cannot be read
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("executable");
        // The expected executable path is the given one unless stated.
        const auto row = [](const char *tag, const char *exe, const char *comm, const QByteArray &cmdline,
                            const QString &name, const char *executable = nullptr) {
            QTest::newRow(tag) << QString::fromUtf8(exe) << QString::fromUtf8(comm) << cmdline << name
                               << QString::fromUtf8(executable ? executable : exe);
        };
        // A default-constructed QByteArray is null, which names() takes as "could not be read".
        // The zombie row passes QByteArray("") instead: empty but not null, a successful read of
        // nothing.
        const QByteArray unreadable;
        const char *python = "/usr/bin/python3.11";
        const char *bash = "/usr/bin/bash";
        // The executable's file name beats the short name "pager", and the file argument plays no
        // part because less is not an interpreter.
        row("executable", "/usr/bin/less", "pager", args({"less", "/media/u/Data/f"}), "less");
        row("kernel short name", "", "kworker-ish", unreadable, "kworker-ish");
        row("pid", "", "", unreadable, "PID 4242");
        // A package upgrade replaced the file the process runs.
        row("deleted executable", "/usr/bin/nautilus (deleted)", "nautilus",
            args({"nautilus", "--gapplication-service"}), "nautilus", "/usr/bin/nautilus");
        // The mark counts as a suffix of the whole path. Here it belongs to a folder name, so the
        // path is kept as it is.
        row("the mark only at the end", "/opt/a (deleted)/tool", "tool", unreadable, "tool");

        // Scripts: the first argument that is no option, nor an option's value.
        row("script", python, "python3", args({"python3", "/usr/bin/duplicity", "full", "/media/u/Data"}),
            "duplicity");
        // -u takes no value, so the argument after it is already the script. Skipping one more
        // would name the process "--backup".
        row("flag before the script", python, "python3",
            args({"/usr/bin/python3", "-u", "/usr/share/backintime/common/backintime.py", "--backup"}),
            "backintime.py");
        // -W and -X each use up the next argument. If they did not, "ignore" would be taken for
        // the script.
        row("python options with values", python, "python3",
            args({"python3", "-W", "ignore", "-X", "dev", "app.py"}), "app.py");
        // -Wignore carries its value, so nothing after it is skipped. In -uX the last letter takes
        // a value, so "utf8" is skipped and app.py is the script.
        row("python values attached and flags combined", python, "python3",
            args({"python3", "-Wignore", "-OO", "-uX", "utf8", "app.py"}), "app.py");
        row("python --check-hash-based-pycs", python, "python3",
            args({"python3", "--check-hash-based-pycs", "always", "app.py"}), "app.py");
        // A module name stands in for the script and ends the search, so 8000 is just an argument
        // to the module.
        row("module", python, "python3", args({"python3", "-m", "http.server", "8000"}), "http.server");
        row("module among combined flags", python, "python3", args({"python3", "-Im", "pip", "install"}), "pip");
        row("module attached", python, "python3", args({"python3", "-mhttp.server"}), "http.server");
        row("python -c", python, "python3", args({"python3", "-c", "import time; time.sleep(9)", "/srv/x.py"}),
            "python3.11");
        row("python -c among combined flags", python, "python3", args({"python3", "-Ic", "pass", "x.py"}),
            "python3.11");
        // A lone dash means the program comes from standard input, so x.py is an argument and not
        // the script.
        row("standard input", python, "python3", args({"python3", "-", "x.py"}), "python3.11");
        // After "--" options have ended, so the next argument is the script even though it starts
        // with a dash.
        row("after --", python, "python3", args({"python3", "--", "-odd.py"}), "-odd.py");
        row("interactive", python, "python3", args({"python3"}), "python3.11");
        // The trailing slash has to go before the last path component is taken, or the name would
        // be empty.
        row("script in a folder", python, "python3", args({"python3", "/srv/app/"}), "app");
        // The deleted mark has to be stripped before the interpreter is recognised; otherwise the
        // script would not be looked for. The reported path loses the mark as well.
        row("deleted interpreter", "/usr/bin/python3.11 (deleted)", "python3",
            args({"python3", "/usr/bin/duplicity"}), "duplicity", python);
        // Without an executable path the short name decides whether this is an interpreter.
        row("interpreter known by its short name", "", "python3", args({"python3", "job.py"}), "job.py");
        row("pypy", "/usr/bin/pypy3", "pypy3", args({"pypy3", "bench.py"}), "bench.py");
        // In -eo the final o takes "pipefail" as its value, and ./deploy.sh is then cut to its
        // file name.
        row("bash script", bash, "bash", args({"bash", "-eo", "pipefail", "./deploy.sh", "prod"}), "deploy.sh");
        // Of the two long options --rcfile takes a value and --norc does not, so the table of
        // options has to tell them apart.
        row("bash --rcfile", bash, "bash", args({"bash", "--rcfile", "/etc/x", "--norc", "x.sh"}), "x.sh");
        row("bash -c: its $0 is no script", bash, "bash",
            args({"bash", "-c", "cp -r /media/u/Data /tmp", "copy"}), "bash");
        // The c inside -ec ends the search. The fallback is "dash" from the executable, not the
        // short name "sh".
        row("sh -ec", "/usr/bin/dash", "sh", args({"sh", "-ec", "sleep 9"}), "dash");
        // Shells also accept options that start with a plus sign, so "+x" is skipped like "-x".
        row("sh +x", "/usr/bin/dash", "sh", args({"sh", "+x", "run.sh"}), "run.sh");
        row("bash -s reads its program", bash, "bash", args({"bash", "-s", "arg"}), "bash");
        // Process substitution passes a descriptor path whose file name would be "63". That tells
        // a user nothing, so the interpreter's name is kept.
        row("bash <(…) reads a descriptor", bash, "bash", args({"bash", "/dev/fd/63"}), "bash");
        row("a descriptor through /proc", bash, "bash", args({"bash", "/proc/self/fd/3", "x"}), "bash");
        // The leading dash is part of argument zero and marks a login shell; it is no option, and
        // no script follows it.
        row("login shell", bash, "bash", args({"-bash"}), "bash");
        row("zsh -o", "/usr/bin/zsh", "zsh", args({"zsh", "-o", "errexit", "b.zsh"}), "b.zsh");
        // Unlike -c, -C runs its commands first and then goes on to the script, so its value is
        // skipped and the search continues.
        row("fish -C", "/usr/bin/fish", "fish", args({"fish", "-C", "set x 1", "sync.fish"}), "sync.fish");
        row("fish -c", "/usr/bin/fish", "fish", args({"fish", "-c", "ls"}), "fish");
        row("perl -I and -M", "/usr/bin/perl", "perl",
            args({"perl", "-I", "/opt/lib", "-MStrict", "/usr/bin/exiftool", "-r"}), "exiftool");
        // The e at the end of -ne takes the program text, so the file after it is data and not a
        // script.
        row("perl -ne", "/usr/bin/perl", "perl", args({"perl", "-ne", "print", "/media/u/Data/f"}), "perl");
        // --require uses up the next argument, while an option with "=" already contains its value
        // and must not swallow server.ts.
        row("node --require", "/usr/bin/node", "node",
            args({"node", "--require", "ts-node/register", "--max-old-space-size=4096", "server.ts"}), "server.ts");
        row("node -r", "/usr/bin/nodejs", "node", args({"node", "-r", "dotenv/config", "index.js"}), "index.js");
        row("node -e", "/usr/bin/node", "node", args({"node", "-e", "setTimeout(() => {}, 9e3)"}), "node");
        row("ruby -I and -r", "/usr/bin/ruby3.1", "ruby",
            args({"ruby", "-I", "lib", "-rbundler/setup", "bin/rails", "s"}), "rails");
        // -d skips its value, and the argument of -f is itself the script, so -f must not be
        // treated as one more option with a value to skip.
        row("php -f", "/usr/bin/php8.2", "php",
            args({"php", "-d", "memory_limit=-1", "-f", "composer.phar", "install"}), "composer.phar");
        row("php -r", "/usr/bin/php8.2", "php", args({"php", "-r", "sleep(9);"}), "php8.2");
        // For lua, -e does not replace the script as -c does for python: its value and that of -l
        // are skipped and main.lua is found.
        row("lua runs -e and then the script", "/usr/bin/lua5.4", "lua",
            args({"lua", "-e", "x=1", "-l", "socket", "main.lua"}), "main.lua");
        row("tclsh -encoding", "/usr/bin/tclsh8.6", "tclsh", args({"tclsh", "-encoding", "utf-8", "app.tcl"}),
            "app.tcl");
        // The name begins with "sh" but is not that shell, so matching interpreters by prefix
        // would be wrong.
        row("no interpreter, though named alike", "/usr/bin/shred", "shred", args({"shred", "/media/u/Data/f"}),
            "shred");
        // php8.2 above counts as php with a version, but "-fpm8.2" is not a version, so /x.php is
        // ignored.
        row("php-fpm is no interpreter", "/usr/sbin/php-fpm8.2", "php-fpm8.2", args({"php-fpm: pool www", "/x.php"}),
            "php-fpm8.2");

        // Command lines as the kernel may hand them out.
        row("no final zero byte", python, "python3", args({"python3", "tool.py"}).chopped(1), "tool.py");
        // With no zero byte in it the whole text is argument zero, so no script can be found and
        // the path inside it is not picked up.
        row("title rewritten, no zero byte", python, "python3", "celery worker /srv/tasks.py", "python3.11");
        // The length is given because the constructor would otherwise stop at the first zero: 12
        // characters and 4 zero bytes make 16. The padding reads as empty arguments, which must
        // not become a name.
        row("title rewritten, padded with zero bytes", python, "python3", QByteArray("backup: idle\0\0\0\0", 16),
            "python3.11");
        // The byte e4 is not valid UTF-8 before "c" and decodes to U+FFFD. The literal is split
        // because "c" is a hex digit and would otherwise be read as part of the escape.
        row("invalid UTF-8", python, "python3", args({"python3", "/home/u/b\xe4" "ckup.py"}),
            QStringLiteral("b\uFFFDckup.py"));
        // An empty argument sits where the script belongs, so the search ends there instead of
        // moving on to x.py.
        row("empty argument", python, "python3", args({"python3", "", "x.py"}), "python3.11");
        row("empty (a zombie)", python, "python3", QByteArray(""), "python3.11");
        row("unreadable", python, "python3", unreadable, "python3.11");
    }

    void names()
    {
        QFETCH(QString, exe);
        QFETCH(QString, comm);
        QFETCH(QByteArray, cmdline);
        QFETCH(QString, name);
        QFETCH(QString, executable);
        // The process holds one file on the volume in each row, so it is a hit whatever its name.
        // Empty exe and comm columns become missing values, as if the table could not tell them.
        FakeProcessTable table;
        table.order = {4242};
        table.processes[4242] = FakeProcess{
            FileTable::read, {{onVolume("/f"), volumeDevice}}, {}, {},
            exe.isEmpty() ? std::nullopt : std::optional(exe), 2, comm.isEmpty() ? std::nullopt : std::optional(comm)};
        // A null column leaves the fake's command line unset, which keeps "unreadable" distinct
        // from "empty".
        if (!cmdline.isNull())
            table.processes[4242].cmdline = cmdline;
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 1);
        QCOMPARE(result.hits.first().name, name);
        QCOMPARE(result.hits.first().executablePath, executable);
    }

    // Every python3 used to be one group, quit as one: each script is a group of its own, with the
    // role of its name; a file manager whose executable was replaced by an upgrade keeps its role.
    void scriptsGroupByWhatTheyRun()
    {
        FakeProcessTable table;
        // Adds a process that holds a file of its own on the volume, such as /f21 for pid 21. The
        // short name stays unset, so names come from the executable or the command line.
        const auto process = [&](qint32 pid, const char *exe, const QByteArray &cmdline) {
            table.order.append(pid);
            table.processes[pid] = FakeProcess{FileTable::read, {{onVolume("/f%1").arg(pid), volumeDevice}}, {}, {},
                                               QString::fromUtf8(exe), 2, {}};
            table.processes[pid].cmdline = cmdline;
        };
        const char *python = "/usr/bin/python3.11";
        process(21, python, args({"python3", "/usr/bin/duplicity", "full", "/media/u/Data"}));
        process(22, python,
                args({"/usr/bin/python3", "-Es", "/usr/share/backintime/common/backintime.py", "--backup"}));
        process(23, python, args({"python3", "/home/u/sync.py"}));
        process(24, python, args({"python3", "-m", "http.server"}));
        // Runs the same script as pid 23 with other options, so both have to end up in one group.
        process(25, python, args({"python3", "-u", "/home/u/sync.py", "--again"}));
        process(26, "/usr/bin/nautilus (deleted)", args({"nautilus", "--gapplication-service"}));
        process(27, "/usr/bin/bash", args({"bash", "-c", "cp -r /media/u/Data /tmp"}));
        // The real output of the scan goes into the grouping, so this covers the names and the
        // keys built from them together.
        const QList<HolderGroup> groups = HolderGrouping::group(HolderScanner::scan(volume, true, table).hits);
        // A QMap sorts by key, which makes the list of keys below independent of the order of the
        // rows.
        QMap<QString, HolderGroup> byKey;
        for (const HolderGroup &group : groups)
            byKey.insert(group.key, group);
        // Seven processes make six groups, since pids 23 and 25 share sync.py. The bash -c process
        // stays "bash" because it has no script.
        QCOMPARE(byKey.keys(), (QStringList{"proc:backintime.py", "proc:bash", "proc:duplicity", "proc:http.server",
                                            "proc:nautilus", "proc:sync.py"}));
        // Roles follow the script's name: grouped as python3.11, these backup programs could not
        // be told from sync.py, which may be quit.
        QCOMPARE(byKey["proc:duplicity"].role, std::optional(SystemRole::timeMachine));
        QCOMPARE(byKey["proc:backintime.py"].role, std::optional(SystemRole::timeMachine));
        QCOMPARE(byKey["proc:nautilus"].role, std::optional(SystemRole::finder));
        QCOMPARE(byKey["proc:sync.py"].pids(), (QList<qint32>{23, 25}));
        QCOMPARE(byKey["proc:sync.py"].displayName, QStringLiteral("sync.py"));
        QVERIFY(byKey["proc:sync.py"].canQuit());
        QVERIFY(byKey["proc:http.server"].canQuit());
    }

    // A hit names its process by pid and start time, so a later signal cannot reach a process
    // that was given the pid since; one that ended before its start time was read holds nothing.
    void hitsCarryTheirStartTime()
    {
        FakeProcessTable table;
        table.order = {41, 42};
        table.processes[41] = FakeProcess{FileTable::read, {{onVolume("/a"), volumeDevice}}, {}, {},
                                          QStringLiteral("/usr/bin/less"), 2, {}};
        // The value is 2^33 + 5, so a field cut to 32 bits would hold 5 and the comparison below
        // would fail.
        table.processes[41].startTime = 8589934597; // beyond 32 bits: ticks of a long uptime
        table.processes[42] = table.processes[41];
        // Pid 42 is a copy of 41 and holds the same file; the missing start time is the one
        // difference, and it drops the hit.
        table.processes[42].startTime = std::nullopt;
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 1);
        QCOMPARE(result.hits.first().process(), (ProcessRef{41, 8589934597}));
        // The pair of pid and start time has to pass through the grouping unchanged, because the
        // group is what a later action works from.
        QCOMPARE(HolderGrouping::group(result.hits).first().processes, QList<ProcessRef>{result.hits.first().process()});
    }

    // The command line is read for interpreters that hold the target, never for anything else.
    void readsCommandLinesOfInterpreterHitsOnly()
    {
        FakeProcessTable table;
        const QByteArray cmdline = args({"python3", "job.py"});
        // The four cover the combinations: 31 is an interpreter holding the target, 32 an
        // interpreter holding something else, 33 a holder that is no interpreter, and 34 an
        // interpreter that cannot be read.
        table.order = {31, 32, 33, 34};
        table.processes[31] = FakeProcess{FileTable::read, {{onVolume("/a"), volumeDevice}}, {}, {},
                                          QStringLiteral("/usr/bin/python3.11"), 2, {}};
        table.processes[32] = FakeProcess{FileTable::read, {{QStringLiteral("/tmp/a"), 3}}, {}, {},
                                          QStringLiteral("/usr/bin/python3.11"), 2, {}};
        table.processes[33] = FakeProcess{FileTable::read, {{onVolume("/b"), volumeDevice}}, {}, {},
                                          QStringLiteral("/usr/bin/less"), 2, {}};
        table.processes[34] =
            FakeProcess{FileTable::unreadable, {}, {}, {}, QStringLiteral("/usr/bin/python3.11"), 2, {}};
        // All four get a readable command line, so a needless read would succeed and show up in
        // the fake's record.
        for (FakeProcess &process : table.processes)
            process.cmdline = cmdline;
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 2);
        QCOMPARE(result.hits.first().name, QStringLiteral("job.py"));
        // The fake notes the pid of each command line read. The list has to be exactly 31, once,
        // so reading it twice would fail too.
        QCOMPARE(table.commandLineReads.pids, QList<qint32>{31});
    }

    // The executable's device counts only when stat() of its path succeeded.
    void executableDevice()
    {
        FakeProcessTable table;
        table.order = {1, 2};
        // The path lies outside the mount folder, so the device number is the sole link to the
        // volume, as with a bind mount.
        table.processes[1] = FakeProcess{FileTable::read, {}, {}, {}, QStringLiteral("/srv/bind/tool"), volumeDevice, {}};
        // No device is known for this one and its path is not under the mount, so nothing ties it
        // to the volume.
        table.processes[2] = FakeProcess{FileTable::read, {}, {}, {}, QStringLiteral("/srv/bind/old (deleted)"), std::nullopt, {}};
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 1);
        QCOMPARE(result.hits.first().paths, QList<QString>{QStringLiteral("/srv/bind/tool")});
    }

    void kernelThreadsNeverHold()
    {
        FakeProcessTable table;
        table.order = {2, 3};
        // This entry would match the target used below, "/" on device 1, if the process were not
        // marked as a kernel thread.
        table.processes[2] = FakeProcess{FileTable::read, {}, {}, {{QStringLiteral("/"), 1}}, {}, {}, QStringLiteral("kthreadd")};
        table.processes[2].kernelThread = true;
        table.processes[3] = FakeProcess{FileTable::unreadable, {}, {}, {}, {}, {}, {}};
        table.processes[3].kernelThread = true;
        const ScanResult result = HolderScanner::scan(VolumeTarget{QStringLiteral("/"), 1}, true, table);
        QVERIFY(result.hits.isEmpty());
        // Pid 3 cannot be read, yet it is left out of the count: a kernel thread is no gap in the
        // result.
        QCOMPARE(result.unreadable, 0);
    }

    void pathTarget()
    {
        FakeProcessTable table;
        table.order = {5};
        table.processes[5] = FakeProcess{FileTable::read,
                                         {{QStringLiteral("/nonexistent/x/report.txt"), 9},
                                          {QStringLiteral("/nonexistent/x/report.txt.bak"), 9}},
                                         {}, {{QStringLiteral("/nonexistent/x"), 9}}, {}, {}, QStringLiteral("cat")};
        // Gives the paths of the single process, or an empty list when it is no hit, so the checks
        // can differ in the target alone.
        const auto paths = [&](const HoldTarget &target) {
            const ScanResult result = HolderScanner::scan(target, true, table);
            return result.hits.isEmpty() ? QList<QString>() : result.hits.first().paths;
        };
        // The match is on the whole path: report.txt.bak begins with the same text and must not
        // count.
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x/report.txt"), false}),
                 QList<QString>{QStringLiteral("/nonexistent/x/report.txt")});
        // With the trailing slash the two files inside match but the folder itself does not;
        // without it, in the next check, the folder held by the process is the third path.
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x/"), true}).size(), 2);
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x"), true}).size(), 3);
    }

    void emptyTable()
    {
        // An empty listing is a valid input and gives zero counts and no hits.
        FakeProcessTable table;
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.scanned, 0);
        QCOMPARE(result.unreadable, 0);
        QVERIFY(result.hits.isEmpty());
    }

    // With a memory, a rescan of the same target keeps the outcome of every process that has not
    // run since (same fingerprint) and reads the others; another target reads everything again.
    void rescanReadsOnlyWhatRan()
    {
        FakeProcessTable table;
        table.order = {10, 11, 12, 13};
        const FakeProcess idle{FileTable::read, {}, {}, {{QStringLiteral("/home/u"), 3}}, QStringLiteral("/bin/sh"), 2, {}};
        FakeProcess holder = idle;
        holder.files = {{onVolume("/a.txt"), volumeDevice}};
        // The activity string is the fingerprint. Later scans compare it for equality, so a test
        // changes it to say that the process ran.
        holder.activity = "10 1 1";
        table.processes[10] = holder;
        table.processes[11] = idle;
        table.processes[11].activity = "11 1 1";
        table.processes[12] = idle; // no fingerprint: read every time
        // Indexing creates the entry, so pid 13 has nothing set but what these two lines give it.
        table.processes[13].table = FileTable::unreadable;
        table.processes[13].activity = "13 1 1";
        ScanMemory memory;
        const ScanResult first = HolderScanner::scan(volume, true, table, {}, &memory);
        QCOMPARE(first.reused, 0);
        QCOMPARE(first.hits.size(), 1);

        // What changed without running cannot have happened; what has no fingerprint is seen.
        table.processes[11].files = {{onVolume("/b.txt"), volumeDevice}};
        table.processes[12].files = {{onVolume("/c.txt"), volumeDevice}};
        const ScanResult second = HolderScanner::scan(volume, true, table, {}, &memory);
        // Pids 10, 11 and 13 are reused; 12 has no fingerprint and is read again.
        QCOMPARE(second.reused, 3);
        // An unreadable outcome is remembered too, and it still has to be counted when it comes
        // from memory.
        QCOMPARE(second.unreadable, 1);
        QList<qint32> pids;
        for (const ProcessHit &hit : second.hits)
            pids.append(hit.pid);
        // Pid 10 comes from memory and 12 from a fresh read. Pid 11 is absent although its files
        // changed, because its fingerprint did not.
        QCOMPARE(pids, (QList<qint32>{10, 12}));
        QCOMPARE(second.hits.first(), first.hits.first());

        // Mount namespaces, when asked for: each once, with its first process; kept with what
        // is reused, since only a process that runs can enter another.
        table.processes[10].mountNamespace = 1;
        table.processes[11].mountNamespace = 2;
        table.processes[12].mountNamespace = 2;
        // The last value asks for mount namespaces to be noted. It is part of the question the
        // memory answers, since outcomes stored without it have no namespaces to give.
        const ScanTuning noting{DeviceFilter::any(), 1, true};
        // Namespace 2 belongs to pids 11 and 12, and 11 is listed first, so it stands for both.
        const QList<std::pair<quint64, qint32>> namespaces{{1, 10}, {2, 11}};
        const ScanResult firstNoted = HolderScanner::scan(volume, true, table, noting, &memory);
        QCOMPARE(firstNoted.reused, 0); // another question than the scans before
        QCOMPARE(firstNoted.mountNamespaces, namespaces);
        const ScanResult noted = HolderScanner::scan(volume, true, table, noting, &memory);
        QCOMPARE(noted.reused, 3);
        QCOMPARE(noted.mountNamespaces, namespaces);
        // Without the request no namespaces are reported. This scan also fills the memory with
        // answers for the default tuning again, which the third scan below depends on for its one
        // reused process.
        QVERIFY(HolderScanner::scan(volume, true, table, {}, &memory).mountNamespaces.isEmpty());

        // It ran: read again. The holder is gone (its pid no longer listed): nothing of it stays.
        table.processes[11].activity = "11 2 2";
        table.order = {11, 12, 13};
        const ScanResult third = HolderScanner::scan(volume, true, table, {}, &memory);
        // Pid 13 is the one reused: 11 has a new fingerprint, 12 has none, and 10 is no longer
        // listed.
        QCOMPARE(third.reused, 1);
        pids.clear();
        for (const ProcessHit &hit : third.hits)
            pids.append(hit.pid);
        // The file given to pid 11 earlier is now seen, and pid 10 leaves no hit behind although
        // the memory had one for it.
        QCOMPARE(pids, (QList<qint32>{11, 12}));

        // Another filter is another question: nothing is reused, and the memory now holds its answers.
        const ScanResult filtered =
            HolderScanner::scan(volume, true, table, ScanTuning{DeviceFilter::only({volumeDevice}), 1}, &memory);
        QCOMPARE(filtered.reused, 0);
        // Changing the target from the volume to one path also discards what was remembered, so
        // the first such scan reuses nothing.
        QCOMPARE(HolderScanner::scan(PathTarget{onVolume("/b.txt")}, true, table, {}, &memory).reused, 0);
        const ScanResult again = HolderScanner::scan(PathTarget{onVolume("/b.txt")}, true, table, {}, &memory);
        // Pids 11 and 13 have unchanged fingerprints. The single hit is pid 11, which holds
        // /b.txt; pid 12 is read again and holds another file.
        QCOMPARE(again.reused, 2);
        QCOMPARE(again.hits.size(), 1);
    }

    // Thousands of processes, some holding through devices the filter lets pass: filtered and
    // split over threads, the result is exactly the plain single-threaded one.
    void tunedScanEqualsPlain()
    {
        FakeProcessTable table;
        // Stands for another file system mounted below the volume: its files lie under the mount
        // path but carry a device of their own.
        const qint32 nested = 77;
        for (qint32 pid = 100; pid < 3100; ++pid) {
            table.order.append(pid);
            FakeProcess p{FileTable::read, {}, {}, {{QStringLiteral("/home/u"), 3}}, QStringLiteral("/usr/bin/noise"), 3, {}};
            for (int fd = 0; fd < 20; ++fd)
                p.files.append({QStringLiteral("/tmp/noise/%1").arg(fd), 3});
            // Multiples of 97 between 100 and 3099 run from 194 to 3007, which makes 30 processes
            // holding a file on the volume itself.
            if (pid % 97 == 0)
                p.files.append({onVolume("/held/%1").arg(pid), volumeDevice});
            // Multiples of 131 add 23 more, from 131 to 3013, which hold through the nested device
            // alone. None is also a multiple of 97, as the first shared one is 12707.
            if (pid % 131 == 0)
                p.mapped.append({onVolume("/inner/lib.so"), nested});
            // Seven pids, 389 to 2723, become unreadable. None of them is in the two sets above,
            // so no hit is lost.
            if (pid % 389 == 0)
                p.table = FileTable::unreadable;
            table.processes[pid] = p;
        }
        const ScanResult plain = HolderScanner::scan(volume, true, table);
        // The filter has to name the nested device as well, or the tuned scan would skip those 23
        // processes and differ from the plain one. The 4 spreads the walk over threads.
        const ScanResult tuned = HolderScanner::scan(volume, true, table, ScanTuning{DeviceFilter::only({volumeDevice, nested}), 4});
        // 30 + 23 gives 53 hits. The bound of 40 cannot be reached without the nested ones, so it
        // keeps the comparison below from passing on a poorer result.
        QVERIFY(plain.hits.size() > 40);
        // Lists compare element by element, so the threads' results have to be joined back in the
        // order of the plain walk.
        QCOMPARE(tuned.hits, plain.hits);
        QCOMPARE(tuned.unreadable, plain.unreadable);
        QCOMPARE(tuned.scanned, plain.scanned);
    }
};

// The scan needs no window system, so a QCoreApplication is enough to run these tests.
QTEST_GUILESS_MAIN(TestHolderScan)
#include "test_holderscan.moc"
