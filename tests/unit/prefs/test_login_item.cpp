// Opening at login through an XDG autostart entry: its content, quoting of the program path,
// enabling and disabling, and the messages for failures.
#include "services/l10n.h"
#include "services/loginitem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Outside a sandbox the switch's answer is known before set() returns.
std::optional<QString> setNow(bool enabled)
{
    // The owner lives only until this function returns, which is enough because the answer is
    // expected before then.
    QObject owner;
    // The outer optional tells whether the callback ran, the inner one is its message. An empty
    // inner value means success, so one level could not tell success from silence.
    std::optional<std::optional<QString>> got;
    LoginItem::set(enabled, &owner, [&got](const std::optional<QString> &message) { got = message; });
    if (!got)
        return QStringLiteral("(no answer before set() returned)");
    return *got;
}

} // namespace

// The tests share one configuration folder, which init() empties before each of them, so none sees
// an entry left by another.
class TestLoginItem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void entryContent();
    void execQuoting_data();
    void execQuoting();
    void enableThenDisable();
    void disablingWhatWasNeverEnabled();
    void unwritableAutostartDirectory();
    void undeletableEntry();
    void entryEnabled_data();
    void entryEnabled();

private:
    QString entryFile() const { return config.filePath("autostart/vornik.desktop"); }
    QTemporaryDir config;
};

void TestLoginItem::initTestCase()
{
    QVERIFY(config.isValid());
    // Set before any test calls LoginItem, so that entries are written to the temporary folder and
    // not to the user's own autostart folder.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Inside an AppImage this variable names the image file, while enableThenDisable() expects
    // executable() to be the running test binary.
    qunsetenv("APPIMAGE");
    qunsetenv("FLATPAK_ID"); // the autostart folder is what these cases exercise
}

void TestLoginItem::init()
{
    // Removes the folder and makes it again at the same path, so XDG_CONFIG_HOME stays right. The
    // autostart folder does not exist at the start of a test.
    QDir(config.path()).removeRecursively();
    QVERIFY(QDir().mkpath(config.path()));
}

void TestLoginItem::entryContent()
{
    QCOMPARE(LoginItem::autostartFile(), entryFile());
    const QByteArray entry = LoginItem::desktopEntry("/usr/bin/vornik");
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    for (const char *line : {"Type=Application\n", "Name=Vornik\n", "Exec=/usr/bin/vornik\n"})
        QVERIFY2(entry.contains(line), line);
    QVERIFY(LoginItem::entryEnabled(entry));
}

void TestLoginItem::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vornik/bin/vornik" << "Exec=/opt/vornik/bin/vornik";
    QTest::newRow("space") << "/home/a/My Apps/vornik" << "Exec=\"/home/a/My Apps/vornik\"";
    // A percent sign starts a field code in Exec, so a literal one is doubled; it needs no quotes.
    QTest::newRow("percent") << "/x/100%/vornik" << "Exec=/x/100%%/vornik";
    // Two layers of escaping: quoting turns $ into \$, then the rules for string values double the
    // backslash, so the file holds \\$.
    QTest::newRow("dollar") << "/x/$HOME/vornik" << "Exec=\"/x/\\\\$HOME/vornik\"";
    QTest::newRow("double quote") << "/x/a\"b/vornik" << "Exec=\"/x/a\\\\\"b/vornik\"";
    // The same two layers turn one backslash into two and then into four.
    QTest::newRow("backslash") << "/x/a\\b/vornik" << "Exec=\"/x/a\\\\\\\\b/vornik\"";
    // Written as \n, the newline gets a single backslash and the entry stays on one line.
    QTest::newRow("newline") << "/x/a\nb" << "Exec=\"/x/a\\nb\"";
}

void TestLoginItem::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // Compares whole lines, so anything added before or after the expected Exec line fails.
    const QStringList lines = QString::fromUtf8(LoginItem::desktopEntry(program)).split('\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(" | ")));
}

void TestLoginItem::enableThenDisable()
{
    QVERIFY(!LoginItem::isEnabled());
    QCOMPARE(setNow(true), std::nullopt);
    QVERIFY(LoginItem::isEnabled());
    QFile entry(entryFile());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The file has to match desktopEntry() byte for byte, so the tests of that function's content
    // hold for what is written to disk.
    QCOMPARE(entry.readAll(), LoginItem::desktopEntry(LoginItem::executable()));
    QCOMPARE(LoginItem::executable(), QCoreApplication::applicationFilePath());

    QCOMPARE(setNow(true), std::nullopt); // enabling twice rewrites the same entry
    QCOMPARE(setNow(false), std::nullopt);
    QVERIFY(!LoginItem::isEnabled());
    QVERIFY(!QFile::exists(entryFile()));
}

void TestLoginItem::disablingWhatWasNeverEnabled()
{
    // Removing an entry that is not there counts as a failure with a reason. write() is called
    // directly to learn that reason, then set() has to report the same one within the translated
    // message.
    const auto reason = LoginItem::write(entryFile(), false, "/usr/bin/vornik");
    QVERIFY(reason);
    QVERIFY(!reason->isEmpty());
    QCOMPARE(setNow(false), L10n::tr("login.error", *reason));
    QVERIFY(!LoginItem::isEnabled());
}

void TestLoginItem::unwritableAutostartDirectory()
{
    // A file where the directory should be: fails even for root, unlike permission bits.
    QFile blocker(config.filePath("autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failed write leaves the blocking file in place, so set() below meets the same obstacle
    // and gives the same reason.
    const auto reason = LoginItem::write(entryFile(), true, "/usr/bin/vornik");
    QVERIFY(reason);
    const auto message = setNow(true);
    QVERIFY(message);
    QCOMPARE(*message, L10n::tr("login.error", *reason));
    QVERIFY(message->contains(*reason));
    QVERIFY(!LoginItem::isEnabled());
}

void TestLoginItem::undeletableEntry()
{
    QVERIFY(QDir().mkpath(entryFile() + "/inside")); // a non-empty directory cannot be removed as a file
    const auto message = setNow(false);
    QVERIFY(message);
    // The reason is not known here, so only the start is compared: the message filled with an
    // empty reason and trimmed leaves the fixed words in front of it.
    QVERIFY(message->startsWith(L10n::tr("login.error", QString()).trimmed()));
}

void TestLoginItem::entryEnabled_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ours") << LoginItem::desktopEntry("/usr/bin/vornik") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=vornik\nHidden=true\n") << false;
    QTest::newRow("switched off by the session") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n")
                                                 << false;
    // Spaces around the equals sign must not hide the key from the parser.
    QTest::newRow("spaces around =") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
    // Only the keys of [Desktop Entry] decide; Hidden in an action's group leaves the entry
    // enabled.
    QTest::newRow("hidden in another group") << QByteArray("[Desktop Entry]\nExec=v\n[Desktop Action x]\nHidden=true\n")
                                             << true;
    QTest::newRow("no main group") << QByteArray("Exec=vornik\n") << false;
    // The length is given because the data holds a zero byte, at which the constructor would
    // otherwise stop after two bytes.
    QTest::newRow("binary junk") << QByteArray("\xff\xfe\x00\x01[", 5) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestLoginItem::entryEnabled()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, enabled);
    QCOMPARE(LoginItem::entryEnabled(content), enabled);
}

QTEST_GUILESS_MAIN(TestLoginItem)
#include "test_login_item.moc"
