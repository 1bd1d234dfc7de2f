// Reads just enough roff and help text for the tests: item tags of a section, the JSON field
// lists marked by comments, option names in a --help text.
#include "manpage.h"

#include <QList>
#include <QRegularExpression>

namespace {

// Extracts sets of names from roff and from help text, so that the two can be compared. For
// options and commands a page goes through sectionLines() and tags(); jsonFields() scans the whole
// page instead, because its markers are not tied to one section. Both sides share optionNames(),
// which holds them to one idea of what an option looks like. Text without a match gives an empty
// result and no error, so a caller has to check for that itself.
QList<QByteArray> sectionLines(const QByteArray &roff, const QByteArray &section)
{
    QList<QByteArray> lines;
    bool inside = false;
    for (const QByteArray &line : roff.split('\n')) {
        // Quotes are dropped, so .SH "EXIT STATUS" and .SH EXIT STATUS compare alike. A heading
        // with another name ends the section.
        if (line.startsWith(".SH "))
            inside = line.mid(4).replace('"', "").trimmed() == section;
        else if (inside)
            lines.append(line);
    }
    return lines;
}

// The lines right after ".TP", with the dash escapes undone.
QList<QString> tags(const QByteArray &roff, const QByteArray &section)
{
    const QList<QByteArray> lines = sectionLines(roff, section);
    QList<QString> found;
    // Stops one line early, so that lines[i + 1] exists even when the section ends in ".TP".
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].trimmed() == ".TP")
            found.append(QString::fromUtf8(lines[i + 1]).replace(QStringLiteral("\\-"), QStringLiteral("-")));
    }
    return found;
}

QSet<QString> optionNames(const QString &text)
{
    // The look-behind keeps "-only" in "read-only" from counting as an option. The first branch
    // needs two letters or more, so "-h" is left to the second.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*[a-z]|(?<![\\w-])-[a-z]\\b"));
    QSet<QString> names;
    for (auto it = option.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured());
    return names;
}

} // namespace

namespace ManPage {

QSet<QString> options(const QByteArray &roff)
{
    QSet<QString> names;
    for (const QString &tag : tags(roff, "OPTIONS"))
        names.unite(optionNames(tag));
    return names;
}

QSet<QString> commands(const QByteArray &roff)
{
    QSet<QString> names;
    for (const QString &tag : tags(roff, "COMMANDS")) {
        const QStringList words = tag.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A tag such as ".B list" splits into the macro ".B" and the name "list"; a tag without a
        // macro is passed over.
        if (words.size() >= 2 && words.first().startsWith(QLatin1Char('.')))
            names.insert(words.at(1));
    }
    return names;
}

QMap<QString, QSet<QString>> jsonFields(const QByteArray &roff)
{
    static const QByteArray marker = ".\\\" json: ";
    QMap<QString, QSet<QString>> fields;
    // Stays set until the next marker or heading, so the ".B" items in between belong to this
    // object. An object without such items gets no key in the result.
    QString object;
    const QList<QByteArray> lines = roff.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.startsWith(marker))
            object = QString::fromUtf8(line.mid(marker.size()).trimmed());
        else if (line.startsWith(".SH ") || line.startsWith(".SS "))
            object.clear();
        else if (!object.isEmpty() && line.trimmed() == ".TP" && i + 1 < lines.size() && lines[i + 1].startsWith(".B "))
            fields[object].insert(QString::fromUtf8(lines[i + 1].mid(3).trimmed()));
    }
    return fields;
}

} // namespace ManPage

namespace HelpText {

QSet<QString> options(const QByteArray &help)
{
    // Qt's help: "  -h, --help   Displays …"; only the part before the description counts.
    QSet<QString> names;
    for (const QByteArray &line : help.split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Trimmed before the split, since leading spaces would make the first section empty.
        if (text.trimmed().startsWith(QLatin1Char('-')))
            names.unite(optionNames(text.trimmed().section(QStringLiteral("  "), 0, 0)));
        else
            names.unite(optionNames(text));
    }
    return names;
}

QMap<QString, QSet<QString>> commandOptions(const QByteArray &help)
{
    // Needs a letter right after two spaces, so lines indented deeper do not count. "  list
    // [--json]   Lists" gives "list" with the one option "--json".
    static const QRegularExpression usage(QStringLiteral("^  ([a-z]+)\\b(.*)$"));
    QMap<QString, QSet<QString>> commands;
    bool inside = false;
    for (const QByteArray &line : help.split('\n')) {
        if (line.startsWith("Commands:")) {
            inside = true;
            continue;
        }
        const auto match = usage.match(QString::fromUtf8(line));
        if (inside && match.hasMatch())
            commands.insert(match.captured(1), optionNames(match.captured(2).section(QStringLiteral("   "), 0, 0)));
    }
    return commands;
}

} // namespace HelpText
