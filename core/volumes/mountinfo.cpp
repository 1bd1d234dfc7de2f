/*
 * Turns the text of a mount table into a list of entries and answers path questions from that
 * list. read hands the file's bytes to parse, which cuts them into lines; parseLine splits a line
 * into fields and only then decodes their escapes, so an escaped space cannot split a field.
 * Entries keep the table's order, which topmostAt and containing depend on to choose between
 * mounts at the same point.
 */
#include "mountinfo.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

std::optional<quint32> parseNumber(QByteArrayView text)
{
    bool ok = false;
    const uint value = text.toByteArray().toUInt(&ok, 10);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

// Fields are separated by single spaces; a field itself never holds a raw space except the
// trailing super options.
QList<QByteArrayView> splitFields(QByteArrayView line)
{
    // The fields are views into the line, not copies: parseLine works out where the super options
    // start from their data pointers. Two adjacent spaces give an empty field.
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

std::optional<MountEntry> parseLine(QByteArrayView line)
{
    const QList<QByteArrayView> fields = splitFields(line);
    // id, parent, major:minor, root, mount point, options, [optional…], "-", type, source, super
    if (fields.size() < 10)
        return std::nullopt;
    qsizetype separator = -1;
    // Fields 0 to 5 are fixed; the optional ones start at 6 and there may be none, so the first
    // lone dash from there on is the separator.
    for (qsizetype i = 6; i < fields.size(); ++i) {
        if (fields[i] == "-") {
            separator = i;
            break;
        }
    }
    if (separator < 0 || separator + 2 >= fields.size())
        return std::nullopt;
    if (!parseNumber(fields[0]) || !parseNumber(fields[1]))
        return std::nullopt;
    const qsizetype colon = fields[2].indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const auto major = parseNumber(fields[2].first(colon));
    const auto minor = parseNumber(fields[2].sliced(colon + 1));
    if (!major || !minor || fields[4].isEmpty() || fields[separator + 1].isEmpty())
        return std::nullopt;

    MountEntry entry;
    entry.major = *major;
    entry.minor = *minor;
    entry.root = QString::fromUtf8(MountInfo::decodeEscapes(fields[3]));
    entry.mountPointBytes = MountInfo::decodeEscapes(fields[4]);
    entry.mountPoint = QString::fromUtf8(entry.mountPointBytes);
    entry.mountOptions = QString::fromUtf8(fields[5]);
    entry.fsType = QString::fromUtf8(MountInfo::decodeEscapes(fields[separator + 1]));
    entry.source = QString::fromUtf8(MountInfo::decodeEscapes(fields[separator + 2]));
    // Super options run to the end of the line, so they are cut out by offset. When the source
    // ends the line, superStart is one past its size and they stay empty.
    const qsizetype superStart = fields[separator + 2].data() - line.data() + fields[separator + 2].size() + 1;
    if (superStart < line.size())
        entry.superOptions = QString::fromUtf8(MountInfo::decodeEscapes(line.sliced(superStart)));
    return entry;
}

} // namespace

namespace MountInfo {

QByteArray decodeEscapes(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Without three octal digits after it, a backslash is copied as it stands. For \134 the
        // value is 64 + 24 + 4 = 92, a backslash, which is not scanned again: \134040 yields the
        // text \040.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2])
            && isOctal(field[i + 3])) {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

QList<MountEntry> parse(QByteArrayView table)
{
    QList<MountEntry> entries;
    qsizetype start = 0;
    while (start < table.size()) {
        qsizetype end = table.indexOf('\n', start);
        if (end < 0)
            end = table.size();
        if (auto entry = parseLine(table.sliced(start, end - start)))
            entries.append(std::move(*entry));
        start = end + 1;
    }
    return entries;
}

QList<MountEntry> read(const QString &path)
{
    QFile file(path);
    // mountinfo is a seq_file of unknown size: readAll reads until EOF rather than trusting size().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

// The pointer leads into the caller's list and holds only while that list is neither changed nor
// destroyed.
const MountEntry *topmostAt(const QList<MountEntry> &mounts, const QByteArray &mountPointBytes)
{
    const auto top = std::find_if(mounts.crbegin(), mounts.crend(),
                                  [&](const MountEntry &e) { return e.mountPointBytes == mountPointBytes; });
    return top == mounts.crend() ? nullptr : &*top;
}

bool isAtOrBeneath(QByteArrayView path, QByteArrayView mountPoint)
{
    if (mountPoint.isEmpty() || !path.startsWith(mountPoint))
        return false;
    // A mount point that ends in a slash, such as the root, already ends at a component boundary.
    return path.size() == mountPoint.size() || mountPoint.endsWith('/') || path.at(mountPoint.size()) == '/';
}

const MountEntry *containing(const QList<MountEntry> &mounts, const QByteArray &path)
{
    const MountEntry *best = nullptr;
    for (const MountEntry &e : mounts) {
        // With >= a later mount at the same point replaces the earlier one.
        if (isAtOrBeneath(path, e.mountPointBytes) && (!best || e.mountPointBytes.size() >= best->mountPointBytes.size()))
            best = &e;
    }
    return best;
}

} // namespace MountInfo
