// The fake service's D-Bus side.
#include "fakenotifications.h"

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FakeNotifications::FakeNotifications(const QDBusConnection &connection)
    : bus(connection)
{
}

bool FakeNotifications::registerOnBus()
{
    // The object goes up before the name, so whoever sees the name appear can already call the
    // object. If the object fails to register, the name is not requested.
    return bus.registerObject(path, this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void FakeNotifications::unregisterFromBus()
{
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(path);
}

uint FakeNotifications::Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                               const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
{
    Q_UNUSED(appIcon);
    // The counter starts at 40, so the first id is 41. A call with a nonzero replacesId still gets
    // a new id.
    const uint id = ++nextId;
    received.append({id, appName, replacesId, summary, body, actions, hints, timeout});
    // Only a real D-Bus call has a message to answer later; a direct C++ call just gets its id
    // back.
    if (holding && calledFromDBus()) {
        // Qt now drops the return value below, and the caller waits until releaseReplies() answers
        // the stored message.
        setDelayedReply(true);
        heldCalls.append(message());
        heldIds.append(id);
    }
    return id;
}

void FakeNotifications::releaseReplies()
{
    holding = false;
    // Both lists grow together in Notify, so index i pairs a call with its own id.
    for (qsizetype i = 0; i < heldCalls.size(); ++i)
        bus.send(heldCalls.at(i).createReply(QVariant::fromValue(heldIds.at(i))));
    heldCalls.clear();
    heldIds.clear();
}

QStringList FakeNotifications::GetCapabilities()
{
    return capabilities;
}

void FakeNotifications::CloseNotification(uint id)
{
    emitClosed(id, 3);
}

QString FakeNotifications::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotifications::emitActionInvoked(uint id, const QString &key)
{
    // Built by hand because the class declares no Qt signals to export.
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus.send(signal);
}

void FakeNotifications::emitClosed(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    bus.send(signal);
}
