/*
 * Stacks an ext4 volume on a throttled file. A plain image is formatted, the slowfs server shows
 * it as disk.img, a loop device is attached to that file and UDisks2 mounts the device. create()
 * builds this from the bottom up and the destructor takes it down from the top. What is written to
 * the volume passes through the server, which stall() and resume() control by signals, while
 * checksumAfterReattach() reads the image behind the server's back to see what arrived.
 */
#include "slowdisk.h"

#include "loopdisk.h"

#include "volumes/mountinfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

namespace {

bool isMounted(const QString &mountPoint)
{
    const QList<MountEntry> mounts = MountInfo::read(QStringLiteral("/proc/self/mountinfo"));
    return MountInfo::topmostAt(mounts, QFile::encodeName(mountPoint)) != nullptr;
}

// Gives the hash as hex text, the same form as writeFile() returns, so that the two can be
// compared directly.
std::optional<QByteArray> sha256(const QString &path, QString *error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return hash.result().toHex();
}

} // namespace

std::unique_ptr<SlowDisk> SlowDisk::create(int sizeMiB, qint64 bytesPerSecond, const QString &label, QString *error)
{
    // From here on each early return destroys the object, and the destructor undoes the steps
    // taken so far.
    std::unique_ptr<SlowDisk> disk(new SlowDisk);
    if (!disk->m_dir.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder: ") + disk->m_dir.errorString();
        return nullptr;
    }
    disk->m_image = disk->m_dir.filePath(QStringLiteral("image"));
    disk->m_medium = disk->m_dir.filePath(QStringLiteral("medium"));
    disk->m_served = disk->m_medium + QStringLiteral("/disk.img");
    // Formatted on the real file, unthrottled; fully initialised, so that no lazy
    // initialisation writes through the slow medium later.
    if (!runCommand("truncate", {"-s", QString::number(sizeMiB) + "M", disk->m_image}, error)
        || !runCommand("mkfs.ext4", {"-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", "-L", label,
                                     disk->m_image},
                       error))
        return nullptr;

    QDir().mkpath(disk->m_medium);
    disk->m_server.setProgram(QStringLiteral(VORNIK_SLOWFS));
    disk->m_server.setArguments({disk->m_image, disk->m_medium, QString::number(bytesPerSecond), "-f", "-o",
                                 "fsname=vornik-slowfs,subtype=slowfs"});
    disk->m_server.start();
    if (!disk->m_server.waitForStarted()) {
        *error = QStringLiteral("cannot start slowfs: ") + disk->m_server.errorString();
        return nullptr;
    }
    // Waits about 5 s at most (100 times 50 ms), less if the server exits. The mount is checked
    // once more below, since the loop ends in the same way for success and failure.
    for (int attempt = 0; attempt < 100 && !isMounted(disk->m_medium); ++attempt) {
        if (disk->m_server.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    if (!isMounted(disk->m_medium)) {
        *error = QStringLiteral("slowfs did not mount: ") + QString::fromUtf8(disk->m_server.readAllStandardError());
        return nullptr;
    }

    const auto device = runCommand("losetup", {"--find", "--show", disk->m_served}, error);
    if (!device)
        return nullptr;
    // Noted before the mount is tried, so that the device is detached even when mounting fails.
    disk->m_device = *device;
    runCommand("udevadm", {"settle", "--timeout=30"}, error);
    const auto mountPoint = mountThroughUDisks(disk->m_device, error);
    if (!mountPoint || mountPoint->isEmpty())
        return nullptr;
    disk->m_mountPoint = *mountPoint;
    return disk;
}

// The contents depend only on the name and the length, and the hash is taken from the bytes as
// they are written, so nothing is read back through the volume. Nothing is synced either: on
// return the data may still be in the page cache and not on the medium.
std::optional<QByteArray> SlowDisk::writeFile(const QString &name, qint64 bytes, QString *error)
{
    QFile file(QDir(m_mountPoint).filePath(name));
    // A new file, not one truncated: ext4 starts writing back a replaced file's data on close.
    QFile::remove(file.fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    // The 32 bytes of the name's SHA-256 are the seed, as eight 32-bit words.
    const QByteArray seed = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    QRandomGenerator random(reinterpret_cast<const quint32 *>(seed.constData()), seed.size() / sizeof(quint32));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // For 1.5 MiB the first pass writes 1 MiB and the second the remaining 512 KiB; left then
    // drops to -512 KiB, which ends the loop. The whole chunk is filled each time, but only the
    // piece is written and hashed.
    for (qint64 left = bytes; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / sizeof(quint32));
        const QByteArrayView piece(chunk.constData(), qMin<qint64>(left, chunk.size()));
        if (file.write(piece.data(), piece.size()) != piece.size()) {
            *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            return std::nullopt;
        }
        hash.addData(piece);
    }
    file.close();
    return hash.result().toHex();
}

void SlowDisk::signalServer(int signal)
{
    // Without a running process processId() is 0, and kill() with 0 would signal the test's own
    // process group.
    if (m_server.state() == QProcess::Running)
        ::kill(pid_t(m_server.processId()), signal);
}

void SlowDisk::stall()
{
    signalServer(SIGUSR1);
    // The signal is handled at once; a short wait makes sure no request slips through.
    QThread::msleep(50);
}

void SlowDisk::resume()
{
    signalServer(SIGUSR2);
}

std::optional<QByteArray> SlowDisk::checksumAfterReattach(const QString &name, QString *error)
{
    // A copy, attached writable, so that mounting it replays the journal as the next machine
    // would, and the image itself stays as the code under test left it.
    const QString copy = m_dir.filePath(QStringLiteral("check.img"));
    const QString target = m_dir.filePath(QStringLiteral("check"));
    QDir().mkpath(target);
    // Copied from the image itself, not from disk.img, so the copy has only what has reached the
    // medium and a stalled server does not block it.
    if (!runCommand("cp", {"--sparse=always", m_image, copy}, error))
        return std::nullopt;
    std::optional<QByteArray> checksum;
    if (const auto device = runCommand("losetup", {"--find", "--show", copy}, error)) {
        if (runCommand("mount", {"-o", "ro", *device, target}, error)) {
            checksum = sha256(QDir(target).filePath(name), error);
            runCommand("umount", {target}, error);
        }
        // A failed detach is reported here, so it does not replace the reason why the checksum is
        // missing.
        QString ignored;
        runCommand("losetup", {"-d", *device}, &ignored);
    }
    QFile::remove(copy);
    return checksum;
}

bool SlowDisk::attached() const
{
    // Loop device numbers are reused, so it is not enough that the device exists: it has to be
    // backed by this object's own disk.img.
    QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(name()));
    return !m_device.isEmpty() && backing.open(QIODevice::ReadOnly)
           && QString::fromUtf8(backing.readAll()).trimmed() == m_served;
}

SlowDisk::~SlowDisk()
{
    // A stalled medium would hang every step below.
    resume();
    QString ignored;
    // A device can be mounted in several places, so it is unmounted until findmnt finds it no
    // more, ten times at most.
    for (int attempt = 0; !m_device.isEmpty() && attempt < 10; ++attempt) {
        if (!runCommand("findmnt", {"-n", "-S", m_device}, &ignored))
            break;
        runCommand("umount", {"-l", m_device}, &ignored);
    }
    if (attached())
        runCommand("losetup", {"-d", m_device}, &ignored);
    // An ordinary unmount is refused while something, such as the loop device, still has disk.img
    // open; the lazy one then detaches the folder anyway.
    if (isMounted(m_medium) && !runCommand("fusermount3", {"-u", m_medium}, &ignored))
        runCommand("umount", {"-l", m_medium}, &ignored);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(3000);
        }
    }
    // Data a lazily unmounted volume still had fails to write once the server is gone; then
    // the loop device lets go of the image. Waited for, so the next test finds it free.
    const QString backing = QStringLiteral("/sys/block/%1/loop/backing_file").arg(name());
    // The kernel shows backing_file only while a loop device is attached, so its disappearance
    // marks the release. The wait is about 5 s at most.
    for (int attempt = 0; !m_device.isEmpty() && attempt < 100 && QFileInfo::exists(backing); ++attempt)
        QThread::msleep(50);
}
