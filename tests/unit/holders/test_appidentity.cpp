// The application a process was started as: systemd unit names and cgroup files, Flatpak's
// record, the choice between readings, terminals and their shells, and the rows that result.
#include "fakeprocesstable.h"
#include "holders/appidentity.h"
#include "holders/hitidentity.h"
#include "holders/holdergrouping.h"

#include <QtTest>

using AppIdentities::UnitReading;

namespace {

// Builds an index entry with the fields that these tests use. The icon's name is derived from the
// id, so an expected icon can be written down from the id alone.
DesktopIndex::File file(const QString &id, const QString &name, const QString &exec, const QStringList &categories = {})
{
    DesktopEntry entry;
    entry.application = true;
    entry.name = name;
    entry.icon = id + QStringLiteral("-icon");
    // Reduces the command line to its program, as for an entry read from disk: "gedit %U" and
    // "gedit --new-window" both come down to gedit.
    entry.program = DesktopEntries::program(exec);
    entry.categories = categories;
    return {id + QStringLiteral(".desktop"), entry};
}

// Programs "resolve" to /usr/bin unless the entry names a path: no file system involved.
DesktopIndex testIndex()
{
    // The categories by which a desktop entry declares itself a terminal. org.gnome.Terminal is
    // the one entry here that has them.
    const QStringList terminal{QStringLiteral("System"), QStringLiteral("TerminalEmulator")};
    // The entries are chosen to collide: two of them start gedit, so its executable does not tell
    // which one is meant, and one starts flatpak, which is a launcher for many applications.
    return DesktopIndex(
        {
            file(QStringLiteral("org.example.Viewer"), QStringLiteral("Viewer"), QStringLiteral("/opt/viewer/bin/viewer %U")),
            file(QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), QStringLiteral("gnome-terminal"), terminal),
            file(QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QStringLiteral("firefox-esr %u")),
            file(QStringLiteral("org.example.Flat"), QStringLiteral("Flat"), QStringLiteral("/usr/bin/flatpak run org.example.Flat")),
            file(QStringLiteral("gedit"), QStringLiteral("Text Editor"), QStringLiteral("gedit %U")),
            file(QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor"), QStringLiteral("gedit --new-window")),
        },
        [](const QString &program) -> std::optional<QString> {
            // Stands in for the search in PATH: gedit becomes /usr/bin/gedit, and an absolute path
            // stays as it is.
            return program.startsWith(QLatin1Char('/')) ? program : QStringLiteral("/usr/bin/") + program;
        });
}

} // namespace

// Goes from the raw sources to the result. Unit names are read first, then the cgroup paths that
// contain them, then the cgroup file that lists the paths, with Flatpak's record and the mount
// table as further sources. resolve() weighs such a reading against the executable and the desktop
// entries, and rows() runs the whole chain on a process table in memory.
class TestAppIdentity : public QObject {
    Q_OBJECT

private slots:
    // A unit name can often be read in more than one way, so the result is a list of ids with the
    // likeliest first. Which one holds is decided later, against the desktop entries.
    void unitNames_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("needsEntry");
        const QStringList viewer{"org.example.Viewer"};
        // The form is app, an optional launcher, the id and a random part. Nothing marks whether
        // "gnome" is a launcher or part of the id, so both readings are kept.
        QTest::newRow("launcher, scope") << QByteArray("app-gnome-org.example.Viewer-4242.scope")
                                         << QStringList{"org.example.Viewer", "gnome-org.example.Viewer"} << false;
        // Once the random part is gone no dash is left, so there is one reading.
        QTest::newRow("no launcher, scope") << QByteArray("app-org.example.Viewer-4242.scope") << viewer << false;
        // systemd writes a dash inside a name as \x2d. Names must be split at the plain dashes
        // before this is undone: the other way round, My-Viewer would be cut in two.
        QTest::newRow("escaped dash") << QByteArray("app-gnome-org.example.My\\x2dViewer-4242.scope")
                                      << QStringList{"org.example.My-Viewer", "gnome-org.example.My-Viewer"} << false;
        QTest::newRow("UUID as the random part")
            << QByteArray("app-kde-org.kde.dolphin-6f1c0a3e2b8d4f5e9a7c1b2d3e4f5a6b.scope")
            << QStringList{"org.kde.dolphin", "kde-org.kde.dolphin"} << false;
        // In a service, what follows the @ is the instance and is dropped, here "autostart".
        QTest::newRow("launcher, service instance")
            << QByteArray("app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify@autostart.service")
            << QStringList{"org.gnome.Evolution-alarm-notify", "gnome-org.gnome.Evolution-alarm-notify"} << false;
        QTest::newRow("no launcher, service instance") << QByteArray("app-org.example.Viewer@12.service") << viewer << false;
        // A plain service has no random part, so nothing may be cut from its end.
        QTest::newRow("launcher, plain service") << QByteArray("app-kde-org.example.Viewer.service")
                                                 << QStringList{"org.example.Viewer", "kde-org.example.Viewer"} << false;
        QTest::newRow("flatpak") << QByteArray("app-flatpak-org.mozilla.firefox-81234.scope")
                                 << QStringList{"org.mozilla.firefox", "flatpak-org.mozilla.firefox"} << false;
        // "firefox" is not a known launcher, so the whole name comes first and "esr" is the second
        // guess. Compare gnome, kde and flatpak above, where the order is the other way round.
        QTest::newRow("unescaped dash, unknown launcher: whole first")
            << QByteArray("app-firefox-esr-1234.scope") << QStringList{"firefox-esr", "esr"} << false;
        // A slice has no random part either.
        QTest::newRow("application slice") << QByteArray("app-org.gnome.Terminal.slice") << QStringList{"org.gnome.Terminal"} << false;
        // The id is the snap's name and the application's name joined by an underscore. The UUID
        // contains dashes itself and has to be cut off as a whole.
        QTest::newRow("snap") << QByteArray("snap.firefox.firefox-2f1e3d4c-5b6a-4789-8abc-def012345678.scope")
                              << QStringList{"firefox_firefox"} << false;
        // A bus name need not be the id of an application, so this reading counts only if a
        // desktop entry confirms it.
        QTest::newRow("D-Bus activation") << QByteArray("dbus-:1.2-org.gnome.Nautilus@0.service")
                                          << QStringList{"org.gnome.Nautilus"} << true;
        const QStringList none;
        // A hook is run by the snap system and is not an application.
        QTest::newRow("snap hook") << QByteArray("snap.lxd.hook.configure-2f1e3d4c-5b6a-4789-8abc-def012345678.scope") << none << false;
        QTest::newRow("app.slice") << QByteArray("app.slice") << none << false;
        QTest::newRow("empty id") << QByteArray("app-.scope") << none << false;
        QTest::newRow("session") << QByteArray("session-2.scope") << none << false;
        QTest::newRow("user manager") << QByteArray("user@1000.service") << none << false;
        QTest::newRow("other suffix") << QByteArray("app-org.example.Viewer-1.mount") << none << false;
        // Decodes to a name with slashes in it, which could lead out of a folder if it were used
        // as part of a file name.
        QTest::newRow("escaped slash") << QByteArray("app-gnome-\\x2f..\\x2fetc-1.scope") << none << false;
        // A malformed escape makes the whole name unusable, with no attempt to keep the rest.
        QTest::newRow("broken escape") << QByteArray("app-gnome-\\xZZ-1.scope") << none << false;
        QTest::newRow("escape cut short") << QByteArray("app-gnome-ab\\x2-1.scope") << none << false;
        // The escapes are well formed, but the bytes they give are not UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("app-gnome-\\xff\\xfe-1.scope") << none << false;
        QTest::newRow("control character") << QByteArray("app-gnome-a\\x0ab-1.scope") << none << false;
        QTest::newRow("empty") << QByteArray() << none << false;
    }

    void unitNames()
    {
        QFETCH(QByteArray, unit);
        QFETCH(QStringList, ids);
        QFETCH(bool, needsEntry);
        const auto reading = AppIdentities::unitApplicationIds(unit);
        // No reading is an empty optional, never a reading with an empty list.
        QCOMPARE(reading.has_value(), !ids.isEmpty());
        QCOMPARE(reading.value_or(UnitReading{}).ids, ids);
        QCOMPARE(reading.value_or(UnitReading{}).needsEntry, needsEntry);
    }

    // The path is searched from the innermost unit outwards until one of them names an
    // application.
    void cgroupPaths_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("first");
        const QByteArray user("/user.slice/user-1000.slice/user@1000.service/app.slice/");
        QTest::newRow("own scope") << user + "app-gnome-org.example.Viewer-4242.scope" << "org.example.Viewer";
        // VTE puts each shell into a scope of its own inside the terminal's slice.
        QTest::newRow("terminal's slice around a shell's scope")
            << user + "app-org.gnome.Terminal.slice/vte-spawn-0a1b2c3d.scope" << "org.gnome.Terminal";
        // Both units name an application, and the inner one is closer to the process.
        QTest::newRow("innermost wins") << user + "app-org.example.Outer.slice/app-org.example.Inner-2.scope"
                                        << "org.example.Inner";
        // "sub" says nothing, so the search moves on to the scope around it.
        QTest::newRow("below an application's scope") << user + "app-flatpak-org.example.App-12.scope/sub" << "org.example.App";
        QTest::newRow("session") << QByteArray("/user.slice/user-1000.slice/session-3.scope") << "";
        // Lying in app.slice is not enough: the unit's own name has to have the form of an
        // application's.
        QTest::newRow("service of the user") << user + "tracker-miner-fs-3.service" << "";
        QTest::newRow("slashes only") << QByteArray("///") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void cgroupPaths()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, first);
        const auto reading = AppIdentities::applicationIds(path);
        // An empty string stands for no reading. Just the first id is compared, since unitNames()
        // covers the others.
        QCOMPARE(reading ? reading->ids.value(0) : QString(), first);
    }

    // Each line has a hierarchy number, its controllers and a path, separated by colons. systemd's
    // units are found in the unified hierarchy, whose line starts with "0::", and in the one
    // called name=systemd.
    void cgroupFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::newRow("unified") << QByteArray("0::/app.slice/a.scope\n") << QList<QByteArray>{"/app.slice/a.scope"};
        // In the hybrid layout the unified hierarchy may be unused. Its path is then just the root
        // and is left out.
        QTest::newRow("hybrid, unified unused")
            << QByteArray("12:pids:/user.slice\n1:name=systemd:/app.slice/b.scope\n0::/\n")
            << QList<QByteArray>{"/app.slice/b.scope"};
        // The unified path comes first although its line is the last one. The final line needs no
        // line break.
        QTest::newRow("hybrid, both") << QByteArray("1:name=systemd:/x/b.scope\n0::/x/a.scope")
                                      << QList<QByteArray>{"/x/a.scope", "/x/b.scope"};
        // Both hierarchies usually name the same unit, which is then listed once.
        QTest::newRow("the same twice") << QByteArray("1:name=systemd:/x/a.scope\n0::/x/a.scope\n")
                                        << QList<QByteArray>{"/x/a.scope"};
        // The paths of single controllers are not used, even where they look like units.
        QTest::newRow("legacy controllers only") << QByteArray("4:memory:/x/m.scope\n3:cpu,cpuacct:/x/c.scope\n")
                                                 << QList<QByteArray>{};
        // Lines with too few fields or with a path that does not start with a slash are skipped.
        QTest::newRow("junk") << QByteArray("garbage\n1:cpu\n\n0::relative/path\n::\n0:name=systemd\n\0\xff")
                              << QList<QByteArray>{};
        // Only the first two colons separate fields: any later one belongs to the path.
        QTest::newRow("path with a colon") << QByteArray("0::/x/a:b.scope\n") << QList<QByteArray>{"/x/a:b.scope"};
    }

    void cgroupFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, paths);
        QCOMPARE(AppIdentities::systemdCgroups(file), paths);
    }

    // The id is the name key in the [Application] group. The same key elsewhere means something
    // else, such as the runtime's name.
    void flatpakInfo_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("id");
        QTest::newRow("application") << QByteArray("[Application]\nname=org.example.App\nruntime=runtime/org.gnome.Platform\n\n"
                                                   "[Instance]\ninstance-id=123\n")
                                     << "org.example.App";
        // Spaces around the key and the value are dropped, and so is the carriage return at the
        // end of the line.
        QTest::newRow("CRLF, spaces, comment") << QByteArray("# made by flatpak\r\n[Application]\r\nname = org.example.App \r\n")
                                               << "org.example.App";
        // A second group of the same name further down cannot replace the id.
        QTest::newRow("first value wins") << QByteArray("[Application]\nname=org.example.App\n[Application]\nname=evil\n")
                                          << "org.example.App";
        QTest::newRow("runtime alone") << QByteArray("[Runtime]\nname=org.gnome.Platform\n") << "";
        QTest::newRow("name in another group") << QByteArray("[Instance]\nname=org.example.App\n") << "";
        // The value has to look like an application id, so a path is refused.
        QTest::newRow("implausible id") << QByteArray("[Application]\nname=../../etc/passwd\n") << "";
        QTest::newRow("invalid UTF-8") << QByteArray("[Application]\nname=org.\xff\xfe.App\n") << "";
        // Without its closing bracket the line opens no group, so the name below it belongs to
        // none.
        QTest::newRow("unterminated header") << QByteArray("[Application\nname=org.example.App\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }

    void flatpakInfo()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, id);
        QCOMPARE(AppIdentities::flatpakApplication(info).value_or(QString()), id);
    }

    // Tells a sandbox by the file system mounted at /. bubblewrap builds its root on a tmpfs,
    // while a host normally has a disk file system there.
    void sandboxRoot_data()
    {
        QTest::addColumn<QByteArray>("mountinfo");
        QTest::addColumn<bool>("sandbox");
        // The fifth field is the mount point and the type follows the lone dash, so this is a
        // tmpfs at /.
        const QByteArray tmpfsRoot("300 299 0:60 / / rw,nosuid,nodev - tmpfs tmpfs rw\n");
        const QByteArray usr("301 300 259:2 /usr /usr ro - ext4 /dev/nvme0n1p2 rw\n");
        QTest::newRow("bubblewrap") << tmpfsRoot + usr << true;
        QTest::newRow("host") << QByteArray("22 1 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw\n") + usr << false;
        // Two mounts share the point /. The later one covers the earlier, so the overlay decides
        // and this is no sandbox.
        QTest::newRow("overmounted root: the top counts")
            << tmpfsRoot + QByteArray("302 300 0:61 / / rw - overlay overlay rw\n") << false;
        // A mount at /usr alone says nothing about the root, and the answer is no.
        QTest::newRow("no root") << usr << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sandboxRoot()
    {
        QFETCH(QByteArray, mountinfo);
        QFETCH(bool, sandbox);
        QCOMPARE(AppIdentities::hasSandboxRoot(mountinfo), sandbox);
    }

    // The origin's readings come first, then the executable. An empty id in the expected result
    // means that the process gets no identity and is later shown by its name.
    void resolve_data()
    {
        QTest::addColumn<QStringList>("ids"); // the origin's readings; none when empty
        QTest::addColumn<bool>("needsEntry");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("shell");
        const QStringList none;
        const QStringList terminal{"org.gnome.Terminal"};
        // No entry starts the helper, so the executable could not tell: the unit it runs in does.
        QTest::newRow("reading with an entry") << QStringList{"org.example.Viewer", "gnome-org.example.Viewer"} << false
                                               << "/opt/viewer/bin/helper" << "helper" << "org.example.Viewer" << false;
        // The second reading has a desktop entry and the first has none, so the order of the list
        // is overruled.
        QTest::newRow("the reading with an entry wins") << QStringList{"esr", "firefox-esr"} << false
                                                        << "/usr/lib/firefox-esr/firefox-esr" << "firefox-esr"
                                                        << "firefox-esr" << false;
        // Without any entry the first reading is kept, as needsEntry is false.
        QTest::newRow("no entry: the likeliest reading") << QStringList{"org.example.Unknown", "gnome-org.example.Unknown"}
                                                         << false << "/usr/bin/unknown" << "unknown"
                                                         << "org.example.Unknown" << false;
        // needsEntry is true and no entry has this id, so the reading is dropped and the
        // executable finds the viewer.
        QTest::newRow("D-Bus name without an entry: the executable decides")
            << QStringList{"org.freedesktop.Tracker3.Miner.Files"} << true << "/opt/viewer/bin/viewer" << "viewer"
            << "org.example.Viewer" << false;
        // Here the executable is no entry's program either, so nothing is left to go by.
        QTest::newRow("D-Bus name without an entry, unknown executable")
            << QStringList{"org.freedesktop.Tracker3.Miner.Files"} << true << "/usr/libexec/tracker-miner-fs-3"
            << "tracker-miner-fs-3" << "" << false;
        QTest::newRow("executable of an entry") << none << false << "/opt/viewer/bin/viewer" << "viewer"
                                                << "org.example.Viewer" << false;
        // An entry does start flatpak, but so could any other, and the program does not identify
        // the application.
        QTest::newRow("launcher of entries") << none << false << "/usr/bin/flatpak" << "flatpak" << "" << false;
        // Two entries resolve to /usr/bin/gedit. With no way to choose between them, none is
        // taken.
        QTest::newRow("executable of two entries") << none << false << "/usr/bin/gedit" << "gedit" << "" << false;
        QTest::newRow("unknown executable") << none << false << "/usr/bin/less" << "less" << "" << false;
        // A shell keeps the terminal's identity but is marked, so that it can have a row of its
        // own.
        QTest::newRow("shell in a terminal") << terminal << false << "/usr/bin/bash" << "bash" << "org.gnome.Terminal" << true;
        // The name is that of the script. The shell is recognised by its executable.
        QTest::newRow("shell running a script") << terminal << false << "/usr/bin/sh" << "backup.sh"
                                                << "org.gnome.Terminal" << true;
        // The executable of another user's process cannot normally be read, so here the name alone
        // must be enough to recognise the shell.
        QTest::newRow("shell of another user") << terminal << false << "" << "zsh" << "org.gnome.Terminal" << true;
        // The executable is the one the terminal's own entry starts, so this is the terminal and
        // not something inside it.
        QTest::newRow("the terminal itself") << terminal << false << "/usr/bin/gnome-terminal" << "gnome-terminal"
                                             << "org.gnome.Terminal" << false;
        // vim runs in the terminal's unit but is not part of the terminal. It gets no identity, so
        // quitting the terminal's row would not be offered for it.
        QTest::newRow("a program started in a terminal") << terminal << false << "/usr/bin/vim.basic" << "vim.basic"
                                                         << "" << false;
        // The index has no entry for this id, so it must be recognised as a terminal without
        // categories to look at.
        QTest::newRow("known terminal without an entry") << QStringList{"org.gnome.Console"} << false
                                                         << "/usr/bin/fish" << "fish" << "org.gnome.Console" << true;
    }

    void resolve()
    {
        QFETCH(QStringList, ids);
        QFETCH(bool, needsEntry);
        QFETCH(QString, exe);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(bool, shell);
        const DesktopIndex index = testIndex();
        // Empty ids in a row stand for a process without any origin, which is not the same as an
        // origin with no readings.
        const auto origin = ids.isEmpty() ? std::nullopt : std::optional(UnitReading{ids, needsEntry});
        const auto identity = HitIdentity::resolve(origin, exe, name, index);
        QCOMPARE(identity ? identity->id : QString(), id);
        // Rows that expect no identity end here, after the id was compared with the empty string.
        if (!identity)
            return;
        QCOMPARE(identity->shellInTerminal, shell);
        // The expected name and icon come from the index itself. Without an entry the name stays
        // empty, and finding a name to show is left to the grouping.
        const DesktopEntry *entry = index.find(id);
        QCOMPARE(identity->name, entry ? entry->name : QString());
        QCOMPARE(identity->icon, entry ? entry->icon : std::nullopt);
    }

    // From /proc's files to the rows: one row per application, a shell in a terminal on its own,
    // the rest by name; a system process keeps its application's row from being offered.
    void rows()
    {
        FakeProcessTable table;
        // Adds a process with the given executable and cgroup file.
        const auto process = [&](qint32 pid, const char *exe, const QByteArray &cgroup, const QByteArray &flatpak = {}) {
            FakeProcess p;
            p.exe = QString::fromLatin1(exe);
            p.cgroup = cgroup;
            // Leaves the record absent for an ordinary process, since an empty record would be a
            // different thing from none.
            if (!flatpak.isEmpty())
                p.flatpakInfo = flatpak;
            table.processes.insert(pid, p);
        };
        // The start of a line of the unified hierarchy, to which each process adds its unit and
        // the line break.
        const QByteArray apps("0::/user.slice/user-1000.slice/user@1000.service/app.slice/");
        process(10, "/opt/viewer/bin/viewer", apps + "app-gnome-org.example.Viewer-4242.scope\n");
        process(11, "/opt/viewer/bin/viewer-helper", apps + "app-gnome-org.example.Viewer-4242.scope\n");
        process(12, "/usr/bin/bash", apps + "app-org.gnome.Terminal.slice/vte-spawn-1.scope\n");
        // Both shells are in the terminal's slice, each in a scope of its own. vim below shares
        // the second shell's scope.
        process(13, "/usr/bin/bash", apps + "app-org.gnome.Terminal.slice/vte-spawn-2.scope\n");
        process(14, "/usr/bin/vim.basic", apps + "app-org.gnome.Terminal.slice/vte-spawn-2.scope\n");
        // The cgroup is the root and names no unit, so the Flatpak record has to supply the id.
        process(15, "/app/bin/flat", "0::/\n", "[Application]\nname=org.example.Flat\n");
        process(16, "/usr/bin/python3.11", apps + "app-gnome-org.example.Shelly-1.scope\n");
        // Shares the scope of the script above, to show that a system process is not drawn into an
        // application's row.
        process(17, "/usr/bin/gnome-shell", apps + "app-gnome-org.example.Shelly-1.scope\n");
        // 18 has exited before its origin could be read: its executable alone still counts.
        const auto hit = [](qint32 pid, const QString &name, const QString &exe) {
            return ProcessHit{pid, name, exe, {QStringLiteral("/m/%1").arg(pid)}};
        };
        // The list position matters below: index 8 is process 18, which has no entry in the table.
        QList<ProcessHit> hits{hit(10, "viewer", "/opt/viewer/bin/viewer"), hit(11, "viewer-helper", "/opt/viewer/bin/viewer-helper"),
                               hit(12, "bash", "/usr/bin/bash"), hit(13, "bash", "/usr/bin/bash"),
                               hit(14, "vim.basic", "/usr/bin/vim.basic"), hit(15, "flat", "/app/bin/flat"),
                               hit(16, "tool.py", "/usr/bin/python3.11"), hit(17, "gnome-shell", "/usr/bin/gnome-shell"),
                               hit(18, "viewer", "/opt/viewer/bin/viewer")};
        // Fills in the app of each hit in place, which the grouping then relies on. It has to run
        // before group().
        HitIdentity::identify(hits, table, testIndex());
        QCOMPARE(hits[8].app.value_or(AppIdentity{}).id, QStringLiteral("org.example.Viewer"));

        // Collected by key, so the test does not depend on the order in which the groups come. The
        // keys then come out sorted.
        QMap<QString, HolderGroup> rows;
        for (const HolderGroup &group : HolderGrouping::group(hits))
            rows.insert(group.key, group);
        // Nine hits make seven rows. The viewer's row takes 10, 11 and 18, and the two shells are
        // kept apart by their process ids.
        QCOMPARE(rows.keys(), (QStringList{"org.example.Flat", "org.example.Shelly", "org.example.Viewer", "proc:gnome-shell",
                                           "proc:vim.basic", "shell:12", "shell:13"}));
        const HolderGroup &viewer = rows[QStringLiteral("org.example.Viewer")];
        QCOMPARE(viewer.displayName, QStringLiteral("Viewer"));
        // 11 joins through its unit, 18 through its executable alone.
        QCOMPARE(viewer.pids(), (QList<qint32>{10, 11, 18}));
        QCOMPARE(viewer.icon, std::optional<QString>(QStringLiteral("org.example.Viewer-icon")));
        QCOMPARE(viewer.appId, std::optional<QString>(QStringLiteral("org.example.Viewer")));
        QVERIFY(viewer.canQuit());
        const HolderGroup &shell = rows[QStringLiteral("shell:13")];
        // The shell's name comes first and then the name from the terminal's entry. Two rows for
        // bash would still read alike, but their keys differ.
        QCOMPARE(shell.displayName, QStringLiteral("bash \u2014 in Terminal"));
        QCOMPARE(shell.pids(), QList<qint32>{13});
        QCOMPARE(shell.icon, std::optional<QString>(QStringLiteral("org.gnome.Terminal-icon")));
        QVERIFY(shell.canQuit());
        // Though it runs in the terminal's slice, vim carries no application id and is grouped by
        // name.
        QCOMPARE(rows[QStringLiteral("proc:vim.basic")].appId, std::nullopt);
        QCOMPARE(rows[QStringLiteral("org.example.Flat")].displayName, QStringLiteral("Flat"));
        // No entry: named by its first process (a script by its name). gnome-shell in the same
        // scope keeps its own system row: the application's row stays quittable, without it.
        const HolderGroup &shelly = rows[QStringLiteral("org.example.Shelly")];
        QCOMPARE(shelly.displayName, QStringLiteral("tool.py"));
        // 17 is missing here although its unit names the same application.
        QCOMPARE(shelly.pids(), QList<qint32>{16});
        QCOMPARE(shelly.icon, std::nullopt);
        QVERIFY(shelly.canQuit());
        // The role sets this row apart as a system process, and it carries no application id.
        QCOMPARE(rows[QStringLiteral("proc:gnome-shell")].role, std::optional(SystemRole::otherSystem));
        QCOMPARE(rows[QStringLiteral("proc:gnome-shell")].appId, std::nullopt);
    }
};

// Needs no display, as everything runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestAppIdentity)
#include "test_appidentity.moc"
