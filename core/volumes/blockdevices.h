// Reader of block devices in sysfs, /dev and udev's database: turns a mount source into a
// kernel device name, finds the whole physical disk, and describes that disk. Reads only; every
// missing or unreadable file is "not known", never an error.
#pragma once

#include "systemroots.h"

#include <QHash>
#include <optional>

// What a disk says of itself, in the words the classification table expects.
struct DiskDescription {
    QString protocol;              // "USB", "Secure Digital", "Thunderbolt", "PCI-Express",
                                   // "FireWire", "Disk Image", or an internal bus ("SATA", "NVMe", …)
    bool external = false;
    bool ejectable = false;
    bool removable = false;        // of the medium (sysfs), not of the drive
    std::optional<QString> model;  // trimmed, absent when empty
    bool flashCardReader = false;  // udev's ID_DRIVE_FLASH_* flags
    bool system = false;           // UDISKS_SYSTEM=1 on the disk or the partition
    bool hidden = false;           // UDISKS_IGNORE=1 on the disk or the partition
};

class BlockDevices {
public:
    explicit BlockDevices(SystemRoots roots = {}) : m_roots(std::move(roots)) {}

    // "/dev/sdb1", "/dev/mapper/luks-…", "/dev/disk/by-uuid/…" → "sdb1", "dm-0"; nothing for a
    // source that names no block device (/dev/root, a bare name).
    std::optional<QString> resolveSource(const QString &source) const;
    // Partition → its disk; device-mapper/md → through slaves/ to the outermost whole disk.
    std::optional<QString> physicalWholeDisk(const QString &name) const;
    // The partitions of a whole disk ("sdb1", "loop0p2"), by name; none for a disk without any.
    QStringList partitionsOf(const QString &disk) const;
    // Describes the whole disk carrying `name`; nothing when sysfs does not know it.
    std::optional<DiskDescription> describe(const QString &name) const;
    // File-system label from /dev/disk/by-label, escapes decoded.
    std::optional<QString> label(const QString &name) const;
    QHash<QString, QString> udevProperties(const QString &name) const;
    // A loop device attached from a user's file (a disk image), not from a system image.
    bool isUserDiskImage(const QString &loop) const;

private:
    QString blockDir(const QString &name) const;
    QString resolvedDevicePath(const QString &name) const;
    QString protocolOf(const QString &disk, const QHash<QString, QString> &udev) const;
    std::optional<QString> modelOf(const QString &disk, const QHash<QString, QString> &udev) const;

    SystemRoots m_roots;
};
