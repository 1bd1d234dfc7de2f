// Classification of system services by name and executable path, in the order of its tests.
#include "holders/systemrole.h"

#include <QtTest>

// Checks which role a process gets from its name and executable path, and that roles survive the
// trip to their raw strings and back. Rows built in classify_data reach classify one at a time,
// and std::nullopt stands for a process with no system role. The declaration here lets that
// optional type be a column of the test's data table. Together the rows pin an order: a known name
// decides first, and the path prefix counts only when no name matched.
Q_DECLARE_METATYPE(std::optional<SystemRole>)

class TestSystemRole : public QObject {
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<SystemRole>>("role");
        const std::optional<SystemRole> none;
        // Taking the role as an optional lets a row pass either a plain SystemRole or `none`.
        const auto row = [](const char *tag, const char *name, const char *path, std::optional<SystemRole> role) {
            QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(path) << role;
        };
        row("mdworker_shared", "mdworker_shared", "", SystemRole::spotlight);
        // The whole name has to match: one extra digit defeats it, and /usr/local/bin is no system
        // path that could catch it afterwards.
        row("mdworker_shared2 falls through", "mdworker_shared2", "/usr/local/bin/x", none);
        row("backupd-helper", "backupd-helper", "", SystemRole::timeMachine);
        row("photoanalysisd", "photoanalysisd", "", SystemRole::photos);
        row("fseventsd", "fseventsd", "", SystemRole::fsevents);
        row("Finder anywhere", "Finder", "/home/u/Finder", SystemRole::finder);
        // Only the capitalised Finder is known by name, so here the /System/Library/ prefix
        // decides; the next row has neither and gets nothing.
        row("finder lower case, system path", "finder", "/System/Library/CoreServices/finder", SystemRole::otherSystem);
        row("finder lower case elsewhere", "finder", "/opt/finder", none);
        row("revisiond", "revisiond", "", SystemRole::versions);
        row("launchd without a path", "launchd", "", SystemRole::kernel);
        // The path alone would give otherSystem, so this row fails if prefixes are tested before
        // names.
        row("specific name under a system path", "mds", "/System/Library/Frameworks/mds", SystemRole::spotlight);
        row("QuickLookUIService", "QuickLookUIService", "", SystemRole::quickLook);
        // Quick Look names are matched without regard to case, unlike Finder above; "thumbnail"
        // may also stand in the middle of a name.
        row("qlmanage prefix", "QLManageHelper", "", SystemRole::quickLook);
        row("Thumbnail", "MyThumbnailer", "", SystemRole::quickLook);
        row("THUMBNAIL", "THUMBNAIL-CACHE", "/usr/bin/x", SystemRole::quickLook);
        // A prefix includes its closing slash, so the bare directory does not match.
        row("/System/Library without /", "tool", "/System/Library", none);
        row("/usr/libexec", "helper", "/usr/libexec/helper", SystemRole::otherSystem);
        row("/usr/sbin", "cupsd", "/usr/sbin/cupsd", SystemRole::otherSystem);
        row("/sbin", "agetty", "/sbin/agetty", SystemRole::otherSystem);
        row("prefixes are case-sensitive", "tool", "/usr/Sbin/tool", none);
        row("/usr/local/bin", "tool", "/usr/local/bin/tool", none);
        row("empty", "", "", none);
        // The Linux services.
        row("tracker-miner-fs-3", "tracker-miner-fs-3", "/usr/libexec/tracker-miner-fs-3", SystemRole::spotlight);
        row("localsearch-3", "localsearch-3", "", SystemRole::spotlight);
        row("baloo_file_extractor", "baloo_file_extractor", "/usr/bin/baloo_file_extractor", SystemRole::spotlight);
        row("updatedb", "updatedb", "", SystemRole::spotlight);
        row("plocate-build", "plocate-build", "", SystemRole::spotlight);
        // The version is part of the listed name. The path is under /usr/bin on purpose:
        // /usr/libexec/ would have made it otherSystem.
        row("tracker-miner-fs-4 is not listed", "tracker-miner-fs-4", "/usr/bin/tracker-miner-fs-4", none);
        row("Baloo_file: exact case", "Baloo_file", "", none);
        row("deja-dup-monitor", "deja-dup-monitor", "/usr/libexec/deja-dup/deja-dup-monitor", SystemRole::timeMachine);
        // Scripts arrive by their own name, with their interpreter's path.
        row("duplicity, a Python script", "duplicity", "/usr/bin/python3.11", SystemRole::timeMachine);
        row("timeshift-gtk", "timeshift-gtk", "", SystemRole::timeMachine);
        // The path names only the shell, so the script's own name has to decide.
        row("backintime, the shell script that starts it", "backintime", "/usr/bin/dash", SystemRole::timeMachine);
        row("backintime.py, the Python script doing the backup", "backintime.py", "/usr/bin/python3.11",
            SystemRole::timeMachine);
        // Guards the script rows above: an interpreter's path must not give a role to whatever
        // else it runs.
        row("the interpreter itself", "python3.11", "/usr/bin/python3.11", none);
        row("tumblerd", "tumblerd", "/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd", SystemRole::quickLook);
        row("sushi", "sushi", "", SystemRole::quickLook);
        row("gnome-thumbnail-factory", "gnome-thumbnail-factory", "", SystemRole::quickLook);
        row("nautilus", "nautilus", "/usr/bin/nautilus", SystemRole::finder);
        // The desktop itself is never offered for quitting.
        row("gnome-shell", "gnome-shell", "/usr/bin/gnome-shell", SystemRole::otherSystem);
        row("plasmashell", "plasmashell", "/usr/bin/plasmashell", SystemRole::otherSystem);
        row("kwin_wayland", "kwin_wayland", "/usr/bin/kwin_wayland", SystemRole::otherSystem);
        row("Xwayland", "Xwayland", "/usr/bin/Xwayland", SystemRole::otherSystem);
        // Linux keeps 15 bytes of a process name, so "xdg-desktop-portal-gnome" arrives as
        // "xdg-desktop-por".
        row("portal, name cut at 15 bytes", "xdg-desktop-por", "/usr/libexec/xdg-desktop-portal-gnome", SystemRole::otherSystem);
        row("gvfsd-fuse", "gvfsd-fuse", "/usr/lib/gvfs/gvfsd-fuse", SystemRole::otherSystem);
        row("gvfs-udisks2-volume-monitor", "gvfs-udisks2-vo", "/usr/lib/gvfs/gvfs-udisks2-volume-monitor", SystemRole::otherSystem);
        row("gnome-shell-like names elsewhere", "gnome-shellx", "/usr/local/bin/gnome-shellx", none);
        row("Thunar", "Thunar", "", SystemRole::finder);
        row("thunar", "thunar", "", SystemRole::finder);
        // Two spellings are accepted, thunar and Thunar; this is not a case-insensitive match.
        row("THUNAR", "THUNAR", "", none);
        row("pcmanfm-qt", "pcmanfm-qt", "", SystemRole::finder);
        row("Nautilus capitalised", "Nautilus", "/usr/bin/Nautilus", none);
        row("systemd", "systemd", "/usr/lib/systemd/systemd", SystemRole::kernel);
        // The name wins over the /sbin/ prefix, which made agetty otherSystem.
        row("init", "init", "/sbin/init", SystemRole::kernel);
        row("systemd-journald", "systemd-journald", "/usr/lib/systemd/systemd-journald", SystemRole::otherSystem);
        row("systemd-udevd under /lib", "systemd-udevd", "/lib/systemd/systemd-udevd", SystemRole::otherSystem);
        // Prefixes count only from the start of the path, so a systemd directory in a home folder
        // means nothing.
        row("a user's systemd copy", "systemd-x", "/home/u/systemd/x", none);
        row("/usr/lib/systemd without /", "x", "/usr/lib/systemd", none);
    }

    void classify()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(std::optional<SystemRole>, role);
        QCOMPARE(SystemRoles::classify(name, path), role);
    }

    void rawValues()
    {
        // A new role changes this count and needs its raw value covered too.
        QCOMPARE(SystemRoles::allCases.size(), size_t(9));
        // Also proves the raw values distinct: if two roles shared a string, one of them would
        // come back as the other.
        for (const SystemRole role : SystemRoles::allCases)
            QCOMPARE(SystemRoles::fromRawValue(SystemRoles::rawValue(role)), std::optional(role));
        QCOMPARE(SystemRoles::rawValue(SystemRole::timeMachine), QStringLiteral("timeMachine"));
        QCOMPARE(SystemRoles::fromRawValue(u"spotlight"), std::optional(SystemRole::spotlight));
        // Raw values are matched by exact case, and an unknown or empty string gives no role
        // instead of a default.
        QCOMPARE(SystemRoles::fromRawValue(u"Spotlight"), std::nullopt);
        QCOMPARE(SystemRoles::fromRawValue(u""), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSystemRole)
#include "test_systemrole.moc"
