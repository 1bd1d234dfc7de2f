// Desktop notifications through org.freedesktop.Notifications on the session bus. Each
// notification carries a small string map; a click hands that map back through onOpen.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>

class QDBusPendingCallWatcher;

class Notifier : public QObject {
    Q_OBJECT

public:
    using UserInfo = QMap<QString, QString>;

    // Without a connected bus every call does nothing.
    explicit Notifier(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Called on the main thread, once per clicked notification, with the map given to post().
    std::function<void(const UserInfo &)> onOpen;
    // During onOpen: the XDG activation token the service sent with the click (empty when it
    // sent none), which lets the window opened for it come to the front on Wayland.
    QString activationToken() const { return clickToken; }

    // Shows a new notification titled "Vornik" with the given (already localised) body. Never
    // waits for the notification service; without one nothing is shown.
    void post(const QString &body, const UserInfo &userInfo = {});

    // Nothing needs the user's permission here; this only asks the service what it can do.
    void requestPermissionIfNeeded();
    QStringList capabilities() const { return serverCapabilities; }

    // Notifications shown and not yet clicked or closed.
    qsizetype pendingCount() const { return shown.size(); }

signals:
    void capabilitiesChanged();

private slots:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);
    void activationTokenReceived(uint id, const QString &token);

private:
    void askCapabilities(const std::function<void(bool answered)> &done);
    void send(const QString &body, const UserInfo &userInfo);
    void remember(QDBusPendingCallWatcher *watcher, const UserInfo &userInfo);

    QDBusConnection bus;
    QHash<uint, UserInfo> shown;
    QHash<uint, QString> tokens; // sent just before the click they belong to
    QString clickToken;
    QStringList serverCapabilities;
    bool capabilitiesKnown = false;
};
