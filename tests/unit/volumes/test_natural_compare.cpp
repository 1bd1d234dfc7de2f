// Names in printable ASCII are compared without a collator (it loads ICU's collation data); the
// result must be the collator's, in every language the shortcut is taken for.
#include "volumes/naturalcompare.h"

#include <QCollator>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A collator promises only the sign of its result, so both sides are brought to -1, 0 or 1 before
// they are compared.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Numeric mode and ignored case are the settings the shortcut has to reproduce; with others the
// comparison in agreesWithTheCollator() would mean nothing.
QCollator collatorFor(QLocale::Language language)
{
    QCollator c{QLocale(language)};
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// Names close to each other, so the comparison reaches past the first character: a random name
// and the same name with one or two characters changed, inserted or removed.
QPair<QString, QString> closePair(QRandomGenerator &random)
{
    // Printable ASCII only, so inRootOrder() has to answer for every pair. Zero appears four times
    // to make leading zeros and runs of zeros common, and letters come in both cases.
    static const QString alphabet =
        QStringLiteral(" _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0000123456789aAbBcCxXyYzZ");
    const auto pick = [&] { return alphabet.at(random.bounded(int(alphabet.size()))); };
    QString a;
    // Gives 0 to 8 characters, so empty names occur too.
    for (int n = random.bounded(9); n > 0; --n)
        a += pick();
    QString b = a;
    for (int edits = 1 + random.bounded(2); edits > 0; --edits) {
        // The position may be one past the end, which is right for an insertion but not for
        // removing or replacing; those two then change nothing, so a pair can also turn out equal.
        const int at = b.isEmpty() ? 0 : random.bounded(int(b.size()) + 1);
        switch (random.bounded(3)) {
        case 0: b.insert(at, pick()); break;
        case 1:
            if (at < b.size())
                b.remove(at, 1);
            break;
        default:
            if (at < b.size())
                b[at] = pick();
        }
    }
    return {a, b};
}

} // namespace

class TestNaturalCompare : public QObject {
    Q_OBJECT

private slots:
    void asAPersonSortsNames_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numbers by value") << "Photos 9" << "Photos 10" << -1;
        // Equal, not merely close: both digit runs have the value 7, and no tie-break by length
        // follows.
        QTest::newRow("leading zeros do not count") << "Disk 007" << "Disk 7" << 0;
        QTest::newRow("a run of zeros is 0") << "x00" << "x0" << 0;
        QTest::newRow("case ignored") << "BACKUP" << "backup" << 0;
        QTest::newRow("space before a digit") << "a 1" << "a1" << -1;
        QTest::newRow("punctuation before digits") << "a-b" << "a1" << -1;
        QTest::newRow("digits before letters") << "9" << "a" << -1;
        QTest::newRow("prefix first") << "Card" << "Card 2" << -1;
        QTest::newRow("empty first") << "" << "a" << -1;
        // These have 23 digits while a 64-bit number has at most 20, so the values cannot be
        // compared by converting them to integers.
        QTest::newRow("numbers longer than 64 bits") << "12345678901234567890123" << "12345678901234567890124" << -1;
    }

    void asAPersonSortsNames()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(NaturalCompare::inRootOrder(a, b), std::optional(order));
        // Swapping the names must flip the sign, and equal names must stay at 0, or a sort using
        // this order would be inconsistent.
        QCOMPARE(NaturalCompare::inRootOrder(b, a), std::optional(-order));
    }

    void leavesOtherNamesToTheCollator()
    {
        // Declined in turn for a letter outside ASCII, for a control character, and for a run of
        // 300 digits, although that name is plain ASCII.
        QCOMPARE(NaturalCompare::inRootOrder(u"Fotos Ä", u"Fotos B"), std::nullopt);
        QCOMPARE(NaturalCompare::inRootOrder(u"tab\there", u"tab"), std::nullopt);
        QCOMPARE(NaturalCompare::inRootOrder(QString(300, u'1'), u"1"), std::nullopt);
        // Whichever way a name is compared, the answer is the collator's.
        const QCollator collator = collatorFor(QLocale::system().language() == QLocale::C ? QLocale::English
                                                                                         : QLocale::system().language());
        // The last pair is plain ASCII and the first two are not, so compare() is tested both with
        // the shortcut and with the collator behind it.
        for (const auto &[a, b] : {std::pair{u"Fotos Ä"_qs, u"Fotos B"_qs}, {u"Ärger"_qs, u"Aerger"_qs}, {u"b"_qs, u"A"_qs}})
            QCOMPARE(sign(NaturalCompare::compare(a, b)), sign(collator.compare(a, b)));
    }

    void agreesWithTheCollator_data()
    {
        QTest::addColumn<QLocale::Language>("language");
        for (auto language : {QLocale::English, QLocale::German, QLocale::French, QLocale::Spanish, QLocale::Italian,
                              QLocale::Portuguese, QLocale::Dutch})
            QTest::newRow(qPrintable(QLocale::languageToString(language))) << language;
    }

    void agreesWithTheCollator()
    {
        QFETCH(QLocale::Language, language);
        const QCollator collator = collatorFor(language);
        // A fixed seed, made anew for each language, gives the same 20000 pairs in every run, so a
        // failure can be repeated.
        QRandomGenerator random(20261217);
        for (int n = 0; n < 20000; ++n) {
            const auto [a, b] = closePair(random);
            const auto ours = NaturalCompare::inRootOrder(a, b);
            // No answer is a failure as well: otherwise a shortcut that declined everything would
            // pass.
            QVERIFY(ours);
            // Compared by hand so that the message can show both names, without which a failure
            // among random pairs could hardly be traced.
            if (*ours != sign(collator.compare(a, b)))
                QFAIL(qPrintable(QStringLiteral("\"%1\" against \"%2\": %3, the collator says %4")
                                     .arg(a, b)
                                     .arg(*ours)
                                     .arg(collator.compare(a, b))));
        }
    }
};

QTEST_GUILESS_MAIN(TestNaturalCompare)
#include "test_natural_compare.moc"
