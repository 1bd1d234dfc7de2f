#include "holdergrouping.h"

#include "pathstring.h"
#include "volumes/naturalcompare.h"

#include <QHash>
#include <algorithm>

namespace HolderGrouping {
namespace {

const QLatin1String appSuffix(".app");

// Where one hit goes: its row's key and name, and what the row knows of its application.
struct Placement {
    QString key;
    QString name;
    std::optional<QString> bundle;
    std::optional<AppIdentity> app;
    QString classificationName; // what the system roles are looked up by
};

Placement placementOf(const ProcessHit &hit, const DisplayName &displayName)
{
    // A system process keeps its row by name whatever application it belongs to: a desktop
    // entry never makes gnome-shell quittable, and an application is never kept from being quit
    // by one helper that looks like a system service.
    const bool ordinary = !SystemRoles::classify(hit.name, hit.executablePath).has_value();
    if (hit.app && ordinary && hit.app->shellInTerminal) {
        // Quitting the terminal would end every other tab: the shell is a row of its own.
        const QString terminal = hit.app->name.isEmpty() ? hit.app->id.section(QLatin1Char('.'), -1) : hit.app->name;
        return {QStringLiteral("shell:%1").arg(hit.pid), hit.name + QStringLiteral(" \u2014 in ") + terminal,
                std::nullopt, hit.app, hit.name};
    }
    if (hit.app && ordinary)
        return {hit.app->id, hit.app->name.isEmpty() ? hit.name : hit.app->name, std::nullopt, hit.app, hit.name};
    if (const std::optional<QString> bundle = outerBundle(hit.executablePath)) {
        const QString name = displayName ? displayName(*bundle) : defaultDisplayName(*bundle);
        return {*bundle, name, bundle, std::nullopt, HolderScanner::lastPathComponent(*bundle).remove(appSuffix)};
    }
    return {QStringLiteral("proc:") + hit.name, hit.name, std::nullopt, std::nullopt, hit.name};
}

bool showsBefore(const HolderGroup &a, const HolderGroup &b)
{
    if (a.role.has_value() != b.role.has_value())
        return !a.role.has_value();
    if (a.fileCount() != b.fileCount())
        return a.fileCount() > b.fileCount();
    return NaturalCompare::compare(a.displayName, b.displayName) < 0;
}

} // namespace

std::optional<QString> outerBundle(const QString &executablePath)
{
    const qsizetype at = executablePath.indexOf(QLatin1String(".app/"));
    if (at >= 0)
        return executablePath.left(at) + appSuffix;
    if (executablePath.endsWith(appSuffix))
        return executablePath;
    return std::nullopt;
}

QString defaultDisplayName(const QString &bundlePath)
{
    QString name = HolderScanner::lastPathComponent(bundlePath);
    if (name.endsWith(appSuffix))
        name.chop(appSuffix.size());
    return name;
}

QList<HolderGroup> group(const QList<ProcessHit> &hits, const DisplayName &displayName)
{
    QList<HolderGroup> groups;
    QHash<QString, qsizetype> indexOfKey;
    for (const ProcessHit &hit : hits) {
        const Placement place = placementOf(hit, displayName);
        auto found = indexOfKey.constFind(place.key);
        if (found == indexOfKey.cend()) {
            // The first hit of a key decides its name and role; later hits only add to it.
            const auto role = SystemRoles::classify(place.classificationName, hit.executablePath);
            found = indexOfKey.insert(place.key, groups.size());
            groups.append(HolderGroup{place.key, place.name, place.bundle, {}, {}, role,
                                      place.app ? std::optional(place.app->id) : std::nullopt,
                                      place.app ? place.app->icon : std::nullopt});
        }
        HolderGroup &entry = groups[*found];
        entry.processes.append(hit.process());
        entry.paths.append(hit.paths);
    }
    for (HolderGroup &entry : groups) {
        std::sort(entry.processes.begin(), entry.processes.end(),
                  [](const ProcessRef &a, const ProcessRef &b) { return a.pid < b.pid; });
        std::sort(entry.paths.begin(), entry.paths.end());
        entry.paths.erase(std::unique(entry.paths.begin(), entry.paths.end()), entry.paths.end());
    }
    std::stable_sort(groups.begin(), groups.end(), showsBefore);
    return groups;
}

} // namespace HolderGrouping
