// One mounted file system the user may eject, as the volume lister found it.
#pragma once

#include "drivekind.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <optional>

struct Volume {
    QString mountPath;                 // also the volume's identity
    // The mount point as the kernel has it, for system calls and UDisks2: a name that is not
    // valid UTF-8 does not survive in mountPath. Empty: mountPath's own encoding.
    QByteArray mountPathBytes;
    QString name;                      // label, or the mount point's last component
    DriveKind kind = DriveKind::other;
    std::optional<qint64> total;       // bytes; present together with used
    std::optional<qint64> used;
    std::optional<QString> bsdName;    // kernel block device name: sdb1, mmcblk0p1, loop3, dm-0
    std::optional<QString> physicalDisk; // whole disk carrying it: sdb
    std::optional<QString> deviceName; // model, trimmed
    qint32 deviceID = 0;               // st_dev of its files, 32 bits (see DeviceID)
    bool isNetwork = false;
    bool responsive = true;

    QString id() const { return mountPath; }
    QByteArray systemPath() const;
    // Volumes sharing this key are one drive; without a known whole disk a volume stands alone.
    QString groupKey() const { return physicalDisk.value_or(mountPath); }

    bool operator==(const Volume &) const = default;
};

size_t qHash(const Volume &volume, size_t seed = 0);
