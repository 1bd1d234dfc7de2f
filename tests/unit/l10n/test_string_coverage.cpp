// Every key the interface looks up must exist in every language's table, with the same
// placeholders as English: a missing key shows up as "drive.usage" on screen, a lost
// placeholder drops a volume name or a count from the text.
#include "services/stringtables.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <set>

namespace {

// One row states what a key's text must satisfy in each language. {"drives.ejectingAll", 2, false}
// asks for that exact key with arguments 1 and 2, no more and no fewer. For a plural key the same
// count applies to each form, so a ".one" text must also show its number.
struct KeyUse {
    const char *key;
    int arguments; // for a plural key, the count is argument 1
    // When true, the bare key is not looked up in the tables; the forms that formsOf() derives
    // from it are.
    bool plural;
};

// The keys the pages, the model, the shell and the services look up, including those built from
// a prefix ("kind." + kind, "role." + role) that no scan of the sources can find.
const KeyUse interfaceKeys[] = {
    {"action.back", 0, false}, {"action.cancel", 0, false}, {"action.checkFile", 0, false},
    {"action.eject", 0, false}, {"action.ejectAll", 0, false}, {"action.ejectDisk", 0, false},
    {"action.forceEject", 0, false}, {"action.forceEjectEllipsis", 0, false}, {"action.forceQuit", 0, false},
    {"action.quitApp", 0, false}, {"action.retry10", 0, false}, {"action.retryEject", 0, false},
    {"action.unmount", 0, false},
    {"banner.ejected", 1, false}, {"banner.ejectedMany", 1, true}, {"banner.fileGone", 0, false},
    {"banner.noResponse", 1, false}, {"banner.removed", 0, false},
    {"confirm.forceEject.message", 0, false}, {"confirm.forceEject.title", 0, false},
    {"confirm.forceQuit.message", 0, false}, {"confirm.forceQuit.title", 1, false},
    {"consent.agree", 0, false}, {"consent.decline", 0, false}, {"consent.intro", 0, false},
    {"consent.item.features", 0, false}, {"consent.item.id", 0, false}, {"consent.item.install", 0, false},
    {"consent.item.modified", 0, false}, {"consent.later", 0, false}, {"consent.never", 0, false},
    {"consent.neverTitle", 0, false}, {"consent.readPrivacy", 0, false}, {"consent.sendsTitle", 0, false},
    {"consent.title", 0, false}, {"consent.why", 0, false}, {"consent.whyTitle", 0, false},
    {"declined.back", 0, false}, {"declined.body", 0, false}, {"declined.quit", 0, false},
    {"declined.title", 0, false},
    {"drive.ejecting", 0, false}, {"drive.hidePartitions", 0, false}, {"drive.noResponse", 0, false},
    {"drive.partitions", 1, true}, {"drive.showPartitions", 0, false}, {"drive.usage", 2, false},
    {"drives.ejectingAll", 2, false}, {"drives.empty", 0, false}, {"drives.emptyHint", 0, false},
    {"drives.loading", 0, false}, {"drop.hint", 0, false},
    {"file.again", 0, false}, {"file.count", 1, true}, {"file.none", 0, false}, {"file.panelMessage", 0, false},
    {"file.panelPrompt", 0, false}, {"file.title", 1, false},
    {"holder.files", 1, true}, {"holder.quitting", 0, false}, {"holders.count", 1, true}, {"holders.uninspectable", 1, true},
    {"holders.retrying", 0, false}, {"holders.scanning", 0, false}, {"holders.title", 1, false},
    {"kind.usb", 0, false}, {"kind.thunderbolt", 0, false}, {"kind.card", 0, false},
    {"kind.diskImage", 0, false}, {"kind.network", 0, false}, {"kind.timeMachine", 0, false},
    {"kind.other", 0, false},
    {"login.error", 1, false}, {"login.needsApproval", 0, false},
    {"menu.checkUpdates", 0, false}, {"menu.close", 0, false}, {"menu.open", 0, false}, {"menu.quit", 0, false},
    {"menu.settings", 0, false}, {"menu.window", 0, false},
    {"notify.blocked", 2, false}, {"notify.blockedUnknown", 1, false}, {"notify.update", 1, false},
    {"role.spotlight", 0, false}, {"role.timeMachine", 0, false}, {"role.photos", 0, false},
    {"role.fsevents", 0, false}, {"role.quickLook", 0, false}, {"role.finder", 0, false},
    {"role.versions", 0, false}, {"role.kernel", 0, false}, {"role.otherSystem", 0, false},
    {"settings.autoUpdate", 0, false}, {"settings.checkNow", 0, false}, {"settings.free", 0, false},
    {"settings.login", 0, false}, {"settings.privacy", 0, false}, {"settings.stats", 0, false},
    {"settings.statsAgreed", 1, false}, {"settings.statsLast", 1, false}, {"settings.statsNotAgreed", 0, false},
    {"settings.statsNotYet", 0, false}, {"settings.title", 0, false}, {"settings.version", 2, false},
    {"settings.watchFinder", 0, false}, {"settings.watchFinderNote", 0, false}, {"settings.website", 0, false},
    {"settings.withdraw", 0, false}, {"settings.withdrawNote", 0, false},
    {"status.drives", 1, true},
    {"unknown.noResponse", 0, false}, {"unknown.process", 2, false}, {"unknown.retryingIn", 1, false},
    {"unknown.text", 0, false},
    {"update.available", 1, false}, {"update.checking", 0, false}, {"update.download", 0, false},
    {"update.failed", 0, false}, {"update.offline", 0, false}, {"update.upToDate", 0, false},
    {"welcome.point1", 0, false}, {"welcome.point2", 0, false}, {"welcome.point3", 0, false},
    {"welcome.start", 0, false}, {"welcome.title", 0, false},
};

// Which arguments a text uses: positional indices, plus 1…k for k sequential "%@".
std::set<int> argumentsUsed(const QString &text)
{
    // A set makes order and repetition irrelevant: "%2$@ on %1$@" and "%1$@ on %2$@" both give {1,
    // 2}, so a translation may reorder its arguments or repeat one.
    std::set<int> used;
    static const QRegularExpression positional(QStringLiteral("%(\\d+)\\$@"));
    for (const auto &match : positional.globalMatch(text))
        used.insert(match.captured(1).toInt());
    // "%1$@" does not contain the substring "%@", so positional placeholders are not counted again
    // here. A text with two plain "%@" gives {1, 2}.
    const qsizetype sequential = text.count(QStringLiteral("%@"));
    for (int i = 1; i <= sequential; ++i)
        used.insert(i);
    return used;
}

// Builds the set {1…n} to hold against argumentsUsed(). Because whole sets are compared, a gap
// such as {2} for one argument fails as well as a missing or surplus placeholder; n = 0 gives the
// empty set, so the text may hold no placeholder.
std::set<int> firstArguments(int n)
{
    std::set<int> set;
    for (int i = 1; i <= n; ++i)
        set.insert(i);
    return set;
}

// Tells which languages have a single plural form. The match is on the exact code; for other codes
// formsOf() asks for both ".one" and ".other", so a new language without a singular form has to be
// added here.
bool onlyOther(const QString &language)
{
    return language == u"zh-Hans";
}

// The forms a key needs in a language: itself, or its plural forms.
QStringList formsOf(const QString &key, bool plural, const QString &language)
{
    // "holders.count" as a plural key becomes "holders.count.one" and "holders.count.other" in
    // English but just "holders.count.other" in zh-Hans. A key that is not plural is returned
    // unchanged.
    if (!plural)
        return {key};
    if (onlyOther(language))
        return {key + ".other"};
    return {key + ".one", key + ".other"};
}

// A key found by scanSources(), with the file it came from for the failure message. The number of
// arguments is not captured, so these uses are checked for existence alone.
struct SourceUse {
    QString key;
    bool plural;
    QString where;
};

// Literal keys passed to tr()/trn() in C++ (L10n::tr, u"…"_s, QStringLiteral) and in QML/JS.
QList<SourceUse> scanSources()
{
    // Group 1 is the function name, which decides plural or not; group 2 is the key. The key needs
    // a dot with characters after it before the closing quote, so a prefix like "kind." does not
    // match. The raw string has its own delimiter "re" because the pattern itself contains )" and
    // would otherwise end early.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(tr|trn)\s*\(\s*(?:QStringLiteral\s*\(\s*|u)?"([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9_]+)+)")re"));
    QList<SourceUse> uses;
    for (const char *folder : {"app", "core", "cli"}) {
        QDirIterator it(QStringLiteral(VORNIK_SOURCE_DIR "/") + folder,
                        {"*.cpp", "*.h", "*.qml", "*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The file is matched as one string, not line by line, so a key on the line after its
            // opening parenthesis is found too.
            const QString source = QString::fromUtf8(file.readAll());
            // filePath() still names the file that the last next() returned, which is the one
            // being read.
            for (const auto &match : call.globalMatch(source))
                uses.append({match.captured(2), match.captured(1) == u"trn", it.filePath()});
        }
    }
    return uses;
}

} // namespace

// Qt Test runs initTestCase() first, and a failure there keeps the other tests from running. Each
// slot ending in _data supplies the rows for the slot of the same name without that suffix.
class TestStringCoverage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sourceFilesAreWellFormed();
    void interfaceKeysExistWithTheirArguments_data();
    void interfaceKeysExistWithTheirArguments();
    void keysUsedInTheSourcesExist();
    void tablesMatchEnglish_data();
    void tablesMatchEnglish();

private:
    // Language code to the table parsed from its JSON file in the source tree. Filled once in
    // initTestCase() and only read afterwards.
    QHash<QString, StringTables::Table> files;
};

void TestStringCoverage::initTestCase()
{
    for (const QString &language : StringTables::languages()) {
        QFile file(QStringLiteral(VORNIK_SOURCE_DIR "/resources/strings/%1.json").arg(language));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const auto parsed = StringTables::parse(file.readAll());
        // The table is optional and is dereferenced below; QVERIFY2 returns from the function on
        // failure, so an unparsable file stops here with the parser's error.
        QVERIFY2(parsed.table, qPrintable(language + ": " + parsed.error));
        files.insert(language, *parsed.table);
    }
}

// The other tests examine the parsed files, not the loaded tables, so this equality is what makes
// their results hold for the application too.
void TestStringCoverage::sourceFilesAreWellFormed()
{
    // What the application loads from its resources is what the files say.
    for (const QString &language : StringTables::languages())
        QCOMPARE(StringTables::table(language), files.value(language));
}

void TestStringCoverage::interfaceKeysExistWithTheirArguments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("arguments");
    QTest::addColumn<bool>("plural");
    // Each key is a row of its own, so one bad key does not hide failures in the next.
    for (const KeyUse &use : interfaceKeys)
        QTest::newRow(use.key) << QString::fromLatin1(use.key) << use.arguments << use.plural;
}

void TestStringCoverage::interfaceKeysExistWithTheirArguments()
{
    QFETCH(QString, key);
    QFETCH(int, arguments);
    QFETCH(bool, plural);
    for (const QString &language : StringTables::languages()) {
        for (const QString &form : formsOf(key, plural, language)) {
            const auto &table = files.value(language);
            // Presence has to be checked before the arguments: value() gives an empty string for
            // an absent key, which would pass as a correct text for a key without arguments.
            QVERIFY2(table.contains(form), qPrintable(language + " lacks " + form));
            QVERIFY2(argumentsUsed(table.value(form)) == firstArguments(arguments),
                     qPrintable(language + " " + form + ": " + table.value(form)));
        }
    }
}

// Complements the hand-kept list: a literal key newly used in the sources is checked here even if
// nobody added it to interfaceKeys.
void TestStringCoverage::keysUsedInTheSourcesExist()
{
    const QList<SourceUse> uses = scanSources();
    for (const SourceUse &use : uses) {
        for (const QString &language : StringTables::languages()) {
            for (const QString &form : formsOf(use.key, use.plural, language))
                QVERIFY2(files.value(language).contains(form),
                         qPrintable(QStringLiteral("%1 (used in %2) is missing from %3").arg(form, use.where, language)));
        }
    }
}

void TestStringCoverage::tablesMatchEnglish_data()
{
    QTest::addColumn<QString>("language");
    // mid(1) drops the first language, so English has to come first in languages(); in another
    // order English would be compared with itself and the first language left out.
    for (const QString &language : StringTables::languages().mid(1))
        QTest::newRow(qPrintable(language)) << language;
}

// Compares in both directions. The first loop finds keys the language lacks or whose placeholders
// differ from English, including keys that interfaceKeys does not list; the second finds keys that
// English does not have.
void TestStringCoverage::tablesMatchEnglish()
{
    QFETCH(QString, language);
    const auto &english = files.value("en");
    const auto &table = files.value(language);
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        // Such a language needs no singular text, so the English ".one" entry is passed over
        // before its absence could count as a failure.
        if (onlyOther(language) && it.key().endsWith(u".one"))
            continue;
        QVERIFY2(table.contains(it.key()), qPrintable(language + " lacks " + it.key()));
        QVERIFY2(argumentsUsed(table.value(it.key())) == argumentsUsed(it.value()),
                 qPrintable(language + " " + it.key() + ": " + table.value(it.key())));
    }
    // Catches a misspelt or left-over key, which the loop over the English keys never visits.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        QVERIFY2(english.contains(it.key()), qPrintable(language + " has a key English lacks: " + it.key()));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStringCoverage)
#include "test_string_coverage.moc"
