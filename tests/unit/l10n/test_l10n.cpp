// Language choice, plural rules, placeholder filling and number formatting of the text layer.
#include "services/l10n.h"
#include "services/pluralrule.h"
#include "services/stringtables.h"

#include <QProcess>
#include <QtTest>

// Checks how the text layer picks a language, a plural form and a number format, and how it fills
// placeholders. Most tests pass the language or locale in explicitly, so they do not depend on the
// machine they run on. The pieces build on each other: a count and a language give a plural
// category, the category completes the key, the key finds the text in a table, and the arguments
// are put into that text. The last test covers the choice made from environment variables, which
// it does by starting the probe program with a prepared environment.
class TestL10n : public QObject {
    Q_OBJECT

private slots:
    void pluralCategory_data();
    void pluralCategory();
    void languageFor_data();
    void languageFor();
    void substitute_data();
    void substitute();
    void number_data();
    void number();
    void pluralFormChosenByLanguage_data();
    void pluralFormChosenByLanguage();
    void missingKeyShowsKey();
    void everyTableLoadsFromResources();
    void parseRejectsMalformedTables_data();
    void parseRejectsMalformedTables();
    void environmentDecidesLanguage_data();
    void environmentDecidesLanguage();
};

// French counts both 0 and 1 as "one", while English, German and Spanish do so for 1 alone.
// Chinese has a single form, and a language without a rule, such as pt or an empty string, gets
// "other" for 1 as well.
void TestL10n::pluralCategory_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fr 0") << qint64(0) << "fr" << "one";
    QTest::newRow("fr 1") << qint64(1) << "fr" << "one";
    QTest::newRow("fr 2") << qint64(2) << "fr" << "other";
    // Seen as unsigned, -1 is 18446744073709551615 and so "other"; a signed test for n below 2
    // would wrongly say "one".
    QTest::newRow("fr -1 (unsigned compare)") << qint64(-1) << "fr" << "other";
    QTest::newRow("en 0") << qint64(0) << "en" << "other";
    QTest::newRow("en 1") << qint64(1) << "en" << "one";
    QTest::newRow("en 21") << qint64(21) << "en" << "other";
    QTest::newRow("en -1") << qint64(-1) << "en" << "other";
    QTest::newRow("de 1") << qint64(1) << "de" << "one";
    QTest::newRow("es 1") << qint64(1) << "es" << "one";
    QTest::newRow("es 0") << qint64(0) << "es" << "other";
    QTest::newRow("zh-Hans 1") << qint64(1) << "zh-Hans" << "other";
    QTest::newRow("pt 1") << qint64(1) << "pt" << "other";
    QTest::newRow("empty language") << qint64(1) << "" << "other";
}

void TestL10n::pluralCategory()
{
    QFETCH(qint64, n);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(PluralRule::category(n, language), expected);
}

// The first preferred entry that has a table wins, with its region ignored and either separator
// accepted. Chinese in any script or region maps to zh-Hans, and English is the last resort.
void TestL10n::languageFor_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zh-Hant") << QStringList{"zh-Hant"} << "zh-Hans";
    QTest::newRow("zh-Hant-TW") << QStringList{"zh-Hant-TW", "en"} << "zh-Hans";
    QTest::newRow("zh_CN posix") << QStringList{"zh_CN"} << "zh-Hans";
    QTest::newRow("en-US") << QStringList{"en-US", "de"} << "en";
    QTest::newRow("fr_FR posix") << QStringList{"fr_FR"} << "fr";
    QTest::newRow("es-419") << QStringList{"es-419"} << "es";
    // Both Portuguese entries are passed over because there is no such table; the search goes on
    // to de-DE instead of stopping at English.
    QTest::newRow("pt-BR then de") << QStringList{"pt-BR", "pt", "de-DE"} << "de";
    QTest::newRow("pt-BR only") << QStringList{"pt-BR"} << "en";
    QTest::newRow("C locale") << QStringList{"C"} << "en";
    QTest::newRow("empty list") << QStringList{} << "en";
    QTest::newRow("empty entry") << QStringList{""} << "en";
}

void TestL10n::languageFor()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    QCOMPARE(L10n::languageFor(preferred), expected);
}

void TestL10n::substitute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QStringList sizes{"3 GB", "5 GB"};
    QTest::newRow("positional") << "%1$@ of %2$@ used" << sizes << "3 GB of 5 GB used";
    QTest::newRow("sequential") << "%@ of %@ used" << sizes << "3 GB of 5 GB used";
    QTest::newRow("reordered") << "%2$@ total, %1$@ used" << sizes << "5 GB total, 3 GB used";
    QTest::newRow("positional twice") << "%1$@/%1$@" << QStringList{"a"} << "a/a";
    // A placeholder without an argument stays visible in the text and is not replaced by nothing.
    QTest::newRow("missing argument stays") << "%1$@ and %2$@" << QStringList{"one"} << "one and %2$@";
    QTest::newRow("sequential runs out") << "%@, %@, %@" << QStringList{"a", "b"} << "a, b, %@";
    QTest::newRow("extra arguments ignored") << "just %@" << QStringList{"a", "b", "c"} << "just a";
    QTest::newRow("no placeholders") << "plain" << QStringList{"a"} << "plain";
    // Positional placeholders do not advance the sequential count, so the first %@ still takes
    // argument one and "b" goes unused.
    QTest::newRow("sequential restarts after positional") << "%1$@ and %@" << QStringList{"a", "b"} << "a and a";
    // This asks for argument twelve, which does not exist, so it stays whole; its leading "%1"
    // must not be taken for argument one.
    QTest::newRow("%12$@ is not %1$@") << "%12$@|%1$@" << QStringList{"x"} << "%12$@|x";
    // Inserted text is not searched again. Replacing one placeholder after another in the result
    // would put "b" into the first argument and give "b / %@".
    QTest::newRow("argument holding %@ is shown as is") << "%@ / %@" << QStringList{"%@", "b"} << "%@ / b";
    QTest::newRow("argument holding %2$@ is shown as is") << "%1$@ %2$@" << QStringList{"%2$@", "b"} << "%2$@ b";
    QTest::newRow("no arguments") << "%@ %1$@" << QStringList{} << "%@ %1$@";
    // A placeholder ends at its first @, so the second @ in "%1$@@" is ordinary text.
    QTest::newRow("case-sensitive") << "%1$@ %1$@@ %@" << QStringList{"x"} << "x x@ x";
}

void TestL10n::substitute()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(L10n::substitute(text, arguments), expected);
}

void TestL10n::number_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en 1234") << QLocale(QLocale::English, QLocale::UnitedStates) << qint64(1234) << "1,234";
    QTest::newRow("de 1234") << QLocale(QLocale::German, QLocale::Germany) << qint64(1234) << "1.234";
    QTest::newRow("en -1234567") << QLocale(QLocale::English) << qint64(-1234567) << "-1,234,567";
    QTest::newRow("en 7") << QLocale(QLocale::English) << qint64(7) << "7";
    // QLocale::c() leaves out group separators by default, so the comma shows that L10n::number
    // groups the digits anyway.
    QTest::newRow("C still grouped") << QLocale::c() << qint64(1234) << "1,234";
}

void TestL10n::number()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, n);
    QFETCH(QString, expected);
    QCOMPARE(L10n::number(n, locale), expected);
}

void TestL10n::pluralFormChosenByLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("form");
    QTest::newRow("fr 0 uses one") << "fr" << qint64(0) << "one";
    QTest::newRow("en 0 uses other") << "en" << qint64(0) << "other";
    QTest::newRow("en 1 uses one") << "en" << qint64(1) << "one";
    QTest::newRow("de 2 uses other") << "de" << qint64(2) << "other";
    QTest::newRow("zh-Hans 1 uses other") << "zh-Hans" << qint64(1) << "other";
}

void TestL10n::pluralFormChosenByLanguage()
{
    QFETCH(QString, language);
    QFETCH(qint64, count);
    QFETCH(QString, form);
    const QLocale locale(QLocale::English);
    const QString key = QStringLiteral("drive.partitions.") + form;
    // Without this check a missing key would make the expected text empty and the failure below
    // harder to understand.
    QVERIFY(StringTables::table(language).contains(key));
    // Builds the expected text by hand from the form named in the row, so trnIn is checked against
    // the table and not against its own choice.
    const QString expected = L10n::substitute(StringTables::table(language).value(key), {QString::number(count)});
    QCOMPARE(L10n::trnIn(language, locale, QStringLiteral("drive.partitions"), count), expected);
    // Catches a translation that has lost its placeholder, which the comparison above would let
    // through because both sides lack the number.
    QVERIFY(expected.contains(QString::number(count)));
}

void TestL10n::missingKeyShowsKey()
{
    QCOMPARE(L10n::tr(QStringLiteral("drive.noSuchKey")), QStringLiteral("drive.noSuchKey"));
    QCOMPARE(L10n::trIn("de", QStringLiteral("drive.noSuchKey"), {"x"}), QStringLiteral("drive.noSuchKey"));
    // For a plural the key shown includes the chosen form: 3 in English is "other", hence the
    // suffix.
    QCOMPARE(L10n::trnIn("en", QLocale(QLocale::English), QStringLiteral("drive.noSuchKey"), 3),
             QStringLiteral("drive.noSuchKey.other"));
    // A language without a table reads the English one.
    QCOMPARE(L10n::text(QStringLiteral("menu.quit"), "pt"), StringTables::table("en").value("menu.quit"));
}

void TestL10n::everyTableLoadsFromResources()
{
    // The threshold only has to tell a loaded table from an empty or badly cut one; the language
    // is printed on failure.
    for (const QString &language : StringTables::languages())
        QVERIFY2(StringTables::table(language).size() > 100, qPrintable(language));
    // The table lookup itself does not fall back to English; L10n::text does that, as the test
    // above shows.
    QVERIFY(StringTables::table("pt").isEmpty());
}

// A table must be one flat JSON object whose values are strings; valid JSON of another shape is
// refused too.
void TestL10n::parseRejectsMalformedTables_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{\"a\": ");
    QTest::newRow("array") << QByteArray("[\"a\"]");
    QTest::newRow("number value") << QByteArray("{\"a.b\": 3}");
    QTest::newRow("nested object") << QByteArray("{\"a\": {\"b\": \"c\"}}");
    // The bytes 0xff and 0xfe never occur in valid UTF-8.
    QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
}

void TestL10n::parseRejectsMalformedTables()
{
    QFETCH(QByteArray, json);
    const auto result = StringTables::parse(json);
    QVERIFY(!result.table);
    QVERIFY(!result.error.isEmpty());
}

void TestL10n::environmentDecidesLanguage_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("number");
    QTest::newRow("LANG de") << QStringList{"LANG=de_DE.UTF-8"} << "de" << "1.234";
    // The number uses French grouping, a narrow no-break space, so LC_ALL decides both results
    // here.
    QTest::newRow("LC_ALL fr over LANG en") << QStringList{"LANG=en_US.UTF-8", "LC_ALL=fr_FR.UTF-8"} << "fr"
                                           << QStringLiteral("1\u202f234");
    QTest::newRow("LANGUAGE zh_TW") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=zh_TW"} << "zh-Hans" << "1,234";
    QTest::newRow("LANGUAGE pt then es") << QStringList{"LANG=pt_BR.UTF-8", "LANGUAGE=pt_BR:es"} << "es" << "1.234";
    // Language and number format are chosen separately: the text falls back to English while the
    // number keeps the Brazilian point.
    QTest::newRow("pt only falls back to en") << QStringList{"LANG=pt_BR.UTF-8"} << "en" << "1.234";
    QTest::newRow("C") << QStringList{"LANG=C"} << "en" << "1,234";
}

void TestL10n::environmentDecidesLanguage()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, language);
    QFETCH(QString, number);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the developer's session would otherwise override a row; a leftover
    // LC_ALL, for example, beats the LANG being tested.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LANG"})
        env.remove(QString::fromLatin1(name));
    // Splits at the first equals sign, so "LANG=de_DE.UTF-8" sets LANG to de_DE.UTF-8.
    for (const QString &entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(VORNIK_L10N_PROBE), {});
    // Also fails when the probe could not be started, not only when it takes longer than 20
    // seconds.
    QVERIFY(probe.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
    // value() gives an empty string for a line that was not printed, so short output fails the
    // comparison instead of reading past the list.
    QCOMPARE(lines.value(0), language);
    QCOMPARE(lines.value(1), number);
    // The probe prints the text for a count of 1, which needs ".other" in Chinese and ".one" in
    // the other languages tested.
    const QString form = PluralRule::category(1, language) == "one" ? ".one" : ".other";
    QCOMPARE(lines.value(2), L10n::substitute(StringTables::table(language).value("drive.partitions" + form), {"1"}));
}

QTEST_GUILESS_MAIN(TestL10n)
#include "test_l10n.moc"
