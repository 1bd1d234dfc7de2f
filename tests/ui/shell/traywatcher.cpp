/*
 * Collects the names of status items registered over D-Bus for a test to read from its own thread.
 * Each registration reaches the adaptor on m_thread, which completes the name and passes it to
 * add(); m_lock guards the list both there and in items().
 */
#include "traywatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

TrayWatcher::TrayWatcher()
{
    m_thread.start();
}

TrayWatcher::~TrayWatcher()
{
    QDBusConnection bus(QStringLiteral("trayhost"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    // Deleted on the thread it lives on, so queued before quit(); null if start() never connected.
    if (m_host)
        QMetaObject::invokeMethod(m_host, &QObject::deleteLater);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("trayhost"));
}

bool TrayWatcher::start(const QString &busAddress)
{
    auto bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("trayhost"));
    if (!bus.isConnected())
        return false;
    m_host = new QObject;
    // Made before the move, since moveToThread() takes m_host's children along.
    new TrayWatcherAdaptor(m_host, this);
    m_host->moveToThread(&m_thread);
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_host)
           && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QStringList TrayWatcher::items() const
{
    QMutexLocker lock(&m_lock);
    return m_items;
}

void TrayWatcher::add(const QString &service)
{
    {
        QMutexLocker lock(&m_lock);
        m_items << service;
    }
    // Emitted with m_lock released: it isn't recursive, so a directly connected slot calling
    // items() would deadlock.
    emit itemRegistered(service);
}

TrayWatcherAdaptor::TrayWatcherAdaptor(QObject *host, TrayWatcher *watcher)
    : QDBusAbstractAdaptor(host)
    , m_watcher(watcher)
{
}

QStringList TrayWatcherAdaptor::registeredItems() const
{
    return m_watcher->items();
}

// From caller ":1.7", "/Item" becomes ":1.7/Item"; "org.example.Item" stays as it is.
void TrayWatcherAdaptor::RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
{
    // An item names either its bus name or just its object path (then the caller's name counts).
    const QString name = service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
    m_watcher->add(name);
    emit StatusNotifierItemRegistered(name);
}

void TrayWatcherAdaptor::RegisterStatusNotifierHost(const QString &)
{
    emit StatusNotifierHostRegistered();
}
