// Loads the string tables from the application's resources once, and parses them strictly so a
// broken table shows up as keys on screen and in the tests rather than as half a table.
#include "services/stringtables.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

using Tables = QHash<QString, StringTables::Table>;

Tables loadAll()
{
    Tables tables;
    for (const QString &language : StringTables::languages()) {
        QFile file(QStringLiteral(":/strings/%1.json").arg(language));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto parsed = StringTables::parse(file.readAll()); parsed.table)
            tables.insert(language, std::move(*parsed.table));
    }
    return tables;
}

} // namespace

namespace StringTables {

const QStringList &languages()
{
    static const QStringList list{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                  QStringLiteral("es"), QStringLiteral("zh-Hans")};
    return list;
}

const Table &table(const QString &language)
{
    static const Tables tables = loadAll(); // thread-safe initialisation of a local static
    static const Table none;
    const auto it = tables.constFind(language);
    return it == tables.cend() ? none : *it;
}

ParseResult parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("offset %1: %2").arg(error.offset).arg(error.errorString())};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("the top level is not an object")};
    Table table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {std::nullopt, QStringLiteral("the value of \"%1\" is not a string").arg(it.key())};
        table.insert(it.key(), it.value().toString());
    }
    return {std::move(table), {}};
}

} // namespace StringTables
