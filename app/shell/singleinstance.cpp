#include "singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

bool SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return true;
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return true;
    // No queueing and no replacement: a second instance must learn at once that it is second.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus.unregisterObject(objectPath);
    return false;
}

bool SingleInstance::forward(bool toggle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName,
                                                     toggle ? QStringLiteral("Toggle") : QStringLiteral("Show"));
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Show()
{
    emit showRequested();
}

void SingleInstance::Toggle()
{
    emit toggleRequested();
}
