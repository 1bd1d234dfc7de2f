// A list for a page's Repeater that keeps each row's identity across updates: given the whole
// list again, it removes, moves and inserts rows by key and signals a change only for the rows
// whose record differs. Delegates therefore outlive a rescan, and with them the keyboard focus
// and a press under way; a re-published array would rebuild every row.
#pragma once

#include <QAbstractListModel>
#include <QVariantList>

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    // The records, usually variant maps; setting the same list again changes nothing.
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    // The field of a record that names it ("key" unless told); a record that is not a map is
    // its own key.
    Q_PROPERTY(QString keyField READ keyField WRITE setKeyField NOTIFY keyFieldChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `modelData` is the record, as a delegate of a plain array would see it.
    enum Role { modelDataRole = Qt::UserRole + 1, keyRole };

    explicit KeyedListModel(QObject *parent = nullptr);

    QVariantList items() const;
    void setItems(const QVariantList &items);
    QString keyField() const { return m_keyField; }
    void setKeyField(const QString &field);
    int count() const { return int(m_rows.size()); }
    // The row's key as used for matching: the key field, marked with its rank when repeated.
    QString keyAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void itemsChanged();
    void keyFieldChanged();
    void countChanged();

private:
    struct Row {
        QString key;
        QVariant item;
    };
    QList<Row> keyed(const QVariantList &items) const;
    void sync(const QList<Row> &target);

    QList<Row> m_rows;
    QString m_keyField = QStringLiteral("key");
};
