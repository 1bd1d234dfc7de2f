#include "jobreceiver.h"

#include "ejectjobs.h"
#include "udisksnames.h"

#include <QDBusArgument>

namespace {

const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

} // namespace

void JobReceiver::subscribe()
{
    if (!m_bus.isConnected())
        return;
    const bool connected = m_bus.connect(QLatin1String(UDisksNames::service), QLatin1String(UDisksNames::managerPath),
                                         objectManager, QStringLiteral("InterfacesAdded"), this,
                                         SLOT(interfacesAdded(QDBusMessage)));
    if (!connected)
        return;
    // The bus handles one connection's messages in order: once this round trip returns, the
    // match rule is in place and no announcement after this point can be missed.
    m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    m_subscribed.store(true);
}

void JobReceiver::unsubscribe()
{
    if (!m_subscribed.exchange(false))
        return;
    m_bus.disconnect(QLatin1String(UDisksNames::service), QLatin1String(UDisksNames::managerPath), objectManager,
                     QStringLiteral("InterfacesAdded"), this, SLOT(interfacesAdded(QDBusMessage)));
}

void JobReceiver::interfacesAdded(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[1].userType() != qMetaTypeId<QDBusArgument>())
        return;
    const auto interfaces = qdbus_cast<EjectJobs::Interfaces>(arguments[1].value<QDBusArgument>());
    for (const QString &path : EjectJobs::reportedObjects(interfaces)) {
        if (const auto name = deviceNameOf(path))
            m_handler(*name);
    }
}

std::optional<QString> JobReceiver::deviceNameOf(const QString &objectPath)
{
    if (const auto name = UDisksNames::deviceNameOf(objectPath))
        return name;
    if (!UDisksNames::isDrivePath(objectPath))
        return std::nullopt;
    // A drive is named by its whole disk; only UDisks2 knows which block object that is. This
    // thread may wait for it: nothing else runs here and the request itself is not delayed.
    const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(
        QLatin1String(UDisksNames::service), QLatin1String(UDisksNames::managerPath), objectManager,
        QStringLiteral("GetManagedObjects")), QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const auto objects = qdbus_cast<EjectJobs::ManagedObjects>(reply.arguments().constFirst().value<QDBusArgument>());
    return EjectJobs::wholeDiskOf(objectPath, objects);
}
