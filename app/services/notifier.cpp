// Notify is sent asynchronously and the returned id is matched with ActionInvoked and
// NotificationClosed later; the main thread never waits on the notification service.
#include "services/notifier.h"

#include "services/l10n.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

Notifier::Notifier(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , bus(connection)
{
    if (!bus.isConnected())
        return;
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    // Notification services since version 1.2 send a token for the click before ActionInvoked.
    bus.connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                SLOT(activationTokenReceived(uint, QString)));
}

void Notifier::post(const QString &body, const UserInfo &userInfo)
{
    if (!bus.isConnected())
        return;
    if (capabilitiesKnown) {
        send(body, userInfo);
        return;
    }
    // Whether the service reads markup decides how the body is written: ask once, then send.
    askCapabilities([this, body, userInfo](bool) {
        capabilitiesKnown = true;
        send(body, userInfo);
    });
}

void Notifier::askCapabilities(const std::function<void(bool answered)> &done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError()) {
            serverCapabilities = reply.value();
            capabilitiesKnown = true;
        }
        done(!reply.isError());
    });
}

void Notifier::send(const QString &body, const UserInfo &userInfo)
{
    // Labels, models and process names come from strangers' sticks: where the service reads
    // markup, "A & <B>" must be escaped to show as written.
    const QString text = serverCapabilities.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The "default" action makes a click on the notification itself report ActionInvoked.
    const QStringList actions{QStringLiteral("default"), L10n::tr(QStringLiteral("menu.open"))};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vornik")}};
    call << QStringLiteral("Vornik") << uint(0) << QString() << QStringLiteral("Vornik") << text << actions
         << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, userInfo](QDBusPendingCallWatcher *w) { remember(w, userInfo); });
}

void Notifier::remember(QDBusPendingCallWatcher *watcher, const UserInfo &userInfo)
{
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError())
        return; // no service, or it refused: nothing was shown
    shown.insert(reply.value(), userInfo);
}

void Notifier::requestPermissionIfNeeded()
{
    if (!bus.isConnected())
        return;
    askCapabilities([this](bool answered) {
        if (answered)
            emit capabilitiesChanged();
    });
}

void Notifier::actionInvoked(uint id, const QString &actionKey)
{
    Q_UNUSED(actionKey); // the only action offered is the default one
    const auto it = shown.constFind(id);
    if (it == shown.cend())
        return; // another application's notification, or one already handled
    const UserInfo userInfo = *it;
    shown.erase(it);
    clickToken = tokens.take(id);
    if (onOpen)
        onOpen(userInfo);
    clickToken.clear();
}

void Notifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    shown.remove(id);
    tokens.remove(id);
}

void Notifier::activationTokenReceived(uint id, const QString &token)
{
    if (shown.contains(id))
        tokens.insert(id, token);
}
