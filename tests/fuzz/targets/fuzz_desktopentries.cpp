// Any bytes as a desktop entry, the first line being the locale the names are chosen for. Besides
// crashes and leaks: the entry written back as a desktop-entry editor writes it (key-file escapes,
// Exec quoted) parses to the same entry, so no name, program or category is cut or changed.
#include "require.h"
#include "holders/desktopentries.h"
#include "holders/pathstring.h"

#include <cstdint>

namespace {

// Leading and trailing blanks become \s, since a reader trims the line around the value.
QByteArray keyFileEscaped(const QString &text, bool inList = false)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool edge = i == 0 || i == utf8.size() - 1;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case ' ': out += edge ? "\\s" : " "; break;
        case ';': out += inList ? "\\;" : ";"; break;
        default: out += c;
        }
    }
    return out;
}

// The desktop entry standard's quoting of one Exec argument.
QString quotedArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QByteArray written(const DesktopEntry &entry)
{
    QByteArray out = "[Desktop Entry]\n";
    if (entry.application)
        out += "Type=Application\n";
    if (entry.hidden)
        out += "Hidden=true\n";
    out += "Name=" + keyFileEscaped(entry.name) + '\n';
    if (entry.icon)
        out += "Icon=" + keyFileEscaped(*entry.icon) + '\n';
    if (!entry.program.isEmpty()) {
        // A program itself named env is only read as one after env.
        const bool env = HolderScanner::lastPathComponent(entry.program) == QLatin1String("env");
        const QString exec = (env ? QStringLiteral("env ") : QString()) + quotedArgument(entry.program) + QStringLiteral(" %U");
        out += "Exec=" + keyFileEscaped(exec) + '\n';
    }
    if (!entry.tryExec.isEmpty())
        out += "TryExec=" + keyFileEscaped(entry.tryExec) + '\n';
    QByteArray categories;
    for (const QString &category : entry.categories)
        categories += keyFileEscaped(category, true) + ';';
    return out + "Categories=" + categories + '\n';
}

// A key file has no escape for a vertical tab or form feed, which the reader trims at a line's ends.
bool writable(const QString &value)
{
    const auto trimmedAway = [](QChar c) { return c == u'\v' || c == u'\f'; };
    return value.isEmpty() || (!trimmedAway(value.front()) && !trimmedAway(value.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QString locale = QString::fromUtf8(bytes.first(newline < 0 ? 0 : newline));
    const QByteArrayView text = newline < 0 ? bytes : bytes.sliced(newline + 1);

    const QStringList locales = DesktopEntries::localeVariants(locale, {}, {}, locale);
    for (const QString &variant : locales)
        require(!variant.isEmpty() && !variant.section(u'@', 0, 0).contains(u'.') && locales.count(variant) == 1);

    const std::optional<DesktopEntry> entry = DesktopEntries::parse(text, locales);
    if (!entry)
        return 0;
    require(text.contains("[Desktop Entry]"));
    require(entry->name.size() <= 256);
    if (entry->icon)
        require(!entry->icon->isEmpty() && (entry->icon->startsWith(u'/') || !entry->icon->contains(u'/')));
    for (const QString &category : entry->categories)
        require(!category.isEmpty());

    const std::optional<DesktopEntry> again = DesktopEntries::parse(written(*entry), locales);
    require(again.has_value());
    require(again->application == entry->application && again->hidden == entry->hidden);
    require(again->icon == entry->icon && again->program == entry->program);
    require(again->tryExec == entry->tryExec);
    if (entry->categories.isEmpty() || writable(entry->categories.front()))
        require(again->categories == entry->categories);
    if (writable(entry->name))
        require(again->name == entry->name);
    return 0;
}
