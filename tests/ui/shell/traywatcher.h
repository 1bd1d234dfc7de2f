// The desktop's side of the tray, on a private session bus: a StatusNotifierWatcher with a host
// registered, as a panel provides it. It lives on its own thread with its own connection, since
// the application registers with a blocking call.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QMutex>
#include <QStringList>
#include <QThread>

class TrayWatcher : public QObject {
    Q_OBJECT

public:
    TrayWatcher();
    ~TrayWatcher() override;

    bool start(const QString &busAddress);
    QStringList items() const;

signals:
    void itemRegistered(const QString &service);

public:
    // Called by the adaptor on the watcher's thread.
    void add(const QString &service);

private:
    QThread m_thread;
    QObject *m_host = nullptr; // carries the adaptor; lives on m_thread
    mutable QMutex m_lock;
    QStringList m_items;
};

class TrayWatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    TrayWatcherAdaptor(QObject *host, TrayWatcher *watcher);
    QStringList registeredItems() const;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &service);

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    TrayWatcher *m_watcher;
};
