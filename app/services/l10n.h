// Every text the user sees, looked up by a dotted key in the table of the user's language, with
// "%1$@"-style positional and "%@" sequential placeholders, and plural forms chosen by count.
// The functions live in a namespace because a bare tr() inside a QObject would silently call
// QObject::tr instead.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <concepts>

namespace L10n {

// The language of the texts, the plural rules and date formats: the first of the user's UI
// languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) that has a table; "zh…" is "zh-Hans"; "en"
// when none has one. Re-read on every call.
QString language();
// The same choice from a given list of preferred languages (BCP 47 or POSIX spelling).
QString languageFor(const QStringList &preferred);

// n with the locale's digit grouping (1,234 / 1.234); the system locale when none is given.
QString number(qint64 n);
QString number(qint64 n, const QLocale &locale);

// The text of a key in a language's table, else in English, else the key itself.
QString text(const QString &key, const QString &language);

// Fills "%1$@", "%2$@" … first, then each remaining "%@" in turn with the arguments from the
// first on. A placeholder without an argument stays as written; extra arguments are ignored.
QString substitute(QString text, const QStringList &arguments);

QString tr(const QString &key, const QStringList &arguments = {});
// The key's plural form ("key.one" / "key.other") for count; the formatted count is argument 1.
QString trn(const QString &key, qint64 count, const QStringList &arguments = {});

// tr and trn for an explicit language and number locale.
QString trIn(const QString &language, const QString &key, const QStringList &arguments = {});
QString trnIn(const QString &language, const QLocale &locale, const QString &key, qint64 count,
              const QStringList &arguments = {});

template <typename... Args>
    requires(sizeof...(Args) > 0 && (std::convertible_to<const Args &, QString> && ...))
QString tr(const QString &key, const Args &...arguments)
{
    return tr(key, QStringList{QString(arguments)...});
}

template <typename... Args>
    requires(sizeof...(Args) > 0 && (std::convertible_to<const Args &, QString> && ...))
QString trn(const QString &key, qint64 count, const Args &...arguments)
{
    return trn(key, count, QStringList{QString(arguments)...});
}

} // namespace L10n
