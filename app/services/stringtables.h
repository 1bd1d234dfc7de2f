// The per-language string tables compiled into the application (resources/strings/<lang>.json):
// flat JSON objects from dotted key to text.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace StringTables {

using Table = QHash<QString, QString>;

// Languages that have a table of their own, English first.
const QStringList &languages();

// The table of a language; an empty table for a language without one. Loaded once, on first use
// from any thread.
const Table &table(const QString &language);

// A flat JSON object whose values are all strings; anything else is rejected with the reason.
struct ParseResult {
    std::optional<Table> table;
    QString error;
};
ParseResult parse(const QByteArray &json);

} // namespace StringTables
