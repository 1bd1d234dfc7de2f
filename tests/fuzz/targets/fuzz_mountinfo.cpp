// Any bytes as a mount table. Besides crashes and leaks: every entry keeps what the lister relies
// on, and the table written back from the entries, escaped as the kernel escapes, parses to the
// same entries, so no field is lost, cut or shifted whatever the input held.
#include "require.h"
#include "volumes/mountinfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void appendOctal(QByteArray &out, char c)
{
    const uchar u = uchar(c);
    const char escape[] = {'\\', char('0' + (u >> 6)), char('0' + ((u >> 3) & 7)), char('0' + (u & 7))};
    out.append(escape, 4);
}

// The kernel's escaping of a mount table field (fs/proc_namespace.c: " \t\n\\").
QByteArray escaped(const QByteArray &raw, bool spaces = true)
{
    QByteArray out;
    out.reserve(raw.size() * 4);
    for (const char c : raw) {
        if ((spaces && (c == ' ' || c == '\t')) || c == '\n' || c == '\\')
            appendOctal(out, c);
        else
            out += c;
    }
    return out;
}

QByteArray line(const MountEntry &e)
{
    QByteArray out = "1 2 " + QByteArray::number(e.major) + ':' + QByteArray::number(e.minor) + ' '
        + escaped(e.root.toUtf8()) + ' ' + escaped(e.mountPointBytes) + ' ' + e.mountOptions.toUtf8() + " - "
        + escaped(e.fsType.toUtf8()) + ' ' + escaped(e.source.toUtf8());
    // Super options keep raw spaces; only a backslash or a line break must be escaped. The field is
    // written even when empty: the kernel always writes one ("rw" at least).
    return out + ' ' + escaped(e.superOptions.toUtf8(), false) + '\n';
}

bool same(const MountEntry &a, const MountEntry &b)
{
    return a.major == b.major && a.minor == b.minor && a.root == b.root && a.mountPoint == b.mountPoint
        && a.mountPointBytes == b.mountPointBytes && a.mountOptions == b.mountOptions && a.fsType == b.fsType
        && a.source == b.source && a.superOptions == b.superOptions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<MountEntry> entries = MountInfo::parse(bytes);
    require(entries.size() <= bytes.count('\n') + 1);

    QByteArray table;
    for (const MountEntry &entry : entries) {
        require(!entry.mountPointBytes.isEmpty() && !entry.fsType.isEmpty());
        require(entry.mountPoint == QString::fromUtf8(entry.mountPointBytes));
        require(!entry.mountOptions.contains(u' ') && !entry.mountOptions.contains(u'\n'));
        table += line(entry);
    }
    const QList<MountEntry> again = MountInfo::parse(table);
    require(again.size() == entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        require(same(again[i], entries[i]));
    return 0;
}
