/*
 * Gives a volume its path for system calls and a hash that fits its equality.
 */
#include "volume.h"

#include <QFile>

namespace {

template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // A "none"/"some" marker keeps an absent value apart from a present empty one.
    if (!value)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, *value);
}

} // namespace

QByteArray Volume::systemPath() const
{
    return mountPathBytes.isEmpty() ? QFile::encodeName(mountPath) : mountPathBytes;
}

// Leaves out mountPathBytes although operator== compares it: equal volumes still hash alike, and
// two that differ only there merely collide.
size_t qHash(const Volume &v, size_t seed)
{
    seed = qHashMulti(seed, v.mountPath, v.name, int(v.kind));
    seed = hashOptional(v.total, seed);
    seed = hashOptional(v.used, seed);
    seed = hashOptional(v.bsdName, seed);
    seed = hashOptional(v.physicalDisk, seed);
    seed = hashOptional(v.deviceName, seed);
    return qHashMulti(seed, v.deviceID, v.isNetwork, v.responsive);
}
