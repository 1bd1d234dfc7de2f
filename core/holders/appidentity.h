// The application a process was started as, Linux's counterpart of an application bundle: the
// systemd unit the desktop started it in, Flatpak's record inside its sandbox, or the desktop
// entry that runs its executable. Pure parsers here; the /proc readers only fetch the bytes.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct AppIdentity {
    QString id;                  // "org.gnome.TextEditor": a desktop entry's id without ".desktop"
    QString name;                // the desktop entry's localised Name; empty without an entry
    std::optional<QString> icon; // the desktop entry's Icon: a theme name or an absolute file path
    bool shellInTerminal = false; // the process is a shell inside this terminal application

    bool operator==(const AppIdentity &) const = default;
};

namespace AppIdentities {

// The readings of one unit or cgroup name, most likely first.
struct UnitReading {
    QStringList ids;
    bool needsEntry = false; // only an id with an installed desktop entry counts (a D-Bus name)

    bool operator==(const UnitReading &) const = default;
};

// The cgroup paths systemd keeps in /proc/PID/cgroup, preferred first: the unified hierarchy's
// ("0::/…"), then the legacy "name=systemd" one of a hybrid system. The root "/" is no answer.
QList<QByteArray> systemdCgroups(QByteArrayView cgroupFile);

// The application ids one unit name can stand for, after systemd's desktop conventions:
// app-<launcher>-<id>-<n>.scope, app-<id>-<n>.scope, app-<launcher>-<id>@<n>.service,
// app-<id>@<n>.service, app-<launcher>-<id>.service, app-<…>.slice, snap.<snap>.<app>-<uuid>.scope,
// and the D-Bus activation's dbus-:<connection>-<name>@<n>.service. "-" separates, an id's own
// "-" is escaped as "\x2d". Nothing for any other unit.
std::optional<UnitReading> unitApplicationIds(QByteArrayView unit);

// The innermost component of a cgroup path that names an application: the process's own scope
// or service, else one around it (a terminal's slice around the scope of each of its shells).
std::optional<UnitReading> applicationIds(QByteArrayView cgroupPath);

// systemd's unit-name escapes ("\x2d" for "-") undone; invalid UTF-8 becomes U+FFFD.
QString unescapeUnitName(QByteArrayView name);

// A plausible application id: letters, digits, "_", "-", "." only, at most 255 characters.
bool isApplicationId(QStringView id);

// "[Application] name=" of the .flatpak-info file inside a sandbox; nothing for a runtime alone
// or an implausible id.
std::optional<QString> flatpakApplication(QByteArrayView flatpakInfo);

// True when a process's mount table (/proc/PID/mountinfo) has a tmpfs at "/", as a Flatpak
// (bubblewrap) sandbox has: only then is a file at its root worth opening, since looking into
// any other root could touch a user's disk.
bool hasSandboxRoot(QByteArrayView mountInfo);

// True for a command shell's executable name: "bash", "zsh", "fish", "sh", "dash", "ksh"…
bool isShell(QStringView executableName);

// Terminal emulators known by their application id, for those whose desktop entry does not say
// so in its categories (or is not installed).
bool isKnownTerminal(QStringView id);

} // namespace AppIdentities
