// Reading UDisks2's job announcements: which new jobs are unmount or eject requests, and which
// kernel device names their objects stand for. Pure functions of the bus's data.
#pragma once

#include <QDBusObjectPath>
#include <QMap>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace EjectJobs {

// Interfaces of one object, as InterfacesAdded and GetManagedObjects give them.
using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// The operations another program's unmount or eject shows up as.
bool isWatchedOperation(const QString &operation);
// The object paths a new job works on (block devices or drives), whatever its operation;
// empty when the interfaces are not a job's.
QStringList jobObjects(const Interfaces &interfaces);
// The object paths of a new watched job (block devices or drives); empty for anything else.
QStringList reportedObjects(const Interfaces &interfaces);
// The kernel name of a drive's whole-disk block device (not a partition); nothing when none.
std::optional<QString> wholeDiskOf(const QString &drivePath, const ManagedObjects &objects);

} // namespace EjectJobs
