// Which plural form a count takes in a language: the tables carry "one" and "other" forms.
#pragma once

#include <QString>

namespace PluralRule {

// "one" or "other".
QString category(qint64 n, QStringView language);

} // namespace PluralRule
