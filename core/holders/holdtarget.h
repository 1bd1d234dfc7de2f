// What a holder scan looks for and what it finds: the target (a mounted volume or a chosen file
// or folder), one holding process with its held paths, and the outcome of one whole scan.
#pragma once

#include "appidentity.h"
#include "processref.h"

#include <QFile>
#include <QList>
#include <QString>
#include <variant>

struct VolumeTarget {
    QString mountPath;
    qint32 deviceID = 0; // st_dev of the files on that file system, 32 bits (see DeviceID)
    bool wholeDisk = false; // for an eject: what is stacked on any partition of the disk holds it too
    // The mount point as the kernel has it (a name that is not UTF-8 does not survive in
    // mountPath). Empty: mountPath's own encoding.
    QByteArray mountPathBytes = {};

    QByteArray systemPath() const { return mountPathBytes.isEmpty() ? QFile::encodeName(mountPath) : mountPathBytes; }
    bool operator==(const VolumeTarget &) const = default;
};

struct PathTarget {
    QString path;
    bool isDirectory = false; // references to anything beneath it count too

    bool operator==(const PathTarget &) const = default;
};

using HoldTarget = std::variant<VolumeTarget, PathTarget>;

struct ProcessHit {
    qint32 pid = 0;
    QString name;
    QString executablePath; // without the kernel's " (deleted)"; empty when it could not be read
    QList<QString> paths;   // distinct, sorted ascending, never empty
    std::optional<AppIdentity> app = std::nullopt; // the application it was started as, when known
    quint64 startTime = 0;  // see ProcessRef

    ProcessRef process() const { return {pid, startTime}; }
    bool operator==(const ProcessHit &) const = default;
};

struct ScanResult {
    QList<ProcessHit> hits; // in the order of the process list
    int unreadable = 0;     // examined, but their descriptor table could not be read
    int scanned = 0;        // length of the process list, skipped entries included
    int reused = 0;         // outcomes kept from an earlier scan: the process had not run since
    // When asked for: each mount namespace seen (its inode) with its first process in the list.
    QList<std::pair<quint64, qint32>> mountNamespaces = {};
    double duration = 0;    // seconds
};
