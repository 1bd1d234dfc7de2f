// Any bytes as each /proc file the holder scanner reads (maps, stat, status, cmdline), as a
// folder name and as the text of an fd, cwd or exe link, run through the same chain that names a
// process. Besides crashes and leaks: every result points into the bytes it came from, and what
// the parsers take apart can be put back together.
#include "require.h"
#include "holders/interpreters.h"
#include "holders/pathstring.h"
#include "holders/procparsers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Compares addresses, not contents: a copy with equal bytes fails. An empty part passes if it
// points into the whole or just past its end.
bool within(QByteArrayView part, QByteArrayView whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Writes the mappings found as new lines and parses those again; the same mappings must come back
// in the same order.
void maps(QByteArrayView bytes)
{
    QList<ProcParsers::Mapping> mappings;
    ProcParsers::forEachMapping(bytes, [&](const ProcParsers::Mapping &mapping) {
        require(within(mapping.path, bytes) && mapping.path.startsWith('/') && !mapping.path.contains('\n'));
        mappings.append(mapping);
    });
    QByteArray written;
    // Device numbers are hexadecimal and the inode decimal, as in the maps format: major 8, minor
    // 17 is written 8:11. Addresses and permissions can be constants, since they are not compared
    // afterwards.
    for (const ProcParsers::Mapping &m : mappings)
        written += "7f3a1c000000-7f3a1c021000 r--p 00000000 " + QByteArray::number(m.major, 16) + ':'
            + QByteArray::number(m.minor, 16) + ' ' + QByteArray::number(m.inode) + "                    "
            + m.path.toByteArray() + '\n';
    qsizetype index = 0;
    ProcParsers::forEachMapping(written, [&](const ProcParsers::Mapping &again) {
        // Stops a surplus mapping before at() would run past the list; the check after the loop
        // catches a missing one.
        require(index < mappings.size());
        const ProcParsers::Mapping &m = mappings.at(index++);
        require(again.major == m.major && again.minor == m.minor && again.inode == m.inode && again.path == m.path);
    });
    require(index == mappings.size());
    for (const ProcParsers::Mapping &m : mappings) {
        const QByteArray path = ProcParsers::unescapeMapPath(m.path);
        // Each four-byte \012 becomes one line break, so the path shrinks by three bytes per
        // escape: a\012b goes from 6 bytes to 3.
        require(!path.contains("\\012") && (m.path.size() - path.size()) % 3 == 0);
    }
    ProcParsers::endsWithGateArea(bytes);
}

void commandLine(QByteArrayView bytes)
{
    const QList<QByteArrayView> arguments = ProcParsers::commandLine(bytes);
    QByteArray joined;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        require(within(arguments[i], bytes) && !arguments[i].contains('\0'));
        joined += (i ? QByteArray(1, '\0') : QByteArray()) + arguments[i].toByteArray();
    }
    // The split drops a closing NUL, so "a\0b\0" joins to "a\0b" and matches only with the NUL put
    // back. Input without a closing NUL matches directly.
    require(joined == bytes || joined + '\0' == bytes);

    // As processName() goes: the executable's name, then the script an interpreter runs.
    static const QList<QString> interpreters{QStringLiteral("python3.11"), QStringLiteral("bash"),
        QStringLiteral("perl"), QStringLiteral("ruby"), QStringLiteral("node"), QStringLiteral("php8.2"),
        QStringLiteral("lua5.4"), QStringLiteral("tclsh"), QStringLiteral("fish")};
    // A copy, so that this input's own program name does not stay in the static list for later
    // inputs.
    QList<QString> programs = interpreters;
    if (!arguments.isEmpty())
        programs.append(HolderScanner::lastPathComponent(HolderScanner::pathString(arguments.front())));
    // The fixed names send the arguments through the script search even when the first argument
    // names no interpreter.
    for (const QString &program : programs) {
        const auto script = Interpreters::script(program, arguments);
        require(!script || (Interpreters::isInterpreter(program) && within(*script, bytes) && !script->isEmpty()));
        if (script)
            require(!HolderScanner::lastPathComponent(HolderScanner::pathString(*script)).contains(u'/'));
    }
}

void linkText(QByteArrayView bytes)
{
    const QString path = HolderScanner::pathString(bytes);
    require(!path.contains(QChar(u'\0')));
    const QString kept = HolderScanner::withoutDeletedMark(path);
    // Only the mark may go, and only from the end: "/a/b (deleted)" may become "/a/b" or stay as
    // it is.
    require(path.startsWith(kept) && (kept == path || path.endsWith(u" (deleted)")));
    const QString name = HolderScanner::lastPathComponent(kept);
    // The second form allows for a path with a slash after its last component.
    require(!name.contains(u'/') && (kept.endsWith(name) || kept.endsWith(name + u'/')));
}

void numbers(QByteArrayView bytes)
{
    if (const auto flags = ProcParsers::statFlags(bytes))
        require(bytes.contains(')'));
    ProcParsers::isWholeLine(bytes);
    if (const auto pid = ProcParsers::pidFromName(bytes)) {
        // Leading zeros are lost in a number, so they are skipped before comparing, but the last
        // byte is always kept: "007" compares as "7" and "000" as "0".
        qsizetype zeros = 0;
        while (zeros + 1 < bytes.size() && bytes[zeros] == '0')
            ++zeros;
        require(*pid >= 0 && QByteArray::number(*pid) == bytes.sliced(zeros));
    }
    if (const auto uid = ProcParsers::ownerUid(bytes)) {
        require(bytes.contains("Uid:"));
        // The other three columns are 0, so reading the wrong one shows up for every uid except 0
        // itself.
        const QByteArray status = "Name:\tx\nUmask:\t0022\nUid:\t" + QByteArray::number(*uid) + "\t0\t0\t0\n";
        require(ProcParsers::ownerUid(status) == uid);
    }
}

} // namespace

// Each check gets the whole input rather than a share of it, so one input exercises all four
// parsers' groups independently.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    maps(bytes);
    commandLine(bytes);
    linkText(bytes);
    numbers(bytes);
    return 0;
}
