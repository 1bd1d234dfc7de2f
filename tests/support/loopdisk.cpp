#include "loopdisk.h"

#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

std::optional<QString> runCommand(const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    const TestSupport::ProcessResult result = TestSupport::run(program, arguments, timeoutMs);
    if (result.exitCode != 0) {
        *error = QStringLiteral("%1 %2 failed (%3): %4")
                     .arg(program, arguments.join(QLatin1Char(' ')))
                     .arg(result.exitCode)
                     .arg(QString::fromUtf8(result.err).trimmed());
        return std::nullopt;
    }
    return QString::fromUtf8(result.out).trimmed();
}

std::unique_ptr<LoopDisk> LoopDisk::create(const QStringList &labels, bool partitioned, int sizeMiB, QString *error,
                                           const QString &fsType)
{
    std::unique_ptr<LoopDisk> disk(new LoopDisk);
    const QString image = disk->m_dir.filePath(QStringLiteral("disk.img"));
    if (!runCommand("truncate", {"-s", QString::number(sizeMiB) + "M", image}, error))
        return nullptr;
    if (partitioned) {
        QString table = QStringLiteral("label: dos\n");
        const int share = (sizeMiB - 2) / int(labels.size());
        for (qsizetype i = 0; i < labels.size(); ++i)
            table += QStringLiteral(",%1M\n").arg(share);
        TestSupport::ProcessResult sfdisk = TestSupport::runWithInput("sfdisk", {"-q", image}, table.toUtf8());
        if (sfdisk.exitCode != 0) {
            *error = QStringLiteral("sfdisk failed: ") + QString::fromUtf8(sfdisk.err);
            return nullptr;
        }
    }
    const auto device = runCommand("losetup", {"--find", "--show", "--partscan", image}, error);
    if (!device)
        return nullptr;
    disk->m_device = *device;
    if (partitioned) {
        // Partition scanning of loop devices may be off in this kernel: add the partitions by hand.
        if (!QFileInfo::exists(*device + "p1"))
            runCommand("partx", {"-a", *device}, error);
        for (qsizetype i = 1; i <= labels.size(); ++i)
            disk->m_volumes << *device + "p" + QString::number(i);
    } else {
        disk->m_volumes << *device;
    }
    runCommand("udevadm", {"settle", "--timeout=30"}, error);
    // A loop device just freed by an earlier test may still see its old partitions re-read away
    // (udev answers the earlier detach late): read the table again until the nodes are there.
    for (int attempt = 0; partitioned && attempt < 20 && !QFileInfo::exists(disk->m_volumes.last()); ++attempt) {
        QThread::msleep(100);
        QString ignored;
        runCommand("partx", {"-a", *device}, &ignored);
        runCommand("udevadm", {"settle", "--timeout=30"}, &ignored);
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString force = fsType == QLatin1String("btrfs") ? QStringLiteral("-f") : QStringLiteral("-F");
        if (!runCommand("mkfs." + fsType, {"-q", force, "-L", labels[i], disk->m_volumes[i]}, error))
            return nullptr;
    }
    runCommand("udevadm", {"settle", "--timeout=30"}, error);
    return disk;
}

std::optional<QString> mountThroughUDisks(const QString &volume, QString *error)
{
    // udisksd learns of a new file system from udev's probe after mkfs closed the device. Under
    // ThreadSanitizer's load udisksd once still called a fresh btrfs volume "not a mountable
    // filesystem" after 20 s of retries, so each retry asks udev to probe the volume again. Past
    // the wait, udisksctl's own refusal is the error.
    QElapsedTimer waited;
    waited.start();
    while (!runCommand("udisksctl", {"mount", "--no-user-interaction", "-b", volume}, error)) {
        if (waited.elapsed() > 20000)
            return std::nullopt;
        QString ignored;
        runCommand("udevadm", {"trigger", "--action=change", "--settle", volume}, &ignored);
        QThread::msleep(250);
    }
    return runCommand("findmnt", {"-n", "-o", "TARGET", "--first-only", "-S", volume}, error);
}

std::optional<QString> LoopDisk::mount(const QString &volume, QString *error)
{
    const auto target = mountThroughUDisks(volume, error);
    if (target && !target->isEmpty())
        m_mountPoints << *target;
    return target;
}

LoopDisk::~LoopDisk()
{
    QString ignored;
    for (const QString &volume : std::as_const(m_volumes)) {
        if (runCommand("findmnt", {"-n", "-S", volume}, &ignored))
            runCommand("umount", {"-l", volume}, &ignored);
    }
    if (!m_device.isEmpty() && QFileInfo::exists(m_device))
        runCommand("losetup", {"-d", m_device}, &ignored);
}
