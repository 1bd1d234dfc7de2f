// The ordering a file browser uses for names: letter case ignored, runs of digits by value,
// locale-aware, so "Photos 9" comes before "Photos 10".
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace NaturalCompare {

// <0, 0 or >0 like strcmp.
int compare(const QString &a, const QString &b);

// The same for two names in printable ASCII, without a collator, where the language's collation
// orders ASCII as the root collation does; std::nullopt for other names.
std::optional<int> inRootOrder(QStringView a, QStringView b);

} // namespace NaturalCompare
