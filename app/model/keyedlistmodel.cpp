// Keeping the rows in step with a new list: rows whose key is gone are removed, the others moved
// into the new order, new ones inserted where they belong, and a row whose record differs is
// reported changed. Never a reset: a reset is what rebuilds every delegate.
#include "keyedlistmodel.h"

#include <QHash>
#include <QSet>

KeyedListModel::KeyedListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QVariantList KeyedListModel::items() const
{
    QVariantList list;
    list.reserve(m_rows.size());
    for (const Row &row : m_rows)
        list << row.item;
    return list;
}

void KeyedListModel::setItems(const QVariantList &items)
{
    const int before = count();
    const QList<Row> target = keyed(items);
    bool same = target.size() == m_rows.size();
    for (qsizetype i = 0; same && i < target.size(); ++i)
        same = target[i].key == m_rows[i].key && target[i].item == m_rows[i].item;
    if (same)
        return;
    sync(target);
    emit itemsChanged();
    if (count() != before)
        emit countChanged();
}

void KeyedListModel::setKeyField(const QString &field)
{
    if (field == m_keyField)
        return;
    m_keyField = field;
    // Rows keyed by the old field would all look new: match them again under the new one.
    const QVariantList current = items();
    m_rows = keyed(current);
    emit keyFieldChanged();
}

QString KeyedListModel::keyAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].key : QString();
}

QList<KeyedListModel::Row> KeyedListModel::keyed(const QVariantList &items) const
{
    QList<Row> rows;
    rows.reserve(items.size());
    QHash<QString, int> seen;
    for (const QVariant &item : items) {
        QString key = item.typeId() == QMetaType::QVariantMap ? item.toMap().value(m_keyField).toString()
                                                              : item.toString();
        // A repeated key (two records that should not share one) still gets rows of its own,
        // matched by their order among their namesakes.
        if (const int n = seen[key]++; n > 0)
            key += QStringLiteral("\u0001%1").arg(n);
        rows.append({key, item});
    }
    return rows;
}

void KeyedListModel::sync(const QList<Row> &target)
{
    QSet<QString> wanted;
    for (const Row &row : target)
        wanted.insert(row.key);
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows[i].key))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Every row left is wanted; walk the new order and bring each into place.
    for (int i = 0; i < int(target.size()); ++i) {
        const Row &want = target[i];
        if (i >= m_rows.size() || m_rows[i].key != want.key) {
            int from = -1;
            for (int j = i + 1; j < int(m_rows.size()) && from < 0; ++j)
                from = m_rows[j].key == want.key ? j : -1;
            if (from < 0) {
                beginInsertRows({}, i, i);
                m_rows.insert(i, want);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
        }
        if (m_rows[i].item != want.item) {
            m_rows[i].item = want.item;
            emit dataChanged(index(i), index(i), {modelDataRole});
        }
    }
}

int KeyedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const
{
    if (index.parent().isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case modelDataRole:
        return row.item;
    case keyRole:
        return row.key;
    default:
        return {};
    }
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    return {{modelDataRole, QByteArrayLiteral("modelData")}, {keyRole, QByteArrayLiteral("key")}};
}
