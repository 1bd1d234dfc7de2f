// The 32-bit device number that identifies a file system, shared by the volume lister (which
// reads it from the mount table) and the holder scanner (which reads it from each held file).
#pragma once

#include <QtGlobal>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace DeviceID {

// Encodes major:minor exactly as glibc's makedev() builds st_dev, then keeps the low 32 bits,
// so a mount-table entry and a stat() of a file on that mount give the same number.
constexpr qint32 fromMajorMinor(quint32 major, quint32 minor)
{
    const quint64 dev = ((quint64(major) & 0xfffff000u) << 32) | ((quint64(major) & 0x00000fffu) << 8)
        | ((quint64(minor) & 0xffffff00u) << 12) | (quint64(minor) & 0x000000ffu);
    return qint32(quint32(dev & 0xffffffffu));
}

inline qint32 fromDev(dev_t dev)
{
    return fromMajorMinor(major(dev), minor(dev));
}

} // namespace DeviceID
