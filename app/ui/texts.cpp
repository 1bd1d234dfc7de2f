/*
 * Forwards the pages' requests to L10n, turning variant arguments into strings and formatting
 * numbers in the language L10n reports at that call.
 */
#include "texts.h"

#include "services/l10n.h"

namespace {

QStringList strings(const QVariantList &list)
{
    QStringList out;
    // A value without a text form becomes an empty string, so later arguments keep their places.
    for (const QVariant &v : list)
        out << v.toString();
    return out;
}

QLocale chosenLocale()
{
    return QLocale(L10n::language());
}

} // namespace

QString Texts::tr(const QString &key, const QVariantList &arguments)
{
    return L10n::tr(key, strings(arguments));
}

QString Texts::trn(const QString &key, qint64 count, const QVariantList &arguments)
{
    return L10n::trn(key, count, strings(arguments));
}

QString Texts::number(qint64 n)
{
    return L10n::number(n, chosenLocale());
}

QString Texts::kindTitle(const QString &rawKind)
{
    return L10n::tr(QStringLiteral("kind.") + rawKind);
}
