// Mounts and unmounts, as the kernel reports them: /proc/self/mountinfo turns "exceptional"
// (POLLPRI) whenever the mount table changes. Reading it never touches a file system, so the
// watch lives on the main thread's event loop. Bursts (a disk with several partitions) come out
// as one change.
#pragma once

#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

class MountWatcher : public QObject {
    Q_OBJECT

public:
    explicit MountWatcher(const QString &mountInfo = QStringLiteral("/proc/self/mountinfo"), QObject *parent = nullptr);

    bool isWatching() const { return m_notifier != nullptr; }
    static constexpr int coalesceMs = 150;

signals:
    void changed();

private:
    void drain();

    QFile m_file;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_coalesce;
};
