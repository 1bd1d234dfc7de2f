/*
 * Turns raw bytes of cgroup files, unit names, Flatpak records and mount tables into candidate
 * application ids, without opening a file itself. A cgroup file goes through systemdCgroups() to
 * get paths, and applicationIds() walks such a path from its innermost component outwards, giving
 * each to unitApplicationIds(). That picks a reader by the unit's prefix and keeps only plausible
 * ids, in order of likelihood. Where a name is ambiguous several readings are returned, and the
 * caller has to settle which one holds.
 */
#include "appidentity.h"

#include "keyfile.h"
#include "volumes/mountinfo.h"

#include <QRegularExpression>

namespace AppIdentities {
namespace {

// Launchers that prefix the application id in app-<launcher>-<id> units. An unescaped "-" always
// separates, but some launchers leave an id's own "-" unescaped: for an unknown prefix the whole
// text is the likelier id, and a desktop entry settles it either way.
const char *const knownLaunchers[] = {"gnome", "kde", "xfce", "flatpak", "mate", "cinnamon", "lxqt", "budgie",
                                      "pantheon", "cosmic", "sway", "hyprland", "niri", "systemd", "uwsm"};

const char *const shells[] = {"sh", "bash", "zsh", "fish", "dash", "ksh", "ksh93", "mksh", "pdksh", "oksh", "loksh",
                              "tcsh", "csh", "ash", "yash", "rbash", "nu", "elvish"};

const char *const terminals[] = {
    "org.gnome.Terminal", "org.gnome.Console", "org.gnome.Ptyxis", "app.devsuite.Ptyxis", "org.kde.konsole",
    "org.kde.yakuake", "xfce4-terminal", "org.xfce.terminal", "com.gexperts.Tilix", "Alacritty",
    "org.alacritty.Alacritty", "kitty", "foot", "footclient", "org.codeberg.dnkl.foot", "com.raggesilver.BlackBox",
    "io.elementary.terminal", "org.wezfurlong.wezterm", "com.mitchellh.ghostty", "terminator", "xterm", "uxterm",
    "lxterminal", "mate-terminal", "qterminal", "guake", "tilda", "rxvt-unicode", "urxvt", "st"};

// The array's length is deduced, so a list can grow without a count to maintain. The match is
// exact and case-sensitive: "bash" is found, "Bash" and "-bash" are not.
template<size_t n>
bool isOneOf(QStringView text, const char *const (&list)[n])
{
    for (const char *candidate : list) {
        if (text == QLatin1String(candidate))
            return true;
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Readings of "<launcher>-<id>" or "<id>", still escaped; the first raw "-" separates.
QStringList launcherReadings(QByteArrayView text)
{
    // The split is made on the escaped text, since unescaping first would turn an id's "\x2d" into
    // a separator. "gnome-org.gnome.Nautilus" gives "org.gnome.Nautilus" first, as the launcher is
    // known; "my-editor" gives "my-editor" first, then "editor".
    const qsizetype dash = text.indexOf('-');
    if (dash < 0)
        return {unescapeUnitName(text)};
    const QString whole = unescapeUnitName(text);
    const QString rest = unescapeUnitName(text.sliced(dash + 1));
    if (isOneOf(QString::fromLatin1(text.first(dash)), knownLaunchers))
        return {rest, whole};
    return {whole, rest};
}

std::optional<QByteArrayView> withoutSuffix(QByteArrayView text, QByteArrayView suffix)
{
    if (!text.endsWith(suffix))
        return std::nullopt;
    return text.chopped(suffix.size());
}

// "firefox.firefox-2f3e…-…" from snap.firefox.firefox-<uuid>.scope, or "<snap>.<app>" of a service.
std::optional<UnitReading> snapReading(QByteArrayView unit)
{
    // Never destroyed: a thread left at its deadline may still use it while the program exits.
    static const QRegularExpression &uuid = *new QRegularExpression(QStringLiteral("-[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$"));
    auto body = withoutSuffix(unit, ".scope");
    if (!body)
        body = withoutSuffix(unit, ".service");
    if (!body)
        return std::nullopt;
    QString text = unescapeUnitName(body->sliced(5));
    text.remove(uuid);
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    // Text without a dot, or with nothing before it, names no app, and a snap's hooks are not apps
    // either. "firefox.firefox" passes and becomes "firefox_firefox".
    if (dot <= 0 || text.sliced(dot + 1).startsWith(QLatin1String("hook.")))
        return std::nullopt;
    // Snapd installs the desktop entry of a snap's app as <snap>_<app>.desktop.
    return UnitReading{{text.first(dot) + QLatin1Char('_') + text.sliced(dot + 1)}};
}

// dbus-:1.2-org.gnome.Nautilus@0.service: a D-Bus-activated service started without a unit.
std::optional<UnitReading> dbusReading(QByteArrayView unit)
{
    auto body = withoutSuffix(unit, ".service");
    // The search starts after the six characters of "dbus-:", because the prefix has a dash of its
    // own. In "dbus-:1.2-org.gnome.Nautilus@0" it finds the dash after "1.2".
    const qsizetype dash = body ? body->indexOf('-', 6) : -1;
    if (dash < 0)
        return std::nullopt;
    QByteArrayView name = body->sliced(dash + 1);
    if (const qsizetype at = name.indexOf('@'); at >= 0)
        name = name.first(at);
    // A bus name need not be an application's id, so this reading is marked as counting only with
    // an installed desktop entry.
    return UnitReading{{unescapeUnitName(name)}, true};
}

std::optional<UnitReading> appReading(QByteArrayView unit)
{
    QByteArrayView body;
    if (const auto scope = withoutSuffix(unit, ".scope")) {
        // A scope's name ends in a random part (a pid, a UUID) that an escaped id never shares.
        const qsizetype dash = scope->lastIndexOf('-');
        // Cuts the last part only if something remains after "app-". "app-gnome-foo-123" becomes
        // "app-gnome-foo", while "app-123", whose last dash is at 3, stays whole.
        body = dash > 4 ? scope->first(dash) : *scope;
    } else if (const auto service = withoutSuffix(unit, ".service")) {
        // The instance after "@" is no part of the id; a service without one is kept whole.
        const qsizetype at = service->indexOf('@');
        body = at >= 0 ? service->first(at) : *service;
    } else if (const auto slice = withoutSuffix(unit, ".slice")) {
        body = *slice;
    } else {
        return std::nullopt;
    }
    // Only "app-" or less is left, so there is no id to read.
    if (body.size() <= 4)
        return std::nullopt;
    return UnitReading{launcherReadings(body.sliced(4))};
}

} // namespace

// Each line has the form id:controllers:path. Only the first two colons separate, so a path may
// contain colons itself. For "0::/a.scope" they are at 1 and 2, which leaves the controllers empty
// and marks the unified hierarchy.
QList<QByteArray> systemdCgroups(QByteArrayView cgroupFile)
{
    QByteArray unified;
    QByteArray legacy;
    for (const QByteArray &line : cgroupFile.toByteArray().split('\n')) {
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray path = line.sliced(second + 1);
        if (!path.startsWith('/') || path == "/")
            continue;
        const QByteArrayView id = QByteArrayView(line).first(first);
        const QByteArrayView controllers = QByteArrayView(line).sliced(first + 1, second - first - 1);
        if (id == "0" && controllers.isEmpty() && unified.isEmpty())
            unified = path;
        else if (controllers == "name=systemd" && legacy.isEmpty())
            legacy = path;
    }
    QList<QByteArray> paths;
    // The order of this list is the order of preference; a path found in both hierarchies is
    // returned once.
    for (const QByteArray &path : {unified, legacy}) {
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

std::optional<UnitReading> unitApplicationIds(QByteArrayView unit)
{
    std::optional<UnitReading> reading;
    if (unit.startsWith("app-"))
        reading = appReading(unit);
    else if (unit.startsWith("snap."))
        reading = snapReading(unit);
    else if (unit.startsWith("dbus-:"))
        reading = dbusReading(unit);
    if (!reading)
        return std::nullopt;
    QStringList plausible;
    for (const QString &id : std::as_const(reading->ids)) {
        // Filtering keeps the order, so the likeliest id that is plausible stays first. needsEntry
        // is left as the reader set it.
        if (isApplicationId(id) && !plausible.contains(id))
            plausible.append(id);
    }
    if (plausible.isEmpty())
        return std::nullopt;
    reading->ids = plausible;
    return reading;
}

std::optional<UnitReading> applicationIds(QByteArrayView cgroupPath)
{
    // Takes components from the right: for "/app-foo-1.scope/child", "child" gives nothing and
    // "app-foo-1.scope" is tried next. The loop ends when the slash found is the leading one (0)
    // or there is none (-1).
    for (qsizetype end = cgroupPath.size(); end > 0;) {
        const qsizetype slash = cgroupPath.first(end).lastIndexOf('/');
        if (const auto reading = unitApplicationIds(cgroupPath.sliced(slash + 1, end - slash - 1)))
            return reading;
        end = slash;
    }
    return std::nullopt;
}

QString unescapeUnitName(QByteArrayView name)
{
    // Bytes are collected first and decoded together, because one character may be spread over
    // several escapes: "\xc3\xa9" is a single letter.
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // The bound i + 3 guards all four characters of an escape. "\x2d" gives 2 * 16 + 13 = 45,
        // a "-"; a cut-off or malformed escape is copied unchanged.
        const int high = i + 3 < name.size() && name[i] == '\\' && name[i + 1] == 'x' ? hexDigit(name[i + 2]) : -1;
        const int low = high >= 0 ? hexDigit(name[i + 3]) : -1;
        if (low >= 0) {
            bytes.append(char(high * 16 + low));
            // With the loop's own ++i this steps over the four characters of the escape.
            i += 3;
        } else {
            bytes.append(name[i]);
        }
    }
    return QString::fromUtf8(bytes);
}

// No "/" is let through and no leading ".", so an accepted id cannot be a path or "..". Only ASCII
// letters and digits count, whatever the locale.
bool isApplicationId(QStringView id)
{
    if (id.isEmpty() || id.size() > 255 || id.startsWith(QLatin1Char('.')) || id.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : id) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!plain && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

std::optional<QString> flatpakApplication(QByteArrayView flatpakInfo)
{
    const auto application = KeyFile::group(flatpakInfo, "Application");
    if (!application)
        return std::nullopt;
    // A missing name is expected to fail as an implausible id, so it needs no test of its own.
    const QString name = KeyFile::string(application->value("name"));
    return isApplicationId(name) ? std::optional(name) : std::nullopt;
}

bool hasSandboxRoot(QByteArrayView mountInfo)
{
    const QList<MountEntry> mounts = MountInfo::parse(mountInfo);
    // Mounts can be stacked on "/", and only the topmost is what the process sees. Without an
    // entry for "/" the answer is false.
    const MountEntry *root = MountInfo::topmostAt(mounts, QByteArray("/"));
    return root && root->fsType == QLatin1String("tmpfs");
}

bool isShell(QStringView executableName)
{
    return isOneOf(executableName, shells);
}

bool isKnownTerminal(QStringView id)
{
    return isOneOf(id, terminals);
}

} // namespace AppIdentities
