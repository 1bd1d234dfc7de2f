/*
 * Decides whether a referenced path or device counts as holding a target. holds() compares strings
 * without consulting the file system, so symbolic links in a path target must be resolved by
 * normalised() beforehand.
 */
#include "matchrule.h"

#include <QFile>
#include <climits>
#include <cstdlib>

namespace HoldMatch {

HoldTarget normalised(const HoldTarget &target)
{
    const auto *pathTarget = std::get_if<PathTarget>(&target);
    if (!pathTarget)
        return target;
    const QByteArray given = QFile::encodeName(pathTarget->path);
    char resolved[PATH_MAX];
    // A path that cannot be resolved, such as a missing one, stays as given.
    if (given.isEmpty() || !realpath(given.constData(), resolved))
        return target;
    return PathTarget{QFile::decodeName(resolved), pathTarget->isDirectory};
}

bool isAtOrBeneath(const QString &path, const QString &base)
{
    if (!path.startsWith(base))
        return false;
    if (path.size() == base.size())
        return true;
    // "/data" covers "/data/x" but not "/database"; a base of "/" already ends in its separator.
    return base.endsWith(QLatin1Char('/')) || path.at(base.size()) == QLatin1Char('/');
}

bool holds(const HoldTarget &target, const QString &path, std::optional<qint32> device)
{
    // An absent device equals no ID, leaving the path to decide.
    if (const auto *volume = std::get_if<VolumeTarget>(&target))
        return device == volume->deviceID || isAtOrBeneath(path, volume->mountPath);
    const auto &pathTarget = std::get<PathTarget>(target);
    if (pathTarget.isDirectory)
        return isAtOrBeneath(path, pathTarget.path);
    return path == pathTarget.path;
}

} // namespace HoldMatch
