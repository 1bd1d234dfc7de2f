// French counts 0 and 1 as singular; English, German and Spanish only 1; every other language
// (Chinese included) has one form.
#include "services/pluralrule.h"

namespace PluralRule {

QString category(qint64 n, QStringView language)
{
    static const QString one = QStringLiteral("one");
    static const QString other = QStringLiteral("other");
    if (language == u"fr")
        return static_cast<quint64>(n) < 2 ? one : other; // unsigned: a negative count is plural
    if (language == u"en" || language == u"de" || language == u"es")
        return n == 1 ? one : other;
    return other;
}

} // namespace PluralRule
