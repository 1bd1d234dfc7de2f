/*
 * Turns UDisks2's nested property maps into plain object paths and device names. A new job's
 * interfaces go through reportedObjects(), which filters by operation and leaves the reading of
 * the paths to jobObjects(). A path that names a drive can then be looked up with wholeDiskOf()
 * among the managed objects. Nothing is kept between calls.
 */
#include "ejectjobs.h"

#include "udisksnames.h"

#include <QDBusArgument>

namespace {

// Inside a{sv}, an "ao" arrives still marshalled; built by hand (tests) it is a plain list.
QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

// Accepts both forms, marshalled and plain, as objectPaths() does for lists.
QString objectPath(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>()).path();
    return value.value<QDBusObjectPath>().path();
}

} // namespace

namespace EjectJobs {

bool isWatchedOperation(const QString &operation)
{
    return operation == QLatin1String("filesystem-unmount") || operation == QLatin1String("drive-eject")
        || operation == QLatin1String("drive-power-off");
}

QStringList reportedObjects(const Interfaces &interfaces)
{
    const auto job = interfaces.constFind(QLatin1String(UDisksNames::jobInterface));
    // The end check must come first, since job is dereferenced right after it. A job without an
    // "Operation" yields an empty string and is not watched.
    if (job == interfaces.constEnd() || !isWatchedOperation(job->value(QStringLiteral("Operation")).toString()))
        return {};
    return jobObjects(interfaces);
}

QStringList jobObjects(const Interfaces &interfaces)
{
    const auto job = interfaces.constFind(QLatin1String(UDisksNames::jobInterface));
    if (job == interfaces.constEnd())
        return {};
    QStringList paths;
    for (const QDBusObjectPath &path : objectPaths(job->value(QStringLiteral("Objects"))))
        paths.append(path.path());
    return paths;
}

std::optional<QString> wholeDiskOf(const QString &drivePath, const ManagedObjects &objects)
{
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const auto block = it->constFind(QLatin1String(UDisksNames::blockInterface));
        // Partitions are skipped because they name the same drive as their disk: for a drive with
        // sdb and sdb1, only sdb may answer.
        if (block == it->constEnd() || it->contains(QLatin1String(UDisksNames::partitionInterface)))
            continue;
        if (objectPath(block->value(QStringLiteral("Drive"))) == drivePath)
            return UDisksNames::deviceNameOf(it.key().path());
    }
    return std::nullopt;
}

} // namespace EjectJobs
