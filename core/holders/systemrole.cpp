#include "systemrole.h"

#include <initializer_list>

namespace SystemRoles {
namespace {

struct NamedRole {
    SystemRole role;
    std::initializer_list<const char *> names;
};

// Exact names, tested in this order. The first seven rows are the other platform's services;
// the Linux rows follow them, before the looser tests, and give the same kinds of result.
const NamedRole exactNames[] = {
    {SystemRole::spotlight, {"mds", "mds_stores", "mdworker", "mdworker_shared", "mdsync", "corespotlightd", "mdbulkimport"}},
    {SystemRole::timeMachine, {"backupd", "backupd-helper", "TMHelperAgent"}},
    {SystemRole::photos, {"photolibraryd", "photoanalysisd", "mediaanalysisd", "cloudphotod"}},
    {SystemRole::fsevents, {"fseventsd"}},
    {SystemRole::finder, {"Finder"}},
    {SystemRole::versions, {"revisiond"}},
    {SystemRole::kernel, {"kernel_task", "launchd"}},
    {SystemRole::spotlight, {"tracker-miner-fs-3", "tracker-miner-fs", "tracker-extract-3", "tracker-extract",
                             "localsearch-3", "localsearch-extractor-3", "baloo_file", "baloo_file_extractor",
                             "updatedb", "plocate-build"}},
    // Scripts count by their own names: the backintime shell script runs backintime.py.
    {SystemRole::timeMachine, {"deja-dup", "deja-dup-monitor", "duplicity", "timeshift", "timeshift-gtk", "backintime",
                               "backintime.py"}},
    {SystemRole::quickLook, {"tumblerd", "sushi"}},
    {SystemRole::finder, {"nautilus", "dolphin", "thunar", "Thunar", "nemo", "caja", "pcmanfm", "pcmanfm-qt"}},
    {SystemRole::kernel, {"systemd", "init"}},
    // The desktop itself: quitting it ends the user's session.
    {SystemRole::otherSystem, {"gnome-shell", "plasmashell", "kwin_x11", "kwin_wayland", "Xwayland", "mutter",
                               "gnome-session-binary", "ksmserver", "xfce4-panel", "xfdesktop", "cinnamon"}},
};

// Name prefixes of the desktop's own services; the kernel cuts process names at 15 bytes, so
// "xdg-desktop-portal-gnome" arrives as "xdg-desktop-por".
const char *const desktopServicePrefixes[] = {"xdg-desktop-por", "gvfsd", "gvfs-"};

const char *const systemPrefixes[] = {"/System/Library/", "/usr/libexec/", "/usr/sbin/", "/sbin/",
                                      "/usr/lib/systemd/", "/lib/systemd/"};

} // namespace

QString rawValue(SystemRole role)
{
    switch (role) {
    case SystemRole::spotlight: return QStringLiteral("spotlight");
    case SystemRole::timeMachine: return QStringLiteral("timeMachine");
    case SystemRole::photos: return QStringLiteral("photos");
    case SystemRole::fsevents: return QStringLiteral("fsevents");
    case SystemRole::quickLook: return QStringLiteral("quickLook");
    case SystemRole::finder: return QStringLiteral("finder");
    case SystemRole::versions: return QStringLiteral("versions");
    case SystemRole::kernel: return QStringLiteral("kernel");
    case SystemRole::otherSystem: return QStringLiteral("otherSystem");
    }
    return {};
}

std::optional<SystemRole> fromRawValue(QStringView raw)
{
    for (const SystemRole role : allCases) {
        if (raw == rawValue(role))
            return role;
    }
    return std::nullopt;
}

std::optional<SystemRole> classify(const QString &name, const QString &executablePath)
{
    for (const NamedRole &row : exactNames) {
        for (const char *candidate : row.names) {
            if (name == QLatin1String(candidate))
                return row.role;
        }
    }
    for (const char *prefix : desktopServicePrefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return SystemRole::otherSystem;
    }
    const QString lower = name.toLower();
    if (lower.contains(QLatin1String("quicklook")) || lower.startsWith(QLatin1String("qlmanage"))
        || lower.contains(QLatin1String("thumbnail")))
        return SystemRole::quickLook;
    for (const char *prefix : systemPrefixes) {
        if (executablePath.startsWith(QLatin1String(prefix)))
            return SystemRole::otherSystem;
    }
    return std::nullopt;
}

} // namespace SystemRoles
