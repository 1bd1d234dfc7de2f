// vornikctl's human-readable output: text from a stranger's stick reaches the terminal with its
// controls shown, never acted on.
#include "terminaltext.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What a terminal would act on: a C0 control other than the line end, DEL, a C1 control, a bidi
// control, or bytes that are not UTF-8.
QString controlIn(const QByteArray &output)
{
    if (QString::fromUtf8(output).toUtf8() != output)
        return QStringLiteral("invalid UTF-8");
    for (const QChar c : QString::fromUtf8(output)) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7f && u <= 0x9f) || u == 0x061c || u == 0x200e || u == 0x200f
            || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return {};
}

} // namespace

class TestTerminalText : public QObject {
    Q_OBJECT

private slots:
    void printable_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("/media/anna/BACKUP") << QStringLiteral("/media/anna/BACKUP");
        QTest::newRow("non-Latin letters") << QByteArray("/media/Фото 写真") << QStringLiteral("/media/Фото 写真");
        QTest::newRow("escape sequence") << QByteArray("A\x1b[2JB") << QStringLiteral("A\\x1b[2JB");
        QTest::newRow("clipboard write")
            << QByteArray("\x1b]52;c;cm0gLXJmIH4=\x07") << QStringLiteral("\\x1b]52;c;cm0gLXJmIH4=\\x07");
        QTest::newRow("carriage return") << QByteArray("A\rNothing holds") << QStringLiteral("A\\x0dNothing holds");
        QTest::newRow("line feed") << QByteArray("A\nB") << QStringLiteral("A\\x0aB");
        QTest::newRow("tab") << QByteArray("A\tB") << QStringLiteral("A\\x09B");
        QTest::newRow("DEL") << QByteArray("A\x7f") << QStringLiteral("A\\x7f");
        QTest::newRow("C1 CSI") << QByteArray("A\xc2\x9b" "2J") << QStringLiteral("A\\u009b2J");
        QTest::newRow("right-to-left override") << QByteArray("gpj.\xe2\x80\xae" "exe") << QStringLiteral("gpj.\\u202eexe");
        QTest::newRow("isolates") << QByteArray("\xe2\x81\xa6x\xe2\x81\xa9") << QStringLiteral("\\u2066x\\u2069");
        QTest::newRow("marks") << QByteArray("\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c")
                               << QStringLiteral("\\u200e\\u200f\\u061c");
        QTest::newRow("invalid byte") << QByteArray("/mnt/a\xff") << QStringLiteral("/mnt/a\\xff");
        QTest::newRow("stray continuation") << QByteArray("a\x80z") << QStringLiteral("a\\x80z");
        QTest::newRow("overlong ESC") << QByteArray("\xc0\x9b") << QStringLiteral("\\xc0\\x9b");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral("\\xed\\xa0\\x80");
        QTest::newRow("cut short") << QByteArray("ab\xe2\x80") << QStringLiteral("ab\\xe2\\x80");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QStringLiteral("a\\x00b");
        QTest::newRow("backslash kept") << QByteArray("C:\\x") << QStringLiteral("C:\\x");
    }

    void printable()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, shown);
        const QString bytes = TerminalText::printableBytes(input);
        QCOMPARE(bytes, shown);
        QVERIFY2(controlIn(bytes.toUtf8()).isEmpty(), qPrintable(controlIn(bytes.toUtf8())));
        // Made printable twice, the same: values escaped before they join a line stay as they are.
        QCOMPARE(TerminalText::printable(bytes), shown);
        // From text, invalid bytes are already U+FFFD; everything else is shown the same way.
        const QString text = TerminalText::printable(QString::fromUtf8(input));
        QVERIFY2(controlIn(text.toUtf8()).isEmpty(), qPrintable(text));
    }

    void lineEndsOnceEvenWithLineBreaksInside()
    {
        QString written;
        QTextStream out(&written);
        TerminalText::line(out, QStringLiteral("Nothing holds /tmp/a\n/tmp/b\r."));
        out.flush();
        QCOMPARE(written, QStringLiteral("Nothing holds /tmp/a\\x0a/tmp/b\\x0d.\n"));
    }

    // vornikctl itself on a folder and a file whose names carry controls: the folder it is
    // asked about, the held file and the error for a missing path all reach the terminal escaped.
    void vornikctlEscapesNamesFromDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hostile = QStringLiteral("x\x1b]52;c;SGk=\x07\r\nNothing holds \u202e\u009b");
        const QString held = dir.filePath(QStringLiteral("held ") + hostile);
        const QString free = dir.filePath(QStringLiteral("free ") + hostile);
        QVERIFY(QDir().mkpath(held));
        QVERIFY(QDir().mkpath(free));
        QFile file(held + QStringLiteral("/f\x1b[2J"));
        QVERIFY(file.open(QIODevice::WriteOnly)); // this test process holds it
        const QString ctl = QStringLiteral(VORNIKCTL);
        const QString shown = QStringLiteral("x\\x1b]52;c;SGk=\\x07\\x0d\\x0aNothing holds \\u202e\\u009b");

        const auto holding = TestSupport::run(ctl, {QStringLiteral("holders"), held}, 30000);
        QVERIFY2(holding.exitCode == 2, holding.err.constData());
        QVERIFY2(controlIn(holding.out).isEmpty(), holding.out.constData());
        QVERIFY2(holding.out.contains((shown + QStringLiteral("/f\\x1b[2J\n")).toUtf8()), holding.out.constData());

        const auto nothing = TestSupport::run(ctl, {QStringLiteral("holders"), free}, 30000);
        QVERIFY2(nothing.exitCode == 0, nothing.err.constData());
        QVERIFY2(controlIn(nothing.out).isEmpty(), nothing.out.constData());
        const QString firstLine = QStringLiteral("Nothing holds ") + TerminalText::printable(free) + QStringLiteral(".\n");
        QVERIFY2(nothing.out.startsWith(firstLine.toUtf8()), nothing.out.constData());
        QVERIFY(firstLine.contains(shown));

        const auto missing = TestSupport::run(ctl, {QStringLiteral("holders"), dir.filePath(hostile)}, 30000);
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(controlIn(missing.err).isEmpty(), missing.err.constData());
        QVERIFY2(missing.err.contains(shown.toUtf8() + ": no such file or folder\n"), missing.err.constData());
    }

    // A mount point given as bytes that are not UTF-8 reaches vornikctl as those bytes: it is
    // looked up, and named, by them ("a\xff", never the "a\uFFFD" that "a\xfe" reads as too).
    void vornikctlTakesMountPointsAsBytes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.path()) + "/a\xff";
        for (const char *command : {"unmount", "eject"}) {
            const auto run = TestSupport::run(QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QStringLiteral("exec \"$0\" %1 \"$(printf '%2/a\\377')\"")
                                                                         .arg(QLatin1String(command), dir.path()),
                                               QStringLiteral(VORNIKCTL)},
                                              30000);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(TerminalText::printableBytes(path).toUtf8()), run.err.constData());
            QVERIFY2(run.err.contains("/a\\xff"), run.err.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
