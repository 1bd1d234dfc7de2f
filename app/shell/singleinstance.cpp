/*
 * Lets one process per session bus hold the application's name and passes later launches on to it.
 * A launch calls claim() first; when that returns false, forward() sends Show or Toggle to the
 * owner, whose scriptable slots turn the D-Bus call into a Qt signal.
 */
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
    // The object goes up before the name is requested, so a caller that finds the name also finds
    // something to answer it.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return true;
    // No queueing and no replacement: a second instance must learn at once that it is second.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    // The name went to another process, or the request failed, so the object is withdrawn.
    bus.unregisterObject(objectPath);
    return false;
}

bool SingleInstance::forward(bool toggle, const QString &activationToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName,
                                               toggle ? QStringLiteral("Toggle") : QStringLiteral("Show"));
    QVariantMap platformData;
    if (!activationToken.isEmpty())
        platformData.insert(tokenKey, activationToken);
    call << platformData;
    // Blocks for at most 5 seconds; an error reply or a timeout counts as no answer.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Show()
{
    emit showRequested({});
}

void SingleInstance::Toggle()
{
    emit toggleRequested({});
}

void SingleInstance::Show(const QVariantMap &platformData)
{
    emit showRequested(platformData.value(tokenKey).toString());
}

void SingleInstance::Toggle(const QVariantMap &platformData)
{
    emit toggleRequested(platformData.value(tokenKey).toString());
}
