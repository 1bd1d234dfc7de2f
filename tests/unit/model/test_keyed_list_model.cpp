// The keyed list behind the pages' rows: after any new list, every row whose key survived is the
// same row (its persistent index follows it), only rows whose record differs are reported
// changed, the contents are the new list in its order, and nothing is ever reset.
#include "model/keyedlistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// "a=1 b=2": records {key: a, value: 1}, {key: b, value: 2}; "-" is the empty list.
QVariantList records(const QString &spec)
{
    QVariantList list;
    for (const QString &word : spec.split(u' ', Qt::SkipEmptyParts)) {
        if (word == u"-")
            continue;
        const QStringList parts = word.split(u'=');
        // split() returns at least one part, so parts[0] exists. value(1) gives an empty string
        // for a word without "=", where parts[1] would assert. Values stay strings: "a=1" becomes
        // {key: "a", value: "1"}.
        list << QVariantMap{{QStringLiteral("key"), parts[0]}, {QStringLiteral("value"), parts.value(1)}};
    }
    return list;
}

QString keyOf(const QVariant &record)
{
    return record.toMap().value(QStringLiteral("key")).toString();
}

} // namespace

class TestKeyedListModel : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowTheirKeys_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("changed"); // keys whose record differs
        QTest::newRow("same list") << "a=1 b=1" << "a=1 b=1" << QStringList();
        QTest::newRow("one record changes") << "a=1 b=1 c=1" << "a=1 b=2 c=1" << QStringList{"b"};
        QTest::newRow("inserted before") << "b=1 c=1" << "a=1 b=1 c=1" << QStringList();
        QTest::newRow("inserted between, neighbour changes") << "a=1 c=1" << "a=1 b=1 c=2" << QStringList{"c"};
        QTest::newRow("first removed") << "a=1 b=1 c=1" << "b=1 c=1" << QStringList();
        QTest::newRow("all removed") << "a=1 b=1" << "-" << QStringList();
        QTest::newRow("from nothing") << "-" << "a=1 b=1" << QStringList();
        QTest::newRow("reversed") << "a=1 b=1 c=1 d=1" << "d=1 c=1 b=1 a=1" << QStringList();
        // Rows can move and change at once. The expected keys stand in the order of the report: c
        // ends at row 1 with value 2, a at row 2 with value 3.
        QTest::newRow("rotated and changed") << "a=1 b=1 c=1" << "b=1 c=2 a=3" << QStringList{"c", "a"};
        QTest::newRow("replaced, one kept") << "a=1 b=1 c=1" << "x=1 b=1 y=1" << QStringList();
        // Equal keys pair up in order: a=1 stays a=1 and a=2 becomes a=3, which is one change.
        // Paired crosswise, both would differ and "a" would be reported twice.
        QTest::newRow("repeated keys") << "a=1 a=2 b=1" << "b=1 a=1 a=3" << QStringList{"a"};
    }
    void rowsFollowTheirKeys()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, changed);
        KeyedListModel model;
        // Checks the model's signals and indexes while it changes and turns a violation into a
        // test failure. It is attached before the first setItems so that the initial fill is
        // checked too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems(records(before));
        QCOMPARE(model.items(), records(before));

        // Persistent indexes are taken from the old rows before the second setItems. The model has
        // to move or invalidate them itself, which is what the loop over rows checks.
        QList<QPersistentModelIndex> rows;
        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i) {
            rows << QPersistentModelIndex(model.index(i));
            keys << model.keyAt(i);
        }
        // The spies start after the first fill, so they count signals of the second setItems
        // alone.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy itemsChanged(&model, &KeyedListModel::itemsChanged);
        model.setItems(records(after));

        QCOMPARE(model.items(), records(after));
        QCOMPARE(model.rowCount(), records(after).size());
        QCOMPARE(reset.size(), 0);
        // A layout change would be another way to announce a new order. Ruling it out means that
        // even "reversed" has to be done with row operations.
        QCOMPARE(layout.size(), 0);
        // One signal covers the whole update, however many rows moved, and an equal list gives
        // none.
        QCOMPARE(itemsChanged.size(), before == after ? 0 : 1);
        QStringList newKeys;
        for (int i = 0; i < model.rowCount(); ++i)
            newKeys << model.keyAt(i);
        for (int i = 0; i < rows.size(); ++i) {
            // contains() ignores how often a key occurs, so this check does not fit a data row
            // that drops one of several equal keys.
            const bool kept = newKeys.contains(keys[i]);
            QCOMPARE(rows[i].isValid(), kept);
            if (kept)
                QCOMPARE(model.keyAt(rows[i].row()), keys[i]);
        }
        QStringList reported;
        for (const QList<QVariant> &args : dataChanged) {
            const auto from = args[0].value<QModelIndex>(), to = args[1].value<QModelIndex>();
            // One signal may span several rows. They are looked up in the final model, so the row
            // numbers fit only if dataChanged comes once later moves can no longer shift them.
            for (int row = from.row(); row <= to.row(); ++row)
                reported << keyOf(model.data(model.index(row), KeyedListModel::modelDataRole));
        }
        QCOMPARE(reported, changed);
    }

    void rolesAndKeyField()
    {
        KeyedListModel model;
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(KeyedListModel::modelDataRole), QByteArray("modelData"));
        model.setKeyField(QStringLiteral("mountPath"));
        const QVariantMap one{{"mountPath", "/media/ONE"}, {"name", "ONE"}};
        const QVariantMap two{{"mountPath", "/media/TWO"}, {"name", "TWO"}};
        model.setItems({one, two});
        QCOMPARE(model.data(model.index(1), KeyedListModel::modelDataRole), QVariant(two));
        QCOMPARE(model.data(model.index(0), KeyedListModel::keyRole), QVariant("/media/ONE"));
        // With two items, index(2) is out of range and therefore invalid, and data() must answer
        // that with an empty variant.
        QCOMPARE(model.data(model.index(2), KeyedListModel::modelDataRole), QVariant());

        // Renamed, same mount: the same row, changed.
        QPersistentModelIndex first(model.index(0));
        QVariantMap renamed = one;
        renamed["name"] = "UNO";
        // The spy adds up over both updates: two rows to two rows emits nothing, two to one emits
        // once.
        QSignalSpy count(&model, &KeyedListModel::countChanged);
        model.setItems({renamed, two});
        QVERIFY(first.isValid());
        QCOMPARE(first.data(KeyedListModel::modelDataRole), QVariant(renamed));
        QCOMPARE(count.size(), 0);
        model.setItems({two});
        QCOMPARE(count.size(), 1);
        QCOMPARE(model.count(), 1);

        // Plain values are their own keys.
        KeyedListModel plain;
        plain.setItems({"x", "y"});
        QPersistentModelIndex y(plain.index(1));
        // Removing "x" shifts "y" from row 1 to row 0, and its persistent index must follow; "z"
        // is new.
        plain.setItems({"y", "z"});
        QCOMPARE(y.row(), 0);
        QCOMPARE(plain.items(), (QVariantList{"y", "z"}));
    }
};

QTEST_GUILESS_MAIN(TestKeyedListModel)
#include "test_keyed_list_model.moc"
