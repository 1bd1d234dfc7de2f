/*
 * Builds and removes a mount whose unmount hangs. An image file of 4 MiB is attached to a loop
 * device, the stuckfs daemon mounts that device, and the FUSE connection that appeared meanwhile
 * is remembered so that it can be aborted. Device and daemon belong to the StuckMount from the
 * moment they exist, so when a later step fails, returning nullptr runs the destructor, which
 * undoes only what is there.
 */
#include "stuckmount.h"

#include "loopdisk.h"
#include "volumes/volumelister.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

namespace {

const QString connectionsDir = QStringLiteral("/sys/fs/fuse/connections");

QSet<QString> connections()
{
    QString ignored;
    // Empty means either that fusectl is not mounted or that there are no connections; mounting is
    // tried in both cases and a failure ignored.
    if (QDir(connectionsDir).isEmpty())
        runCommand(QStringLiteral("mount"), {"-t", "fusectl", "fusectl", connectionsDir}, &ignored);
    const QStringList entries = QDir(connectionsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return {entries.begin(), entries.end()};
}

} // namespace

std::unique_ptr<StuckMount> StuckMount::start(QString *error)
{
    std::unique_ptr<StuckMount> mount(new StuckMount);
    if (!mount->m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory");
        return nullptr;
    }
    const QString image = mount->m_dir.filePath(QStringLiteral("stuck.img"));
    mount->m_mountPoint = mount->m_dir.filePath(QStringLiteral("stuck"));
    QDir().mkpath(mount->m_mountPoint);
    if (!runCommand("truncate", {"-s", "4M", image}, error))
        return nullptr;
    const auto device = runCommand("losetup", {"-f", "--show", image}, error);
    if (!device)
        return nullptr;
    mount->m_device = device->trimmed();
    // Taken before the daemon starts, otherwise its connection would be in both sets and the
    // difference empty.
    const QSet<QString> before = connections();
    mount->m_daemon.start(QStringLiteral(VORNIK_STUCKFS),
                          {"-f", "-o", "blkdev,fsname=" + mount->m_device, mount->m_mountPoint});
    // 100 polls of 50 ms give the mount about five seconds to appear.
    for (int i = 0; i < 100 && !VolumeLister::mountedPaths().contains(mount->m_mountPoint); ++i)
        QThread::msleep(50);
    if (!VolumeLister::mountedPaths().contains(mount->m_mountPoint)) {
        *error = QStringLiteral("stuckfs did not mount: ") + QString::fromLocal8Bit(mount->m_daemon.readAllStandardError());
        return nullptr;
    }
    const QSet<QString> added = connections() - before;
    // Two new entries mean another FUSE mount came up meanwhile; aborting the wrong one would
    // break it, so give up.
    if (added.size() != 1) {
        *error = QStringLiteral("cannot tell the stuckfs connection in %1").arg(connectionsDir);
        return nullptr;
    }
    mount->m_connection = *added.begin();
    return mount;
}

void StuckMount::abortConnection()
{
    if (m_connection.isEmpty())
        return;
    QFile abort(QStringLiteral("%1/%2/abort").arg(connectionsDir, m_connection));
    if (abort.open(QIODevice::WriteOnly))
        abort.write("1");
}

StuckMount::~StuckMount()
{
    abortConnection();
    QString ignored;
    if (VolumeLister::mountedPaths().contains(m_mountPoint))
        runCommand(QStringLiteral("umount"), {"-l", m_mountPoint}, &ignored);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    if (!m_device.isEmpty())
        runCommand(QStringLiteral("losetup"), {"-d", m_device}, &ignored);
}
