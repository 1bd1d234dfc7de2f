/*
 * Takes /proc text apart without opening a file or keeping state between calls. Maps text goes
 * line by line through one pointer that moves across the fields, and the two stat values share a
 * lookup by field number. Mapped paths and arguments come back as views, so the caller's buffer
 * must stay unchanged while they are in use. Input of the wrong form gives an empty optional or a
 * skipped line.
 */
#include "procparsers.h"

#include <cstring>

namespace ProcParsers {
namespace {

// Moves past one space-separated field; false at the end of the line.
bool skipField(const char *&at, const char *end)
{
    while (at < end && *at != ' ')
        ++at;
    if (at == end)
        return false;
    // Steps over exactly one space, so at - 1 is the space that ended the field; parseLine relies
    // on this to bound the device.
    ++at;
    return true;
}

std::optional<quint32> hexNumber(const char *from, const char *to)
{
    // Eight hex digits fill 32 bits exactly, so the multiplication below cannot overflow.
    if (from == to || to - from > 8)
        return std::nullopt;
    quint32 value = 0;
    for (const char *c = from; c < to; ++c) {
        const int digit = (*c >= '0' && *c <= '9') ? *c - '0'
            : (*c >= 'a' && *c <= 'f')             ? *c - 'a' + 10
            : (*c >= 'A' && *c <= 'F')             ? *c - 'A' + 10
                                                   : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + quint32(digit);
    }
    return value;
}

// One line: "start-end perms offset MAJ:MIN inode   /path". The device is printed in hex.
std::optional<Mapping> parseLine(const char *at, const char *end)
{
    if (!skipField(at, end) || !skipField(at, end) || !skipField(at, end))
        return std::nullopt;
    const char *device = at;
    if (!skipField(at, end))
        return std::nullopt;
    // The search stops at the space after the device, so a colon in the path is never taken for
    // it. "08:1f" gives major 8 and minor 31.
    const char *colon = static_cast<const char *>(memchr(device, ':', size_t(at - 1 - device)));
    if (!colon)
        return std::nullopt;
    const auto major = hexNumber(device, colon);
    const auto minor = hexNumber(colon + 1, at - 1);
    quint64 inode = 0;
    for (; at < end && *at >= '0' && *at <= '9'; ++at)
        inode = inode * 10 + quint64(*at - '0');
    if (!major || !minor || at == end || *at != ' ')
        return std::nullopt;
    while (at < end && *at == ' ')
        ++at;
    if (at == end || *at != '/')
        return std::nullopt;
    // The path runs to the end of the line, so spaces inside it are kept.
    return Mapping{*major, *minor, inode, QByteArrayView(at, end - at)};
}

} // namespace

void forEachMapping(QByteArrayView maps, const std::function<void(const Mapping &)> &body)
{
    const char *at = maps.data();
    const char *const end = at + maps.size();
    while (at < end) {
        const char *newline = static_cast<const char *>(memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = newline ? newline : end;
        if (const auto mapping = parseLine(at, lineEnd))
            body(*mapping);
        at = lineEnd + 1;
    }
}

QByteArray unescapeMapPath(QByteArrayView path)
{
    QByteArray out = path.toByteArray();
    out.replace("\\012", "\n");
    return out;
}

bool endsWithGateArea(QByteArrayView maps)
{
    if (!maps.endsWith(" [vsyscall]\n"))
        return false;
    // The final newline is left out of the search, which then finds the one before the last line;
    // if there is none, -1 + 1 starts at 0.
    const qsizetype lastLine = maps.first(maps.size() - 1).lastIndexOf('\n') + 1;
    return maps.sliced(lastLine).startsWith("ffffffffff600000-");
}

bool isWholeLine(QByteArrayView text)
{
    return text.endsWith('\n');
}

std::optional<quint64> namespaceInode(QByteArrayView link)
{
    const qsizetype open = link.indexOf('[');
    // At least one character must stand between the brackets. In "mnt:[4026531841]" open is 4 and
    // the size 16, so ten digits are taken from index 5.
    if (open <= 0 || !link.endsWith(']') || link.size() - open < 3)
        return std::nullopt;
    bool ok = false;
    const quint64 inode = link.sliced(open + 1, link.size() - open - 2).toULongLong(&ok);
    return ok ? std::optional(inode) : std::nullopt;
}

namespace {

// A numeric field of /proc/PID/stat by its number in proc(5), counted from 1. The name in
// parentheses (field 2) may hold spaces and ")", so fields are counted from its last ")".
std::optional<quint64> statField(QByteArrayView stat, qsizetype number)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || number < 3)
        return std::nullopt;
    // After the last ")" the first item is field 3, hence the index number - 3: flags (9) sit at
    // 6, the start time (22) at 19.
    const QList<QByteArray> fields = stat.sliced(close + 1).trimmed().toByteArray().split(' ');
    if (fields.size() <= number - 3)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields.at(number - 3).toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<quint64> statFlags(QByteArrayView stat)
{
    return statField(stat, 9);
}

std::optional<quint64> statStartTime(QByteArrayView stat)
{
    return statField(stat, 22);
}

QList<QByteArrayView> commandLine(QByteArrayView cmdline)
{
    QList<QByteArrayView> arguments;
    for (qsizetype at = 0; at < cmdline.size();) {
        qsizetype end = cmdline.indexOf('\0', at);
        if (end < 0)
            end = cmdline.size();
        arguments.append(cmdline.sliced(at, end - at));
        // Skipping the zero byte keeps empty arguments but adds none after a final zero:
        // "a\0\0b\0" gives "a", "" and "b".
        at = end + 1;
    }
    return arguments;
}

std::optional<qint32> pidFromName(QByteArrayView name)
{
    // Ten digits always fit the 64-bit sum, so the range check after the loop sees the true value.
    if (name.isEmpty() || name.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0x7fffffff)
        return std::nullopt;
    return qint32(value);
}

std::optional<uint> ownerUid(QByteArrayView status)
{
    for (const QByteArray &line : status.toByteArray().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // simplified() turns the tabs between the ids into single spaces; with no id at all,
        // value(0) is empty and the conversion fails.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.value(0).toUInt(&ok);
        return ok ? std::optional<uint>(uid) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace ProcParsers
