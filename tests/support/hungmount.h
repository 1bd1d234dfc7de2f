// A mounted share whose server dies on cue (the hungfs helper): it answers until die(), then
// every request hangs. Teardown removes it completely: a process blocked in a request to it
// cannot even be killed until the connection is aborted, so it aborts the connection, detaches
// the mount and ends the daemon.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class HungMount {
public:
    enum class State { alive, dead };
    // subtype "sshfs" makes it list as a network share (fuse.sshfs). The share holds
    // "file.txt" and "folder".
    static std::unique_ptr<HungMount> start(const QString &subtype, QString *error, State state = State::dead);
    ~HungMount();

    QString mountPoint() const { return m_mountPoint; }
    // From now on every request hangs.
    void die();
    void abortConnection();

private:
    HungMount() = default;
    QTemporaryDir m_dir;
    QString m_mountPoint;
    QProcess m_daemon;
    quint32 m_connection = 0; // the mount's anonymous minor number names its fusectl entry
};
