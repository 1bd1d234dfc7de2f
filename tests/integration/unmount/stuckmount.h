// A mounted file system whose unmount hangs inside the kernel (stuckfs over a loop device), and
// its complete removal: teardown aborts the FUSE connection, which frees the hung umount2(),
// then ends the daemon and detaches the loop device.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class StuckMount {
public:
    static std::unique_ptr<StuckMount> start(QString *error);
    ~StuckMount();

    QString mountPoint() const { return m_mountPoint; }
    QString device() const { return m_device; }
    void abortConnection();

private:
    StuckMount() = default;
    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_device;
    QString m_connection; // its entry under /sys/fs/fuse/connections
    QProcess m_daemon;
};
