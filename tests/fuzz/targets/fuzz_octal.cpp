// The octal escapes of mount points and sources (\040, \011, \012, \134, any \ooo), alone and
// inside a mount table line. Whatever bytes a path holds, escaping them as the kernel does and
// decoding gives them back exactly; decoding never grows a field and leaves text without a
// backslash alone.
#include "require.h"
#include "volumes/mountinfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Every byte the kernel escapes, and every other unprintable one, so all 256 values are decoded.
QByteArray escaped(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size() * 4);
    for (const char c : raw) {
        const uchar u = uchar(c);
        const char escape[] = {'\\', char('0' + (u >> 6)), char('0' + ((u >> 3) & 7)), char('0' + (u & 7))};
        if (u <= ' ' || u >= 0x7f || c == '\\')
            out.append(escape, 4);
        else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray decoded = MountInfo::decodeEscapes(bytes);
    require(decoded.size() <= bytes.size());
    if (!bytes.contains('\\'))
        require(decoded == bytes);

    const QByteArray field = escaped(bytes);
    require(MountInfo::decodeEscapes(field) == bytes);

    // The same bytes as mount point, root and source of one line.
    const QByteArray line = "36 35 8:17 " + field + ' ' + field + " rw,nosuid master:1 - vfat " + field + " rw";
    const QList<MountEntry> entries = MountInfo::parse(line);
    if (bytes.isEmpty()) {
        require(entries.isEmpty());
        return 0;
    }
    require(entries.size() == 1);
    const MountEntry &entry = entries.front();
    require(entry.mountPointBytes == bytes);
    require(entry.mountPoint == QString::fromUtf8(bytes));
    require(entry.root == entry.mountPoint && entry.source == entry.mountPoint);
    require(entry.major == 8 && entry.minor == 17 && entry.fsType == u"vfat" && entry.superOptions == u"rw");
    return 0;
}
