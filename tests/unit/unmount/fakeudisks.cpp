/*
 * Plays UDisks2 on a D-Bus connection from an in-memory map of block devices keyed by object path.
 * Each call arrives in handleMessage, which passes it to answer() at once or, for a method listed
 * in askPassword, first plays the refusal and the password dialog. answer() hands property reads
 * and object listings to helpers and carries out operations by changing the map, so an earlier
 * unmount or lock decides whether a later call is refused. The add functions and a successful
 * unmount also write the mount table file; a test that edits the map directly leaves that file as
 * it was.
 */
#include "fakeudisks.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;
// The macro takes a single argument, so the map types need the comma-free aliases above.
Q_DECLARE_METATYPE(Interfaces)
Q_DECLARE_METATYPE(ManagedObjects)

namespace {

// The trailing dot matters: cutting prefix.size() characters off
// "org.freedesktop.UDisks2.Filesystem" leaves "Filesystem", and appending "Error.Failed" gives a
// full error name.
const QString prefix = QStringLiteral("org.freedesktop.UDisks2.");
const QString blockPrefix = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");

// The last element of an object path: ".../block_devices/sdb1" gives "sdb1". Without a slash the
// index is -1, and the whole string comes back.
QString shortName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool FakeUDisks::serve(QDBusConnection bus)
{
    // These types must be known to QtDBus before a reply carries them: the byte-string list for
    // MountPoints, the nested maps for the object listing and the job signal.
    qDBusRegisterMetaType<QList<QByteArray>>();
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<ManagedObjects>();
    // SubPath routes calls for every path below the root here, so drives and block devices need no
    // registration of their own. If the name is already taken, the object is not registered
    // either.
    return bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))
        && bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), this, QDBusConnection::SubPath);
}

void FakeUDisks::addEncryptedStick(const QString &mountPoint)
{
    // The values follow the order of Block's fields: device, drive, mount points, encrypted,
    // cleartext, backing, table, backing file. A "/" stands for "no such object".
    blocks[blockPrefix + "sdb"] = Block{QStringLiteral("/dev/sdb"), drivePath, {}, false, "/", "/", "/", {}};
    // The container and its cleartext device name each other, through cleartext here and backing
    // below; Encrypted.Lock follows the first link.
    blocks[blockPrefix + "sdb1"] = Block{QStringLiteral("/dev/sdb1"), drivePath, {}, true, blockPrefix + "dm_2d0", "/", "/", {}};
    // The cleartext device belongs to no drive, as with the real daemon.
    blocks[blockPrefix + "dm_2d0"] = Block{QStringLiteral("/dev/dm-0"), "/", {mountPoint.toUtf8() + '\0'}, false, "/", blockPrefix + "sdb1", "/", {}};
    writeMountTable();
}

void FakeUDisks::addPlainStick(const QString &mountPoint)
{
    blocks[blockPrefix + "sdb"] = Block{QStringLiteral("/dev/sdb"), drivePath, {}, false, "/", "/", "/", {}};
    // The mount point ends in a NUL byte, as UDisks2 sends paths. writeMountTable chops one byte
    // off, so without it the path would lose its last letter.
    blocks[blockPrefix + "sdb1"] = Block{QStringLiteral("/dev/sdb1"), drivePath, {mountPoint.toUtf8() + '\0'}, false, "/", "/", "/", {}};
    writeMountTable();
}

void FakeUDisks::addEncryptedImage(const QString &mountPoint)
{
    Block image{QStringLiteral("/dev/loop0"), "/", {}, false, "/", "/", "/", {}};
    // Kept without the closing NUL; property() appends it when the value is read.
    image.backingFile = QByteArrayLiteral("/home/ada/Secret.img");
    blocks[blockPrefix + "loop0"] = image;
    Block partition{QStringLiteral("/dev/loop0p1"), "/", {}, true, blockPrefix + "dm_2d0", "/", "/", {}};
    // This link marks loop0p1 as a partition: managedObjects() then lists a Partition interface
    // for it, and property() denies it a BackingFile.
    partition.table = blockPrefix + "loop0";
    blocks[blockPrefix + "loop0p1"] = partition;
    blocks[blockPrefix + "dm_2d0"] = Block{QStringLiteral("/dev/dm-0"), "/", {mountPoint.toUtf8() + '\0'}, false, "/", blockPrefix + "loop0p1", "/", {}};
    writeMountTable();
}

void FakeUDisks::writeMountTable() const
{
    QFile table(m_mountTable);
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The counter serves as mount id and as minor device number, so each mount differs in both.
    // The first line for /dev/dm-0 reads "40 1 254:40 / /media/ada/Secret\040Files rw,nosuid,nodev
    // shared:1 - ext4 /dev/dm-0 rw".
    int id = 40;
    for (const Block &block : blocks) {
        for (QByteArray point : block.mountPoints) {
            // Drops the NUL from the loop's own copy; the block keeps its terminated path.
            point.chop(1);
            point.replace(' ', "\\040"); // as the kernel writes it
            const QByteArray number = QByteArray::number(id++);
            table.write(number + " 1 254:" + number + " / " + point
                        + " rw,nosuid,nodev shared:1 - ext4 " + block.device.toUtf8() + " rw\n");
        }
    }
}

QString FakeUDisks::introspect(const QString &) const
{
    return {};
}

// Returns true on every path, which tells QtDBus that the reply is taken care of here, including
// the error for an unknown method and the replies sent later by a timer.
bool FakeUDisks::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString method = message.interface().mid(prefix.size()) + QLatin1Char('.') + message.member();
    if (!askPassword.contains(method)) {
        connection.send(answer(message));
        return true;
    }
    // As UDisks2 with polkit's auth_admin: refused at once when asked not to let the user
    // authenticate, else answered once the person at the agent's dialog has.
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
    // A call without this option reads as false and so goes on to the dialog.
    if (options.value(QStringLiteral("auth.no_user_interaction")).toBool()) {
        calls.append(method + QStringLiteral(" refused without a dialog"));
        connection.send(message.createErrorReply(prefix + "Error.NotAuthorizedCanObtain", QStringLiteral("Not authorized to perform operation")));
        return true;
    }
    calls.append(method + QStringLiteral(" asks for a password"));
    // The timer is bound to this object, so it dies with the fake. Message and connection are
    // captured by value because the handler has long returned when it fires.
    QTimer::singleShot(passwordDelayMs, this, [this, message, connection] {
        if (!passwordGiven) {
            connection.send(message.createErrorReply(prefix + "Error.NotAuthorizedDismissed", QStringLiteral("The authentication dialog was dismissed")));
            return;
        }
        if (!announceJob) {
            connection.send(answer(message));
            return;
        }
        announceJobFor(message, connection);
        // The operation takes effect only when this second timer fires, since answer() both
        // changes the map and records the call. Until then just the job has been seen.
        QTimer::singleShot(answerDelayMs, this, [this, message, connection] { connection.send(answer(message)); });
    });
    return true;
}

void FakeUDisks::announceJobFor(const QDBusMessage &message, const QDBusConnection &connection)
{
    // UDisks2 names its operations in lower case with a dash: Filesystem.Unmount is
    // "filesystem-unmount", Encrypted.Lock "encrypted-lock".
    const QString operation = (message.interface().mid(prefix.size()) + QLatin1Char('-') + message.member()).toLower();
    const QVariantMap job{{QStringLiteral("Operation"), operation},
                          {QStringLiteral("Objects"), QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(message.path())})}};
    QDBusMessage added = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UDisks2"),
                                                    QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                    QStringLiteral("InterfacesAdded"));
    // Numbers the jobs from 1, so each announcement has its own path: jobs/1, jobs/2.
    added << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks2/jobs/%1").arg(++m_jobs)))
          << QVariant::fromValue(Interfaces{{prefix + "Job", job}});
    calls.append(QStringLiteral("Job ") + operation);
    connection.send(added);
}

// Gives the first reason why the drive cannot be let go, or nothing when it can. A mounted
// cleartext device is skipped because its drive is "/"; with the encrypted stick it is sdb1 that
// answers, as "Encrypted device /dev/sdb1 is unlocked".
std::optional<QString> FakeUDisks::inUse() const
{
    for (const Block &block : blocks) {
        if (block.drive == drivePath && !block.mountPoints.isEmpty())
            return QStringLiteral("Device %1 is mounted").arg(block.device);
        if (block.drive == drivePath && block.encrypted && block.cleartext != QLatin1String("/"))
            return QStringLiteral("Encrypted device %1 is unlocked").arg(block.device);
    }
    return std::nullopt;
}

QDBusMessage FakeUDisks::answer(const QDBusMessage &message)
{
    const QString interface = message.interface();
    // The standard interfaces come first: they lack the prefix cut off below, and returning here
    // keeps property reads and listings out of the recorded calls.
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && message.member() == QLatin1String("Get"))
        return property(message);
    if (interface == QLatin1String("org.freedesktop.DBus.ObjectManager"))
        return managedObjects(message);
    const QString method = interface.mid(prefix.size()) + QLatin1Char('.') + message.member();
    calls.append(method + QLatin1Char(' ') + shortName(message.path()));
    // Checked after recording but before any change, so a scripted failure shows up in calls and
    // leaves the map untouched.
    if (const auto error = errors.constFind(method); error != errors.cend())
        return message.createErrorReply(error->name, error->message);
    const QString busy = prefix + QStringLiteral("Error.DeviceBusy");
    if (method == QLatin1String("Filesystem.Unmount")) {
        Block &block = blocks[message.path()];
        if (block.mountPoints.isEmpty())
            return message.createErrorReply(prefix + "Error.NotMounted", QStringLiteral("Device `%1' is not mounted").arg(block.device));
        // Takes off one mount point per call; a file system mounted twice needs two unmounts.
        block.mountPoints.removeFirst();
        // Written before the reply goes out, so whoever reads the table after the answer finds the
        // volume gone.
        writeMountTable();
        return message.createReply();
    }
    if (method == QLatin1String("Encrypted.Lock")) {
        Block &container = blocks[message.path()];
        if (container.cleartext == QLatin1String("/"))
            return message.createErrorReply(prefix + "Error.Failed", QStringLiteral("Device %1 is not unlocked").arg(container.device));
        const Block &cleartext = blocks[container.cleartext];
        if (!cleartext.mountPoints.isEmpty())
            return message.createErrorReply(prefix + "Error.Failed",
                                            QStringLiteral("Error locking %1 (%2): Failed to deactivate device: Device or resource busy")
                                                .arg(cleartext.device, container.device));
        // The cleartext device disappears with the lock, and the reference to it above is dead
        // from here on.
        blocks.remove(container.cleartext);
        container.cleartext = QStringLiteral("/");
        return message.createReply();
    }
    if (method == QLatin1String("Loop.Delete")) {
        // As the kernel does: an image still in use is detached once it is let go, and the
        // call succeeds at once whatever is still open on it.
        blocks[message.path()].backingFile.clear();
        return message.createReply();
    }
    if (method == QLatin1String("Drive.Eject")) {
        if (const auto why = inUse())
            return message.createErrorReply(busy, QStringLiteral("Cannot eject drive in use: ") + *why);
        return message.createReply();
    }
    if (method == QLatin1String("Drive.PowerOff")) {
        // This wording is for the drive itself. The refusal over a sibling drive reads differently
        // and is scripted by the tests through errors.
        if (const auto why = inUse())
            return message.createErrorReply(busy, QStringLiteral("The drive in use: ") + *why);
        return message.createReply();
    }
    return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
}

QDBusMessage FakeUDisks::property(const QDBusMessage &message)
{
    // The wanted interface is the first argument of Get; the message's own interface is just
    // Properties.
    const QString interface = message.arguments().value(0).toString().mid(prefix.size());
    const QString name = message.arguments().value(1).toString();
    const auto noSuch = [&] {
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                        QStringLiteral("No such interface “%1” or property").arg(interface));
    };
    // Stays invalid unless a branch below knows the property, and an invalid value becomes the
    // InvalidArgs error.
    QVariant value;
    if (message.path() == drivePath) {
        if (interface == QLatin1String("Drive") && name == QLatin1String("Ejectable"))
            value = ejectable;
        else if (interface == QLatin1String("Drive") && name == QLatin1String("CanPowerOff"))
            value = canPowerOff;
    } else if (const auto block = blocks.constFind(message.path()); block != blocks.cend()) {
        // BackingFile exists for the whole loop device only: loop0p1 also starts with "/dev/loop"
        // but has a table. After Loop.Delete the answer is a lone NUL.
        if (interface == QLatin1String("Block") && name == QLatin1String("Drive"))
            value = QVariant::fromValue(QDBusObjectPath(block->drive));
        else if (interface == QLatin1String("Filesystem") && name == QLatin1String("MountPoints"))
            value = QVariant::fromValue(block->mountPoints);
        else if (interface == QLatin1String("Loop") && name == QLatin1String("BackingFile") && block->device.startsWith("/dev/loop")
                 && block->table == QLatin1String("/"))
            value = QVariant(block->backingFile + '\0');
    }
    if (!value.isValid())
        return noSuch();
    return message.createReply(QVariant::fromValue(QDBusVariant(value)));
}

QDBusMessage FakeUDisks::managedObjects(const QDBusMessage &message)
{
    ManagedObjects objects;
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        Interfaces interfaces;
        interfaces[prefix + "Block"] = {{"Device", it->device.toUtf8()},
                                       {"Drive", QVariant::fromValue(QDBusObjectPath(it->drive))},
                                       {"CryptoBackingDevice", QVariant::fromValue(QDBusObjectPath(it->backing))}};
        // Optional interfaces appear only where they apply. For the encrypted image, loop0 has
        // Block alone, loop0p1 adds Partition and Encrypted, and dm_2d0 adds Filesystem while it
        // is mounted.
        if (it->table != QLatin1String("/"))
            interfaces[prefix + "Partition"] = {{"Table", QVariant::fromValue(QDBusObjectPath(it->table))}};
        if (it->encrypted)
            interfaces[prefix + "Encrypted"] = {{"CleartextDevice", QVariant::fromValue(QDBusObjectPath(it->cleartext))}};
        if (!it->mountPoints.isEmpty())
            interfaces[prefix + "Filesystem"] = {{"MountPoints", QVariant::fromValue(it->mountPoints)}};
        objects[QDBusObjectPath(it.key())] = interfaces;
    }
    return message.createReply(QVariant::fromValue(objects));
}
