#include "udisksdisks.h"

#include "udiskserrors.h"
#include "udisksnames.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <qcoro/qcorodbuspendingcall.h>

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

} // namespace

ServiceAnswer UDisksDisks::answerOf(const QDBusMessage &reply)
{
    if (!isError(reply))
        return UnmountOutcome::ok();
    if (UDisksErrors::isNoAnswer(reply.errorName()))
        return ServiceAnswers::NoAnswer{};
    return Dissent::outcome(UDisksErrors::dissenterFor(reply.errorName(), reply.errorMessage()));
}

QCoro::Task<QDBusMessage> UDisksDisks::send(QDBusMessage message)
{
    co_return co_await m_bus.asyncCall(message, callTimeoutMs);
}

QCoro::Task<QDBusMessage> UDisksDisks::property(QString path, QString interface, QString name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(UDisksNames::service), path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << interface << name;
    co_return co_await send(message);
}

QCoro::Task<QDBusMessage> UDisksDisks::request(QString path, QString interface, QString method, QVariantMap options)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(UDisksNames::service), path, interface, method);
    message << options;
    co_return co_await send(message);
}

QCoro::Task<ServiceAnswer> UDisksDisks::unmount(Volume volume, bool force)
{
    if (!m_bus.isConnected() || !volume.bsdName || volume.isNetwork)
        co_return ServiceAnswers::Unhandled{};
    const QString path = UDisksNames::blockObjectPath(*volume.bsdName);
    const QDBusMessage points = co_await property(path, QLatin1String(UDisksNames::filesystemInterface),
                                                  QStringLiteral("MountPoints"));
    if (isError(points))
        co_return unhandledOrSilent(points);
    // UDisks2 knows the device but not this mount (a bind mount, a second namespace): the
    // kernel unmounts exactly this path.
    if (!listsMountPoint(propertyValue(points), QFile::encodeName(volume.mountPath)))
        co_return ServiceAnswers::Unhandled{};
    QVariantMap options;
    if (force)
        options.insert(QStringLiteral("force"), true);
    co_return answerOf(co_await request(path, QLatin1String(UDisksNames::filesystemInterface), QStringLiteral("Unmount"), options));
}

QCoro::Task<ServiceAnswer> UDisksDisks::eject(QString disk)
{
    if (!m_bus.isConnected() || disk.isEmpty())
        co_return ServiceAnswers::Unhandled{};
    const QString path = UDisksNames::blockObjectPath(disk);
    const QDBusMessage drive = co_await property(path, QLatin1String(UDisksNames::blockInterface), QStringLiteral("Drive"));
    if (isError(drive))
        co_return unhandledOrSilent(drive);
    const QDBusMessage loop = co_await property(path, QLatin1String(UDisksNames::loopInterface), QStringLiteral("BackingFile"));
    if (!isError(loop))
        co_return answerOf(co_await request(path, QLatin1String(UDisksNames::loopInterface), QStringLiteral("Delete"), {}));
    if (UDisksErrors::isNoAnswer(loop.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    const QString drivePath = propertyValue(drive).value<QDBusObjectPath>().path();
    // A block device without a drive (device-mapper, md): the kernel decides.
    if (!UDisksNames::isDrivePath(drivePath))
        co_return ServiceAnswers::Unhandled{};
    co_return co_await ejectDrive(drivePath);
}

// "Safely remove" on Linux: eject the medium when the drive can, then cut its power when it can.
QCoro::Task<ServiceAnswer> UDisksDisks::ejectDrive(QString drivePath)
{
    const QString drive = QLatin1String(UDisksNames::driveInterface);
    const QDBusMessage ejectable = co_await property(drivePath, drive, QStringLiteral("Ejectable"));
    if (UDisksErrors::isNoAnswer(ejectable.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    if (!isError(ejectable) && propertyValue(ejectable).toBool()) {
        const ServiceAnswer answer = answerOf(co_await request(drivePath, drive, QStringLiteral("Eject"), {}));
        if (answer != ServiceAnswer{UnmountOutcome::ok()})
            co_return answer;
    }
    const QDBusMessage canPowerOff = co_await property(drivePath, drive, QStringLiteral("CanPowerOff"));
    if (UDisksErrors::isNoAnswer(canPowerOff.errorName()))
        co_return ServiceAnswers::NoAnswer{};
    if (!isError(canPowerOff) && propertyValue(canPowerOff).toBool())
        co_return answerOf(co_await request(drivePath, drive, QStringLiteral("PowerOff"), {}));
    co_return UnmountOutcome::ok();
}
