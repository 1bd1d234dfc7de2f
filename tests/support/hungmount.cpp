/*
 * Runs the hungfs helper as a child process and looks after its mount. start() waits for the mount
 * to show up in mountinfo and takes the connection number from there; die() makes the helper stop
 * answering; abortConnection() uses the number to release requests that are stuck. The destructor
 * relies on that release before it unmounts and kills.
 */
#include "hungmount.h"

#include "loopdisk.h"

#include "volumes/mountinfo.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>

namespace {

std::optional<MountEntry> findMount(const QString &mountPoint)
{
    for (const MountEntry &entry : MountInfo::read(QStringLiteral("/proc/self/mountinfo"))) {
        if (entry.mountPoint == mountPoint)
            return entry;
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<HungMount> HungMount::start(const QString &subtype, QString *error, State state)
{
    std::unique_ptr<HungMount> mount(new HungMount);
    mount->m_mountPoint = mount->m_dir.filePath(QStringLiteral("remote share"));
    QDir().mkpath(mount->m_mountPoint);
    mount->m_daemon.setProgram(QStringLiteral(VORNIK_HUNGFS));
    // With -f the helper stays in the foreground, so m_daemon's process id is that of the server
    // itself, the one die() has to signal.
    mount->m_daemon.setArguments({QStringLiteral("-f"), QStringLiteral("-o"),
                                  QStringLiteral("subtype=%1,fsname=hung@test:/,entry_timeout=0,attr_timeout=0,"
                                                 "negative_timeout=0")
                                      .arg(subtype),
                                  mount->m_mountPoint});
    mount->m_daemon.start();
    if (!mount->m_daemon.waitForStarted()) {
        *error = QStringLiteral("cannot start hungfs: ") + mount->m_daemon.errorString();
        return nullptr;
    }
    // A started process has not mounted anything yet, so the mount table is polled, for about 5 s
    // at most (100 times 50 ms).
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (const auto entry = findMount(mount->m_mountPoint)) {
            // Noted before die(), so that a share handed out dead can still be aborted.
            mount->m_connection = entry->minor;
            if (state == State::dead)
                mount->die();
            return mount;
        }
        if (mount->m_daemon.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("hungfs did not mount: ") + QString::fromUtf8(mount->m_daemon.readAllStandardError());
    return nullptr;
}

void HungMount::die()
{
    ::kill(pid_t(m_daemon.processId()), SIGUSR1);
    // The signal is handled at once; a short wait makes sure no request slips through.
    QThread::msleep(50);
}

void HungMount::abortConnection()
{
    const QString connections = QStringLiteral("/sys/fs/fuse/connections");
    QString ignored;
    // A mounted share has an entry here, so an empty folder means that the control file system
    // itself is not mounted yet.
    if (QDir(connections).isEmpty())
        runCommand(QStringLiteral("mount"), {"-t", "fusectl", "fusectl", connections}, &ignored);
    QFile abort(QStringLiteral("%1/%2/abort").arg(connections).arg(m_connection));
    if (abort.open(QIODevice::WriteOnly))
        abort.write("1");
}

HungMount::~HungMount()
{
    abortConnection();
    QString ignored;
    runCommand(QStringLiteral("umount"), {"-l", m_mountPoint}, &ignored);
    // Its request threads wait for good once it is dead: only SIGKILL ends it.
    m_daemon.kill();
    m_daemon.waitForFinished(3000);
}
