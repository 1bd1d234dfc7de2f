/*
 * Translates the abstract symbol names into icon names through one constant hash table, and
 * separately prepares Qt's icon lookup so that such names can be found on disk. The two halves
 * share no state: iconName() only returns a string and loads no icon, while installFallbackTheme()
 * changes QIcon's process-wide search paths and theme names. A name therefore draws properly only
 * if the theme setup has run and an installed theme holds that icon.
 */
#include "symbols.h"

#include <QHash>
#include <QIcon>
#include <QStandardPaths>

namespace {

const QHash<QString, QString> &table()
{
    // Built on the first call and shared by reference from then on. Several symbols may map to one
    // icon, as eject and eject.fill do, so the table cannot be read backwards. Keys must stay
    // unique, because a repeated key would silently replace the earlier entry.
    static const QHash<QString, QString> names{
        // drives and their kinds
        {QStringLiteral("eject"), QStringLiteral("media-eject-symbolic")},
        {QStringLiteral("eject.fill"), QStringLiteral("media-eject-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk-usb-symbolic")},
        {QStringLiteral("bolt.horizontal"), QStringLiteral("thunderbolt-symbolic")},
        {QStringLiteral("sdcard"), QStringLiteral("media-flash-symbolic")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("externaldrive.badge.minus"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("externaldrive.badge.questionmark"), QStringLiteral("drive-removable-media-symbolic")},
        {QStringLiteral("square.split.1x2"), QStringLiteral("drive-multidisk-symbolic")},
        // navigation and global actions
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("pan-end-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("doc.viewfinder"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("timer"), QStringLiteral("document-open-recent-symbolic")},
        // states
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("dialog-question-symbolic")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("network-error-symbolic")},
        // onboarding and settings
        {QStringLiteral("chart.bar.doc.horizontal"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("number"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("security-low-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("action-unavailable-symbolic")},
        {QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("app.executable"), QStringLiteral("application-x-executable")},
        // what the system holds on a drive
        {QStringLiteral("opticaldisc"), QStringLiteral("media-optical-symbolic")},
        {QStringLiteral("memorychip"), QStringLiteral("drive-harddisk-system-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("square.stack"), QStringLiteral("drive-multidisk-symbolic")},
        {QStringLiteral("gearshape.2"), QStringLiteral("system-run-symbolic")},
    };
    return names;
}

} // namespace

namespace Symbols {

QString iconName(const QString &symbol)
{
    // The match is exact and case-sensitive. An unknown symbol yields a real icon name instead of
    // an empty string, so a typing mistake shows up as the missing-image icon.
    return table().value(symbol, QStringLiteral("image-missing"));
}

QStringList known()
{
    // The order is that of the hash and may differ between runs, so callers must not depend on it.
    return table().keys();
}

void installFallbackTheme()
{
    // Without a platform theme Qt searches only its resources, not the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    // Returns just the icon folders that exist, the user's own data folder ahead of the
    // system-wide ones.
    const QStringList standard = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory);
    for (const QString &dir : standard) {
        // Folders Qt already searches keep their place, and new ones go behind them in the order
        // found. The check also makes a second call harmless, as it adds nothing twice.
        if (!paths.contains(dir))
            paths << dir;
    }
    // The list was read from Qt and extended, so setting it back keeps the entries Qt had, its
    // resource path among them.
    QIcon::setThemeSearchPaths(paths);
    // Without a platform theme (offscreen, a bare X session) Qt knows no theme at all.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Set in every case, unlike the theme name above, which is replaced only when it is empty or
    // hicolor. A desktop with its own theme keeps it, and Adwaita is asked just for the icons that
    // theme lacks.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace Symbols
