#include "udisksdisks.h"

#include "ejectjobs.h"
#include "udiskserrors.h"
#include "udisksnames.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <functional>
#include <memory>
#include <qcoro/qcorodbuspendingcall.h>
#include <utility>

namespace {

// Longer than any deadline: the request's own timer decides when waiting is over, and a
// UDisks2 answer after that is simply dropped.
constexpr int callTimeoutMs = 24 * 60 * 60 * 1000;

bool isError(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// A failed lookup: the service, the object or the interface is not there.
ServiceAnswer unhandledOrSilent(const QDBusMessage &reply)
{
    if (UDisksErrors::isNoAnswer(reply.errorName()))
        return ServiceAnswers::NoAnswer{};
    return ServiceAnswers::Unhandled{};
}

QVariant propertyValue(const QDBusMessage &reply)
{
    if (reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QByteArray> byteArrays(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QList<QByteArray>>(value.value<QDBusArgument>());
    return value.value<QList<QByteArray>>();
}

bool listsMountPoint(const QVariant &mountPoints, const QByteArray &mountPath)
{
    for (QByteArray point : byteArrays(mountPoints)) {
        // UDisks2 sends each mount point with its terminating NUL.
        while (point.endsWith('\0'))
            point.chop(1);
        if (point == mountPath)
            return true;
    }
    return false;
}

// Whether a block object is `owner` (a drive's or a whole disk's object) or lies on it: a
// drive's block devices name it as their Drive, a partition names its whole disk as its Table.
bool belongsTo(const QString &path, const QMap<QString, QVariantMap> &interfaces, const QString &owner)
{
    const auto pathIn = [&](const char *interface, const char *property) {
        return interfaces.value(QLatin1String(interface)).value(QLatin1String(property)).value<QDBusObjectPath>().path();
    };
    return path == owner || pathIn(UDisksNames::blockInterface, "Drive") == owner
        || pathIn(UDisksNames::partitionInterface, "Table") == owner;
}

} // namespace

namespace UDisksJobs {

// Tells once when UDisks2 announces a Job working on one object: polkit has let the request
// through and the daemon is at work, so the person at the password dialog is done.
class Sighting : public QObject {
    Q_OBJECT
public:
    Sighting(QDBusConnection bus, QString object, std::function<void()> seen)
        : m_bus(std::move(bus)), m_object(std::move(object)), m_seen(std::move(seen))
    {
        // Subscribed before the request goes out on the same connection, which the bus handles
        // in order: the job cannot be announced before the match rule is in place.
        m_connected = m_bus.connect(QLatin1String(UDisksNames::service), QLatin1String(UDisksNames::managerPath),
                                    objectManager(), QStringLiteral("InterfacesAdded"), this,
                                    SLOT(interfacesAdded(QDBusMessage)));
    }
    ~Sighting() override
    {
        if (m_connected)
            m_bus.disconnect(QLatin1String(UDisksNames::service), QLatin1String(UDisksNames::managerPath), objectManager(),
                             QStringLiteral("InterfacesAdded"), this, SLOT(interfacesAdded(QDBusMessage)));
    }

public slots:
    void interfacesAdded(const QDBusMessage &message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (!m_seen || arguments.size() < 2 || arguments[1].userType() != qMetaTypeId<QDBusArgument>())
            return;
        const auto interfaces = qdbus_cast<EjectJobs::Interfaces>(arguments[1].value<QDBusArgument>());
        if (EjectJobs::jobObjects(interfaces).contains(m_object))
            std::exchange(m_seen, nullptr)();
    }

private:
    static QString objectManager() { return QStringLiteral("org.freedesktop.DBus.ObjectManager"); }

    QDBusConnection m_bus;
    QString m_object;
    std::function<void()> m_seen;
    bool m_connected = false;
};

} // namespace UDisksJobs

ServiceAnswer UDisksDisks::answerOf(const QDBusMessage &reply)
{
    if (!isError(reply))
        return UnmountOutcome::ok();
    if (UDisksErrors::isNoAnswer(reply.errorName()))
        return ServiceAnswers::NoAnswer{};
    return Dissent::outcome(UDisksErrors::dissenterFor(reply.errorName(), reply.errorMessage()));
}

// Every awaited call is first held in a named local: GCC 12 destroys temporaries of a co_await
// expression twice.
QCoro::Task<QDBusMessage> UDisksDisks::send(QDBusMessage message)
{
    QDBusPendingCall pending = m_bus.asyncCall(message, callTimeoutMs);
    co_return co_await pending;
}

QCoro::Task<QDBusMessage> UDisksDisks::property(QString path, const char *interface, const char *name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(UDisksNames::service), path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << QString::fromLatin1(interface) << QString::fromLatin1(name);
    QCoro::Task<QDBusMessage> reply = send(message);
    co_return co_await std::move(reply);
}

QDBusMessage UDisksDisks::requestMessage(const QString &path, const char *interface, const char *method, bool force,
                                         bool mayAskUser)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(UDisksNames::service), path,
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    QVariantMap options;
    if (force)
        options.insert(QStringLiteral("force"), true);
    if (!mayAskUser)
        options.insert(QStringLiteral("auth.no_user_interaction"), true);
    message << options;
    message.setInteractiveAuthorizationAllowed(mayAskUser);
    return message;
}

QDBusMessage UDisksDisks::lockRequest(const QString &bsdName)
{
    return requestMessage(UDisksNames::blockObjectPath(bsdName), UDisksNames::encryptedInterface, "Lock", false, true);
}

QCoro::Task<QDBusMessage> UDisksDisks::request(QString path, const char *interface, const char *method, DeadlineHold hold,
                                               bool force)
{
    QCoro::Task<QDBusMessage> quiet = send(requestMessage(path, interface, method, force, false));
    const QDBusMessage reply = co_await std::move(quiet);
    if (!UDisksErrors::canObtainAuthorization(reply.errorName()))
        co_return reply;
    // Held only while a person is asked: once the operation's Job appears the disk is at work,
    // and a disk that hangs there must still end in the deadline. Some operations announce no
    // job (Loop.Delete in older daemons); those stay held until their answer, as before.
    hold.begin();
    auto held = std::make_shared<bool>(true);
    const auto resume = [hold, held] {
        if (std::exchange(*held, false))
            hold.end();
    };
    const UDisksJobs::Sighting sighting(m_bus, path, resume);
    QCoro::Task<QDBusMessage> asking = send(requestMessage(path, interface, method, force, true));
    const QDBusMessage answer = co_await std::move(asking);
    resume();
    co_return answer;
}

QCoro::Task<ServiceAnswer> UDisksDisks::unmount(Volume volume, bool force, DeadlineHold hold)
{
    if (!m_bus.isConnected() || !volume.bsdName || volume.isNetwork)
        co_return ServiceAnswers::Unhandled{};
    const QString path = UDisksNames::blockObjectPath(*volume.bsdName);
    QCoro::Task<QDBusMessage> lookup = property(path, UDisksNames::filesystemInterface, "MountPoints");
    const QDBusMessage points = co_await std::move(lookup);
    if (isError(points))
        co_return unhandledOrSilent(points);
    // UDisks2 knows the device but not this mount (a bind mount, a second namespace): the
    // kernel unmounts exactly this path.
    if (!listsMountPoint(propertyValue(points), volume.systemPath()))
        co_return ServiceAnswers::Unhandled{};
    QCoro::Task<QDBusMessage> unmounted = request(path, UDisksNames::filesystemInterface, "Unmount", hold, force);
    co_return answerOf(co_await std::move(unmounted));
}

QCoro::Task<ServiceAnswer> UDisksDisks::eject(QString disk, DeadlineHold hold)
{
    if (!m_bus.isConnected() || disk.isEmpty())
        co_return ServiceAnswers::Unhandled{};
    const QString path = UDisksNames::blockObjectPath(disk);
    QCoro::Task<QDBusMessage> driveLookup = property(path, UDisksNames::blockInterface, "Drive");
    const QDBusMessage drive = co_await std::move(driveLookup);
    if (isError(drive))
        co_return unhandledOrSilent(drive);
    QCoro::Task<QDBusMessage> loopLookup = property(path, UDisksNames::loopInterface, "BackingFile");
    const QDBusMessage loop = co_await std::move(loopLookup);
    if (!isError(loop)) {
        // A loop device with nothing attached has no disk left to eject.
        if (propertyValue(loop).toByteArray().replace('\0', QByteArray()).isEmpty())
            co_return UnmountOutcome::notMounted();
        // The kernel answers the detach of an image whose LUKS container is still open with a
        // deferred detach that only happens once the container closes: locked first, as a drive's.
        QCoro::Task<std::optional<ServiceAnswer>> locking = lockContainers(path, hold);
        if (const std::optional<ServiceAnswer> refused = co_await std::move(locking))
            co_return *refused;
        QCoro::Task<QDBusMessage> deleted = request(path, UDisksNames::loopInterface, "Delete", hold);
        co_return answerOf(co_await std::move(deleted));
    }
    if (UDisksErrors::isNoAnswer(loop.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    const QString drivePath = propertyValue(drive).value<QDBusObjectPath>().path();
    // A block device without a drive (device-mapper, md): the kernel decides.
    if (!UDisksNames::isDrivePath(drivePath))
        co_return ServiceAnswers::Unhandled{};
    QCoro::Task<std::optional<ServiceAnswer>> locking = lockContainers(drivePath, hold);
    if (const std::optional<ServiceAnswer> refused = co_await std::move(locking))
        co_return *refused;
    QCoro::Task<ServiceAnswer> ejected = ejectDrive(drivePath, hold);
    co_return co_await std::move(ejected);
}

QCoro::Task<ServiceAnswer> UDisksDisks::lock(QString container, DeadlineHold hold)
{
    if (!m_bus.isConnected() || container.isEmpty())
        co_return ServiceAnswers::Unhandled{};
    QCoro::Task<QDBusMessage> locked = request(UDisksNames::blockObjectPath(container), UDisksNames::encryptedInterface, "Lock", hold);
    co_return answerOf(co_await std::move(locked));
}

QCoro::Task<std::optional<ServiceAnswer>> UDisksDisks::lockContainers(QString owner, DeadlineHold hold)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(UDisksNames::service),
                                                          QLatin1String(UDisksNames::managerPath),
                                                          QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                          QStringLiteral("GetManagedObjects"));
    QCoro::Task<QDBusMessage> listing = send(message);
    const QDBusMessage objects = co_await std::move(listing);
    if (isError(objects)) {
        if (UDisksErrors::isNoAnswer(objects.errorName()))
            co_return ServiceAnswers::NoAnswer{};
        co_return std::nullopt; // then the eject or detach itself says what is still open
    }
    for (const QString &container : unlockedContainers(objects, owner)) {
        QCoro::Task<QDBusMessage> locked = request(container, UDisksNames::encryptedInterface, "Lock", hold);
        const ServiceAnswer answer = answerOf(co_await std::move(locked));
        if (answer != ServiceAnswer{UnmountOutcome::ok()})
            co_return answer;
    }
    co_return std::nullopt;
}

QStringList UDisksDisks::unlockedContainers(const QDBusMessage &managedObjects, const QString &owner)
{
    QStringList containers;
    if (managedObjects.arguments().isEmpty())
        return containers;
    const QDBusArgument argument = managedObjects.arguments().constFirst().value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::MapType)
        return containers;
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        argument.beginMapEntry();
        argument >> path >> interfaces;
        argument.endMapEntry();
        const auto encrypted = interfaces.constFind(QLatin1String(UDisksNames::encryptedInterface));
        if (encrypted == interfaces.cend() || !belongsTo(path.path(), interfaces, owner))
            continue;
        const QString cleartext = encrypted->value(QStringLiteral("CleartextDevice")).value<QDBusObjectPath>().path();
        if (!cleartext.isEmpty() && cleartext != QLatin1String("/"))
            containers.append(path.path());
    }
    argument.endMap();
    return containers;
}

// "Safely remove" on Linux: eject the medium when the drive can, then cut its power when it can.
QCoro::Task<ServiceAnswer> UDisksDisks::ejectDrive(QString drivePath, DeadlineHold hold)
{
    QCoro::Task<QDBusMessage> ejectableLookup = property(drivePath, UDisksNames::driveInterface, "Ejectable");
    const QDBusMessage ejectable = co_await std::move(ejectableLookup);
    if (UDisksErrors::isNoAnswer(ejectable.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    bool mediumOut = false;
    if (!isError(ejectable) && propertyValue(ejectable).toBool()) {
        QCoro::Task<QDBusMessage> ejected = request(drivePath, UDisksNames::driveInterface, "Eject", hold);
        const ServiceAnswer answer = answerOf(co_await std::move(ejected));
        if (answer != ServiceAnswer{UnmountOutcome::ok()})
            co_return answer;
        mediumOut = true;
    }
    QCoro::Task<QDBusMessage> powerLookup = property(drivePath, UDisksNames::driveInterface, "CanPowerOff");
    const QDBusMessage canPowerOff = co_await std::move(powerLookup);
    if (UDisksErrors::isNoAnswer(canPowerOff.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    if (!isError(canPowerOff) && propertyValue(canPowerOff).toBool()) {
        QCoro::Task<QDBusMessage> poweredOff = request(drivePath, UDisksNames::driveInterface, "PowerOff", hold);
        const QDBusMessage reply = co_await std::move(poweredOff);
        // A card reader's other slot still in use keeps the reader powered; this slot's medium
        // is out all the same.
        if (mediumOut && isError(reply) && UDisksErrors::isSiblingInUse(reply.errorName(), reply.errorMessage()))
            co_return UnmountOutcome::ok();
        co_return answerOf(reply);
    }
    co_return UnmountOutcome::ok();
}

#include "udisksdisks.moc"
