// A real disk for integration tests: an image file on a loop device, partitioned or not, with
// ext4 file systems mounted through UDisks2. Everything it made is undone when it goes away.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class LoopDisk {
public:
    // One file system (ext4, btrfs …) per label; with partitioned false the single file system
    // covers the whole disk. Returns nothing (and sets error) when any step fails.
    static std::unique_ptr<LoopDisk> create(const QStringList &labels, bool partitioned, int sizeMiB, QString *error,
                                            const QString &fsType = QStringLiteral("ext4"));
    ~LoopDisk();

    QString device() const { return m_device; }             // /dev/loopN
    QString name() const { return m_device.mid(5); }        // loopN
    QStringList volumes() const { return m_volumes; }       // block devices carrying a file system
    // Mounts one volume through UDisks2 and returns its mount point.
    std::optional<QString> mount(const QString &volume, QString *error);
    QStringList mountPoints() const { return m_mountPoints; }

private:
    LoopDisk() = default;
    QTemporaryDir m_dir;
    QString m_device;
    QStringList m_volumes;
    QStringList m_mountPoints;
};

// Mounts a block device through UDisks2 as a desktop would, waiting for udisksd to learn of a
// fresh file system; returns the mount point.
std::optional<QString> mountThroughUDisks(const QString &volume, QString *error);

// Runs a command and returns its standard output, or nothing (with error set) on failure.
std::optional<QString> runCommand(const QString &program, const QStringList &arguments, QString *error,
                                  int timeoutMs = 60000);
