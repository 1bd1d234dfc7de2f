/*
 * Turns the text of a desktop entry into a DesktopEntry, and a list of entries into lookups from
 * application id to entry and from executable to application. parse() takes its fields from one
 * key-file group: the caller's locale suffixes, as localeVariants() makes them, choose the name,
 * and program() reduces Exec to the program it starts. The DesktopIndex constructor then filters
 * the entries by id, resolves their programs through the caller's resolver and fills three hashes,
 * which the const methods only read.
 */
#include "desktopentries.h"

#include "appidentity.h"
#include "interpreters.h"
#include "keyfile.h"
#include "pathstring.h"

#include <QRegularExpression>

namespace DesktopEntries {
namespace {

// Longer than any name a row can show; a stranger's entry may hold a whole book in Name.
constexpr qsizetype longestName = 256;

// The first `length` UTF-16 units, never half of a character outside the BMP: a lone surrogate
// would be drawn as a replacement box and written out as "?".
QString cut(const QString &text, qsizetype length)
{
    // With a length of 256, unit 255 is the last one kept; if it is the first half of a pair, only
    // 255 units remain.
    if (text.size() <= length)
        return text;
    return text.first(text.at(length - 1).isHighSurrogate() ? length - 1 : length);
}

bool isTrue(const QByteArray &value)
{
    // The comparison is exact: "True" or "yes" count as false.
    return value == "true" || value == "1";
}

QString localised(const QHash<QByteArray, QByteArray> &group, const char *key, const QStringList &locales)
{
    for (const QString &locale : locales) {
        // The inner parentheses matter: key + '[' alone would be pointer arithmetic on a const
        // char *, not a concatenation.
        const QString text = KeyFile::string(group.value(key + ('[' + locale.toUtf8() + ']')));
        if (!text.trimmed().isEmpty())
            return text;
    }
    // The unsuffixed key is the last resort and is returned even when blank, so a name can end up
    // empty.
    return KeyFile::string(group.value(key));
}

// Arguments of an Exec line: split at unquoted blanks; double quotes group and take "\" before
// any character, as do blanks outside quotes; single quotes (not in the standard, but common
// and understood by GLib) take everything literally.
QStringList arguments(const QString &exec)
{
    QStringList list;
    QString current;
    // Tells an empty quoted argument from no argument: "" sets it without adding a character, so
    // an empty string is appended, while a run of blanks appends nothing.
    bool inArgument = false;
    QChar quote;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quote.isNull() && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                list.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == quote)
            quote = QChar();
        else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\'')))
            quote = c;
        else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && i + 1 < exec.size())
            current.append(exec.at(++i));
        else
            current.append(c);
    }
    if (inArgument)
        list.append(current);
    return list;
}

QString plainLocale(QString locale)
{
    // The modifier is set aside first because it follows the encoding: "de_DE.UTF-8@euro" is cut
    // to "de_DE.UTF-8", then to "de_DE", and becomes "de_DE@euro".
    const qsizetype at = locale.indexOf(QLatin1Char('@'));
    const QString modifier = at >= 0 ? locale.sliced(at) : QString();
    if (at >= 0)
        locale.truncate(at);
    if (const qsizetype dot = locale.indexOf(QLatin1Char('.')); dot >= 0)
        locale.truncate(dot);
    return locale + modifier;
}

} // namespace

std::optional<DesktopEntry> parse(QByteArrayView text, const QStringList &locales)
{
    // Checked before any parsing, so the cost of a huge text stays at this comparison.
    if (text.size() > maximumSize)
        return std::nullopt;
    const auto group = KeyFile::group(text, "Desktop Entry");
    if (!group)
        return std::nullopt;
    DesktopEntry entry;
    entry.application = group->value("Type") == "Application";
    entry.hidden = isTrue(group->value("Hidden"));
    entry.name = cut(localised(*group, "Name", locales), longestName);
    // A relative path with folders is neither a theme name nor a file anyone can find.
    const QString icon = KeyFile::string(group->value("Icon")).trimmed();
    if (!icon.isEmpty() && (icon.startsWith(QLatin1Char('/')) || !icon.contains(QLatin1Char('/'))))
        entry.icon = icon;
    // Without an Exec line this is empty, which the index takes as no program to resolve.
    entry.program = program(KeyFile::string(group->value("Exec")));
    entry.tryExec = KeyFile::string(group->value("TryExec")).trimmed();
    entry.categories = KeyFile::list(group->value("Categories"));
    return entry;
}

QStringList localeVariants(const QString &language, const QString &lcAll, const QString &lcMessages,
                           const QString &lang)
{
    // A variable that is set but empty counts as unset, and the next one is asked.
    const QString locale = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    const QString plain = plainLocale(locale);
    // "C.UTF-8" has become "C" by now and ends here too, whatever LANGUAGE says.
    if (plain.isEmpty() || plain == QLatin1String("C") || plain == QLatin1String("POSIX"))
        return {};
    // gettext reads LANGUAGE only when a locale other than C is set.
    const QStringList wanted = language.isEmpty() ? QStringList{locale} : language.split(QLatin1Char(':'));
    QStringList variants;
    // A repeated variant keeps its first, more wanted place: "de_AT:de_DE" gives de_AT, de, de_DE,
    // with the second "de" dropped.
    const auto add = [&](const QString &variant) {
        if (!variant.isEmpty() && !variants.contains(variant))
            variants.append(variant);
    };
    for (const QString &each : wanted) {
        QString base = plainLocale(each);
        // plainLocale() has glued the modifier back on, so it is split off again to build the
        // variants with and without it: "ca_ES@valencia" gives ca_ES@valencia, ca_ES, ca@valencia,
        // ca.
        const qsizetype at = base.indexOf(QLatin1Char('@'));
        const QString modifier = at >= 0 ? base.sliced(at) : QString();
        base.truncate(at >= 0 ? at : base.size());
        const QString languageOnly = base.section(QLatin1Char('_'), 0, 0);
        if (!modifier.isEmpty())
            add(base + modifier);
        add(base);
        if (!modifier.isEmpty() && !languageOnly.isEmpty())
            add(languageOnly + modifier);
        add(languageOnly);
    }
    return variants;
}

QString program(const QString &exec)
{
    // Never destroyed: a thread left at its deadline may still use it while the program exits.
    static const QRegularExpression &assignment = *new QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    const QStringList list = arguments(exec);
    if (list.isEmpty())
        return {};
    // Only the last path component is compared, so "/usr/bin/env" is unwrapped as well.
    if (HolderScanner::lastPathComponent(list.first()) != QLatin1String("env"))
        return list.first();
    // These options take their value as a separate argument, which must be skipped with them or it
    // would pass for the program. In "env -u FOO BAR=1 foo %U" the step over -u also drops FOO,
    // BAR=1 matches as an assignment, and foo is returned.
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QString &argument = list.at(i);
        if (argument == QLatin1String("-u") || argument == QLatin1String("--unset") || argument == QLatin1String("-C")
            || argument == QLatin1String("--chdir"))
            ++i;
        else if (!argument.startsWith(QLatin1Char('-')) && !assignment.match(argument).hasMatch())
            return argument;
    }
    return {};
}

QString desktopId(const QString &relativePath)
{
    // 8 is the length of ".desktop": a file with nothing before the suffix has no id.
    if (!relativePath.endsWith(QLatin1String(".desktop")) || relativePath.size() == 8)
        return {};
    return QString(relativePath).replace(QLatin1Char('/'), QLatin1Char('-'));
}

bool isTerminal(const QString &appId, const DesktopEntry &entry)
{
    return entry.categories.contains(QLatin1String("TerminalEmulator")) || AppIdentities::isKnownTerminal(appId);
}

} // namespace DesktopEntries

namespace {

// Programs whose entries start something else: their process is not the application.
const char *const launchers[] = {"flatpak", "snap", "env", "gtk-launch", "xdg-open", "gio", "kde-open", "kde-open5",
                                 "kioclient", "kioclient5", "exo-open", "wine", "wine64", "java", "mono", "dotnet",
                                 "pkexec", "sudo", "steam", "electron"};

bool isLauncher(const QString &path)
{
    // The folder plays no part, and the names in the list must match in full, which is why
    // variants such as "wine64" have their own place there.
    const QString name = HolderScanner::lastPathComponent(path);
    if (Interpreters::isInterpreter(name))
        return true;
    for (const char *launcher : launchers) {
        if (name == QLatin1String(launcher))
            return true;
    }
    return false;
}

} // namespace

DesktopIndex::DesktopIndex(const QList<File> &files, const Resolver &resolve)
{
    // Holds the ids already decided, including those of entries that are then dropped.
    QSet<QString> seen;
    for (const File &file : files) {
        const QString appId = file.id.endsWith(QLatin1String(".desktop")) ? file.id.chopped(8) : QString();
        if (appId.isEmpty() || seen.contains(appId))
            continue;
        // Marked before the entry is judged: a hidden entry in an earlier folder must also
        // suppress the same id in later ones.
        seen.insert(appId);
        if (file.entry.hidden || !file.entry.application)
            continue;
        m_entries.insert(appId, file.entry);
        QStringList programs;
        for (const QString &program : {file.entry.program, file.entry.tryExec}) {
            const auto real = program.isEmpty() ? std::nullopt : resolve(program);
            if (real && !programs.contains(*real))
                programs.append(*real);
        }
        // Launchers stay in this list, so runs() can be true for a program that
        // applicationRunning() refuses to attribute.
        m_executables.insert(appId, programs);
        for (const QString &real : std::as_const(programs)) {
            if (isLauncher(real))
                continue;
            // A program is absent, owned by one id, or present without a value once a second id
            // claims it. That last state must stay in the hash: were it removed, a third claimant
            // would look like the only one.
            const auto runner = m_runners.find(real);
            if (runner == m_runners.end())
                m_runners.insert(real, appId);
            else if (*runner != appId)
                *runner = std::nullopt; // claimed by several: names none of them
        }
    }
}

const DesktopEntry *DesktopIndex::find(const QString &appId) const
{
    // The pointer leads into m_entries, so it must not outlive this index.
    const auto found = m_entries.constFind(appId);
    return found == m_entries.cend() ? nullptr : &*found;
}

std::optional<QString> DesktopIndex::applicationRunning(const QString &executable) const
{
    // value() gives an empty optional for an unknown program, the same answer as for a contested
    // one.
    return executable.isEmpty() ? std::nullopt : m_runners.value(executable);
}

bool DesktopIndex::runs(const QString &appId, const QString &executable) const
{
    // Paths are compared as plain strings against resolved ones, so the caller must pass the real
    // path; an unknown id has an empty list and gives false.
    return !executable.isEmpty() && m_executables.value(appId).contains(executable);
}
