/*
 * Keeps a JobReceiver on a thread of its own, from the queued subscribe to the blocking
 * unsubscribe.
 */
#include "ejectwatcher.h"

#include "jobreceiver.h"

EjectWatcher::EjectWatcher(Handler handler, QDBusConnection bus)
{
    m_thread.setObjectName(QStringLiteral("vornik.watch"));
    m_receiver = new JobReceiver(std::move(bus), std::move(handler));
    m_receiver->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_receiver, &JobReceiver::subscribe, Qt::QueuedConnection);
}

EjectWatcher::~EjectWatcher()
{
    // Must precede quit(): with the event loop gone, this blocking call would never return.
    QMetaObject::invokeMethod(m_receiver, &JobReceiver::unsubscribe, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_receiver;
}

bool EjectWatcher::isWatching() const
{
    return m_receiver->isSubscribed();
}
