// The ordering a file browser uses for names: letter case ignored, runs of digits by value,
// locale-aware, so "Photos 9" comes before "Photos 10".
#pragma once

#include <QString>

namespace NaturalCompare {

// <0, 0 or >0 like strcmp.
int compare(const QString &a, const QString &b);

} // namespace NaturalCompare
