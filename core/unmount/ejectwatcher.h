// Notices when any program asks UDisks2 to unmount a file system, eject or power off a drive,
// and reports the kernel device name to a handler on its own thread "vornik.watch". It only
// watches: it never delays or refuses a request. Without a system bus or UDisks2 it is inert.
#pragma once

#include <QDBusConnection>
#include <QThread>
#include <functional>

class JobReceiver;

class EjectWatcher {
public:
    // Called on "vornik.watch" once per object of each watched request: "sdb1", "dm-0", "sdb".
    // It must return quickly (hop to the main thread for real work).
    using Handler = std::function<void(const QString &bsdName)>;

    explicit EjectWatcher(Handler handler, QDBusConnection bus = QDBusConnection::systemBus());
    ~EjectWatcher();
    EjectWatcher(const EjectWatcher &) = delete;
    EjectWatcher &operator=(const EjectWatcher &) = delete;

    // True once announcements are being received (subscribing happens on the watcher's thread).
    bool isWatching() const;

private:
    QThread m_thread;
    JobReceiver *m_receiver = nullptr; // lives on m_thread
};
