/*
 * Turns the kernel's mount table events into one changed() per burst, by draining the file at each
 * event and restarting a single-shot timer.
 */
#include "mountwatcher.h"

#include <unistd.h>

MountWatcher::MountWatcher(const QString &mountInfo, QObject *parent)
    : QObject(parent)
    , m_file(mountInfo)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(coalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &MountWatcher::changed);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qWarning("vornik: cannot watch %s: %s", qPrintable(mountInfo), qPrintable(m_file.errorString()));
        return;
    }
    drain();
    // The kernel flags a table change as an exceptional condition; plain readability would not
    // tell a change.
    m_notifier = std::make_unique<QSocketNotifier>(m_file.handle(), QSocketNotifier::Exception);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        drain();
        // Restarting a running timer pushes its deadline back, so changed() waits for coalesceMs
        // without events.
        m_coalesce.start();
    });
}

void MountWatcher::drain()
{
    // The kernel clears the event once the table has been read from the start to the end.
    char buffer[16384];
    if (::lseek(m_file.handle(), 0, SEEK_SET) < 0)
        return;
    while (::read(m_file.handle(), buffer, sizeof buffer) > 0) {
    }
}
