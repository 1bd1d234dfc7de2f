// One physical device with all of its mounted volumes, built only through Drive::group.
#pragma once

#include "volume.h"

#include <QList>

struct Drive {
    QString key;            // the common groupKey of its volumes
    QList<Volume> volumes;  // never empty, sorted by name

    QString id() const { return key; }
    bool isMulti() const { return volumes.size() > 1; }
    DriveKind kind() const { return volumes.first().kind; }
    QString title() const;

    bool operator==(const Drive &) const = default;

    // Buckets volumes by groupKey in order of first appearance; each bucket is stable-sorted by
    // name in the file browser's order.
    static QList<Drive> group(const QList<Volume> &volumes);
};

size_t qHash(const Drive &drive, size_t seed = 0);
