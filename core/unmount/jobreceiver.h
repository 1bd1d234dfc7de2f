// The eject watcher's listener, living on its "vornik.watch" thread: subscribes to UDisks2's
// InterfacesAdded there (so the main thread never waits on the bus) and turns every watched
// job into kernel device names for the handler.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <atomic>
#include <functional>

class JobReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &bsdName)>;

    JobReceiver(QDBusConnection bus, Handler handler) : m_bus(std::move(bus)), m_handler(std::move(handler)) {}

    bool isSubscribed() const { return m_subscribed.load(); }

public slots:
    void subscribe();
    void unsubscribe();
    void interfacesAdded(const QDBusMessage &message);

private:
    std::optional<QString> deviceNameOf(const QString &objectPath);

    QDBusConnection m_bus;
    Handler m_handler;
    std::atomic<bool> m_subscribed{false};
};
