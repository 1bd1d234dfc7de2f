// A small notification service for tests: registered as org.freedesktop.Notifications on its
// own bus connection, it records every Notify call and emits the signals a desktop would.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

struct ReceivedNotification {
    uint id;
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotifications(const QDBusConnection &connection);
    bool registerOnBus();
    void unregisterFromBus();

    // While holding, Notify calls are answered only by releaseReplies().
    void holdReplies() { holding = true; }
    void releaseReplies();

    void emitActionInvoked(uint id, const QString &key);
    void emitClosed(uint id, uint reason);

    QList<ReceivedNotification> received;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QDBusConnection bus;
    uint nextId = 40;
    bool holding = false;
    QList<QDBusMessage> heldCalls;
    QList<uint> heldIds;
};
