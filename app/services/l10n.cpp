// Language choice, number formatting and placeholder substitution over the string tables.
#include "services/l10n.h"

#include "services/pluralrule.h"
#include "services/stringtables.h"

namespace {

// "zh-Hant-TW" -> "zh-Hans", "pt_BR" -> "pt", "en-US" -> "en".
QString normalised(const QString &entry)
{
    if (entry.startsWith(u"zh"))
        return QStringLiteral("zh-Hans");
    return entry.left(2);
}

// The text is kept in pieces so that only the table's own text is searched for placeholders:
// an argument such as a volume named "%@" is shown as it is, never filled in.
struct Piece {
    QString text;
    bool fromTable;
};
using Pieces = QList<Piece>;

// Puts the argument in place of every occurrence of one placeholder. Inserted arguments are marked
// as not from the table, so later passes copy them unchanged.
Pieces fillEvery(const Pieces &pieces, const QString &placeholder, const QString &argument)
{
    Pieces out;
    for (const Piece &piece : pieces) {
        if (!piece.fromTable) {
            out.append(piece);
            continue;
        }
        // split() keeps empty parts, so n occurrences give n + 1 parts with the argument between
        // neighbours: "%1$@ of %1$@" becomes "", argument, " of ", argument, "".
        const QStringList parts = piece.text.split(placeholder);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out.append({argument, false});
            out.append({parts.at(i), true});
        }
    }
    return out;
}

// Each "%@" left, in reading order, takes the next argument, starting from the first.
Pieces fillInTurn(const Pieces &pieces, const QStringList &arguments)
{
    Pieces out;
    // Counts across all pieces, so text already cut up by a positional fill goes on with the next
    // argument instead of starting again.
    qsizetype next = 0;
    for (const Piece &piece : pieces) {
        if (!piece.fromTable) {
            out.append(piece);
            continue;
        }
        qsizetype from = 0;
        // The count is tested before the search: once the arguments run out the loop ends, and any
        // further "%@" stays in the tail appended below.
        for (qsizetype at; next < arguments.size() && (at = piece.text.indexOf(u"%@", from)) >= 0; from = at + 2) {
            out.append({piece.text.mid(from, at - from), true});
            out.append({arguments.at(next++), false});
        }
        out.append({piece.text.mid(from), true});
    }
    return out;
}

} // namespace

namespace L10n {

QString languageFor(const QStringList &preferred)
{
    const QStringList &available = StringTables::languages();
    for (const QString &entry : preferred) {
        const QString candidate = normalised(entry);
        // The user's order wins, not the tables': with tables for "en" and "pt" only, {"sv-SE",
        // "pt_BR", "en"} gives "pt".
        if (available.contains(candidate))
            return candidate;
    }
    return QStringLiteral("en");
}

QString language()
{
    return languageFor(QLocale::system().uiLanguages());
}

QString number(qint64 n, const QLocale &locale)
{
    QLocale grouped = locale;
    // Grouping is forced on even for a locale that omits it, as the C locale does; the other
    // number options are kept.
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString formatted = grouped.toString(n);
    return formatted.isEmpty() ? QString::number(n) : formatted;
}

QString number(qint64 n)
{
    return number(n, QLocale::system());
}

QString text(const QString &key, const QString &language)
{
    const auto &own = StringTables::table(language);
    if (const auto it = own.constFind(key); it != own.cend())
        return *it;
    const auto &english = StringTables::table(QStringLiteral("en"));
    if (const auto it = english.constFind(key); it != english.cend())
        return *it;
    return key;
}

QString substitute(QString text, const QStringList &arguments)
{
    Pieces pieces{{std::move(text), true}};
    // arg() replaces the "%1" inside "%%1$@" and leaves the first percent sign, so i = 0 looks for
    // "%1$@" and i = 1 for "%2$@". The "$@" ending keeps "%1$@" from matching within "%10$@".
    for (qsizetype i = 0; i < arguments.size(); ++i)
        pieces = fillEvery(pieces, QStringLiteral("%%1$@").arg(i + 1), arguments.at(i));
    pieces = fillInTurn(pieces, arguments);
    QString result;
    for (const Piece &piece : pieces)
        result += piece.text;
    return result;
}

QString trIn(const QString &language, const QString &key, const QStringList &arguments)
{
    return substitute(text(key, language), arguments);
}

QString trnIn(const QString &language, const QLocale &locale, const QString &key, qint64 count,
              const QStringList &arguments)
{
    const QString form = key + u'.' + PluralRule::category(count, language);
    // The count goes in front, so the caller's first argument is "%2$@" in the text. The language
    // picks the plural form while the locale only formats the digits.
    return substitute(text(form, language), QStringList{number(count, locale)} + arguments);
}

QString tr(const QString &key, const QStringList &arguments)
{
    return trIn(language(), key, arguments);
}

QString trn(const QString &key, qint64 count, const QStringList &arguments)
{
    return trnIn(language(), QLocale::system(), key, count, arguments);
}

} // namespace L10n
