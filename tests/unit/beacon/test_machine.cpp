// The machine facts the beacon carries (identifier, distribution version) and the integrity
// self-check, on files in a temporary folder.
#include "stats/integrity.h"
#include "stats/machine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Replaces the file's contents and reports a short write as failure. The file is closed when the
// function returns, so the contents are flushed before a caller reads them back.
bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

} // namespace

// Feeds file contents to the parsers directly, and uses real files where a missing file or a
// fallback path matters. Unusable input never raises an error: it turns into the unknown id,
// version 0.0 or a modified copy.
class TestMachine : public QObject {
    Q_OBJECT
private slots:
    void parseId_data();
    void parseId();
    void readIdMissing();
    void parseOsVersion_data();
    void parseOsVersion();
    void osVersionFallsBackToUsrLib();
    void integrity_data();
    void integrity();
    void integrityOfThisProcess();
};

// A usable id is 32 hex digits, given back in lower case without the line end. Everything else
// becomes the same fixed text.
void TestMachine::parseId_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("expected");
    QTest::newRow("systemd id") << QByteArray("4c4c4544004e3510804cb2c04f384e32\n")
                                << "4c4c4544004e3510804cb2c04f384e32";
    QTest::newRow("upper case") << QByteArray("4C4C4544004E3510804CB2C04F384E32") << "4c4c4544004e3510804cb2c04f384e32";
    QTest::newRow("empty") << QByteArray("") << "unknown-mac";
    // systemd keeps this word in the file until the first boot has set an id.
    QTest::newRow("first boot") << QByteArray("uninitialized\n") << "unknown-mac";
    // 31 digits, one short.
    QTest::newRow("too short") << QByteArray("4c4c4544004e3510804cb2c04f384e3") << "unknown-mac";
    // The length is given because the bytes include a zero, where the constructor would otherwise
    // stop.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00garbage", 10) << "unknown-mac";
}

void TestMachine::parseId()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, expected);
    QCOMPARE(Machine::parseId(contents), expected);
}

void TestMachine::readIdMissing()
{
    // A file that cannot be read gives the same answer as one with unusable contents.
    QCOMPARE(Machine::readId("/nonexistent/machine-id"), Machine::unknownId);
    QCOMPARE(Machine::id(), Machine::id()); // once per process, stable
}

// The result is always major.minor, with both parts read as numbers.
void TestMachine::parseOsVersion_data()
{
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("expected");
    QTest::newRow("debian 12") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n")
                               << "12.0";
    // The minor part 04 is read as the number 4, hence 22.4 and not 22.04.
    QTest::newRow("ubuntu 22.04") << QByteArray("NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n") << "22.4";
    QTest::newRow("alpine patch dropped") << QByteArray("VERSION_ID=3.18.4\n") << "3.18";
    // Without a minor part, 0 is filled in.
    QTest::newRow("single quotes") << QByteArray("VERSION_ID='39'\n") << "39.0";
    QTest::newRow("rolling, no id") << QByteArray("NAME=\"Arch Linux\"\nBUILD_ID=rolling\n") << "0.0";
    QTest::newRow("not a number") << QByteArray("VERSION_ID=\"tumbleweed\"\n") << "0.0";
    // The minor number ends at the first character that is not a digit.
    QTest::newRow("suffix in minor") << QByteArray("VERSION_ID=\"9.4-beta\"\n") << "9.4";
    // Too large for 64 bits. The result falls back to 0.0 instead of wrapping round to some other
    // number.
    QTest::newRow("overflow") << QByteArray("VERSION_ID=99999999999999999999999\n") << "0.0";
    // The key has to match from the start of the line, or 7 would be taken.
    QTest::newRow("other key with prefix") << QByteArray("X_VERSION_ID=7\nVERSION_ID=8\n") << "8.0";
    QTest::newRow("empty file") << QByteArray() << "0.0";
}

void TestMachine::parseOsVersion()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, expected);
    QCOMPARE(Machine::parseOsVersion(osRelease), expected);
}

// The second path is read when the first is missing. With neither there, the version is 0.0.
void TestMachine::osVersionFallsBackToUsrLib()
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("lib-os-release");
    QVERIFY(write(lib, "VERSION_ID=\"13\"\n"));
    QCOMPARE(Machine::osVersion(dir.filePath("missing"), lib), QString("13.0"));
    QCOMPARE(Machine::osVersion(dir.filePath("missing"), dir.filePath("missing too")), QString("0.0"));
}

// Only a digest that matches makes a copy genuine: a missing, empty or unreadable one counts as
// modified.
void TestMachine::integrity_data()
{
    QTest::addColumn<QByteArray>("executable");
    QTest::addColumn<QByteArray>("digestFile"); // "<hex>" stands for the executable's digest
    QTest::addColumn<CopyState>("expected");
    // The literal is split because E is a hex digit and would join the \x7f escape. The length is
    // 1 + 19 = 20 bytes.
    const QByteArray program("\x7f"
                             "ELF pretend program",
        20);
    QTest::newRow("matching digest") << program << QByteArray("<hex>\n") << CopyState::genuine;
    // The path after the digest is ignored: it names another place than the temporary folder.
    QTest::newRow("sha256sum form") << program << QByteArray("<hex>  /usr/bin/vornik\n") << CopyState::genuine;
    // Turns the E at index 1 into e, while the digest is that of the unchanged program.
    QTest::newRow("one byte changed") << QByteArray(program).replace(1, 1, "e") << QByteArray("<hex-original>\n")
                                      << CopyState::modifiedApp;
    QTest::newRow("missing digest") << program << QByteArray("<none>") << CopyState::modifiedApp;
    QTest::newRow("garbage digest") << program << QByteArray("not a digest at all") << CopyState::modifiedApp;
    QTest::newRow("empty digest") << program << QByteArray("") << CopyState::modifiedApp;
}

void TestMachine::integrity()
{
    QFETCH(QByteArray, executable);
    QFETCH(QByteArray, digestFile);
    QFETCH(CopyState, expected);
    QTemporaryDir dir;
    const QString exe = dir.filePath("vornik");
    const QString digest = exe + ".sha256";
    QVERIFY(write(exe, executable));
    // Repeated here because a row's executable may already be the changed one.
    const QByteArray original("\x7f"
                              "ELF pretend program",
        20);
    // Does not touch "<hex-original>", where a dash follows hex instead of the closing bracket.
    digestFile.replace("<hex>", QCryptographicHash::hash(executable, QCryptographicHash::Sha256).toHex());
    digestFile.replace("<hex-original>", QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex());
    // For this marker no digest file is written at all.
    if (digestFile != "<none>")
        QVERIFY(write(digest, digestFile));
    QCOMPARE(Integrity::check(exe, digest), expected);
}

void TestMachine::integrityOfThisProcess()
{
    // Nobody wrote a digest beside the test executable, so the running program counts as modified.
    QCOMPARE(Integrity::check(), CopyState::modifiedApp);
}

// Runs without a display, on a QCoreApplication.
QTEST_GUILESS_MAIN(TestMachine)
#include "test_machine.moc"
