// A mounted file system whose statfs never answers (the hungfs helper), and its complete
// removal: a process blocked in a request to it cannot even be killed until the connection is
// aborted, so teardown aborts it, detaches the mount and ends the daemon.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class HungMount {
public:
    // subtype "sshfs" makes it list as a network share (fuse.sshfs).
    static std::unique_ptr<HungMount> start(const QString &subtype, QString *error);
    ~HungMount();

    QString mountPoint() const { return m_mountPoint; }
    void abortConnection();

private:
    HungMount() = default;
    QTemporaryDir m_dir;
    QString m_mountPoint;
    QProcess m_daemon;
    quint32 m_connection = 0; // the mount's anonymous minor number names its fusectl entry
};
