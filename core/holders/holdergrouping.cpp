#include "holdergrouping.h"

#include "pathstring.h"
#include "volumes/naturalcompare.h"

#include <QHash>
#include <algorithm>

namespace HolderGrouping {
namespace {

const QLatin1String appSuffix(".app");

QString classificationName(const ProcessHit &hit, const std::optional<QString> &bundle)
{
    if (!bundle)
        return hit.name;
    return HolderScanner::lastPathComponent(*bundle).remove(appSuffix);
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
        const std::optional<QString> bundle = outerBundle(hit.executablePath);
        const QString key = bundle ? *bundle : QStringLiteral("proc:") + hit.name;
        auto found = indexOfKey.constFind(key);
        if (found == indexOfKey.cend()) {
            // The first hit of a key decides its name and role; later hits only add to it.
            const QString name = !bundle ? hit.name : displayName ? displayName(*bundle) : defaultDisplayName(*bundle);
            const auto role = SystemRoles::classify(classificationName(hit, bundle), hit.executablePath);
            found = indexOfKey.insert(key, groups.size());
            groups.append(HolderGroup{key, name, bundle, {}, {}, role});
        }
        HolderGroup &entry = groups[*found];
        entry.pids.append(hit.pid);
        entry.paths.append(hit.paths);
    }
    for (HolderGroup &entry : groups) {
        std::sort(entry.pids.begin(), entry.pids.end());
        std::sort(entry.paths.begin(), entry.paths.end());
        entry.paths.erase(std::unique(entry.paths.begin(), entry.paths.end()), entry.paths.end());
    }
    std::stable_sort(groups.begin(), groups.end(), showsBefore);
    return groups;
}

} // namespace HolderGrouping
