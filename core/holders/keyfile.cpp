/*
 * Reads key-file text in two stages: group() cuts out one group's values still escaped, and
 * string() or list() decodes a value once the caller knows its type. Escapes have to survive the
 * first stage, because list() must tell "\;" from a separator before string() undoes the rest. No
 * state is kept between calls.
 */
#include "keyfile.h"

namespace KeyFile {
namespace {

QByteArray unescape(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash in last place has nothing to escape and is kept; this test also keeps
        // value[++i] in range.
        if (c != '\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        switch (const char next = value[++i]) {
        case 's': out.append(' '); break;
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case 'r': out.append('\r'); break;
        case '\\': out.append('\\'); break;
        default: out.append('\\').append(next); break; // unknown: kept as written
        }
    }
    return out;
}

} // namespace

std::optional<QHash<QByteArray, QByteArray>> group(QByteArrayView text, QByteArrayView name)
{
    std::optional<QHash<QByteArray, QByteArray>> entries;
    bool inside = false;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']')) {
            // Any other header ends the group. Entries exist whenever this is true, which the
            // insertion below relies on.
            inside = line.sliced(1, line.size() - 2) == name;
            if (inside && !entries)
                entries.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Zero is excluded too: a line starting with "=" has no key.
        if (!inside || line.startsWith('#') || equals <= 0)
            continue;
        const QByteArray key = line.first(equals).trimmed().toByteArray();
        if (!key.isEmpty() && !entries->contains(key))
            entries->insert(key, line.sliced(equals + 1).trimmed().toByteArray());
    }
    return entries;
}

QString string(QByteArrayView value)
{
    // QString::fromUtf8 substitutes U+FFFD for every invalid sequence and never fails; a zero
    // byte ends the text, as it would in GLib's reader.
    const QByteArray bytes = unescape(value);
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.first(zero));
}

QStringList list(QByteArrayView value)
{
    QStringList items;
    QByteArray item;
    // Runs one step past the end so the last item is stored without a closing ";": "a;b" stores
    // "b" at i == 3.
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == ';') {
            if (const QString text = string(item); !text.isEmpty())
                items.append(text);
            item.clear();
        } else if (value[i] == '\\' && i + 1 < value.size()) {
            // "\;" is an escaped separator; any other escape is left for string() to undo.
            if (value[i + 1] == ';')
                item.append(';');
            else
                item.append(value.sliced(i, 2));
            // The escaped byte is consumed with its backslash, so in "a\\;b" the ";" still
            // separates.
            ++i;
        } else {
            item.append(value[i]);
        }
    }
    return items;
}

} // namespace KeyFile
