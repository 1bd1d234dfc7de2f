// The manual pages and the shell completion against the programs themselves: every option and
// command the programs' help names is documented and completed, and nothing more.
#include "completion.h"
#include "manpage.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Holds three sources of names against each other: the manual's roff text, the programs' --help
// output and the words bash and fish offer. page() and help() fetch the raw bytes and give an
// empty array on failure; ManPage and HelpText turn these into sets, and sorted() makes the sets
// comparable as lists. The help is the reference for the other two. Because a failed fetch looks
// like an empty text, the tests first check that the parsed help holds something.
QByteArray page(const QString &name)
{
    QFile file(QStringLiteral(VORNIK_SOURCE "/packaging/man/%1.1").arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray help(const QString &program)
{
    const auto result = TestSupport::run(program, {QStringLiteral("--help")}, 30000);
    return result.exitCode == 0 ? result.out : QByteArray();
}

// A QSet has no fixed order; with sorted lists a failed QCOMPARE names the same first difference
// on each run.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list = set.values();
    list.sort();
    return list;
}

// Goes to the shells as the folder to put first on PATH, so a script that runs vornikctl gets the
// one under test.
const QString vornikctlFolder = QFileInfo(QStringLiteral(VORNIKCTL)).absolutePath();
const QString bashScript = QStringLiteral(VORNIK_SOURCE "/packaging/completion/vornikctl.bash");
const QString fishScript = QStringLiteral(VORNIK_SOURCE "/packaging/completion/vornikctl.fish");

using Shell = QStringList (*)(const QString &, const QString &, const QString &);

} // namespace

class TestManualPages : public QObject {
    Q_OBJECT
private slots:
    void optionsMatchTheHelp_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("vornik") << QStringLiteral(VORNIK) << QStringLiteral("vornik");
        QTest::newRow("vornikctl") << QStringLiteral(VORNIKCTL) << QStringLiteral("vornikctl");
    }

    // Both ways: an option missing from the page, or one the program no longer has.
    void optionsMatchTheHelp()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        const QSet<QString> offered = HelpText::options(help(program));
        // Without this check a program that fails to start and a page that cannot be read would
        // compare as two empty lists, and pass.
        QVERIFY2(offered.contains(QStringLiteral("--version")), "the help names no options");
        QCOMPARE(sorted(ManPage::options(page(name))), sorted(offered));
    }

    void commandsMatchTheHelp()
    {
        const auto commands = HelpText::commandOptions(help(QStringLiteral(VORNIKCTL)));
        // Shows that the list of commands was found in the help, for the same reason as in
        // optionsMatchTheHelp().
        QVERIFY(commands.contains(QStringLiteral("unmount")));
        QCOMPARE(sorted(ManPage::commands(page(QStringLiteral("vornikctl")))), sorted({commands.keyBegin(), commands.keyEnd()}));
    }

    void shellsCompleteCommandsAndTheirOptions_data()
    {
        QTest::addColumn<Shell>("shell");
        QTest::addColumn<QString>("script");
        QTest::newRow("bash") << Shell(&Completion::bash) << bashScript;
        QTest::newRow("fish") << Shell(&Completion::fish) << fishScript;
    }

    // The options offered after each command are exactly those of its usage line.
    void shellsCompleteCommandsAndTheirOptions()
    {
        QFETCH(Shell, shell);
        QFETCH(QString, script);
        // An exact list: a second command beginning with "un" would make this fail.
        QCOMPARE(shell(script, QStringLiteral("vornikctl un"), vornikctlFolder), QStringList{QStringLiteral("unmount")});
        const auto commands = HelpText::commandOptions(help(QStringLiteral(VORNIKCTL)));
        QVERIFY(!commands.isEmpty());
        QStringList all = shell(script, QStringLiteral("vornikctl "), vornikctlFolder);
        for (auto it = commands.begin(); it != commands.end(); ++it) {
            QVERIFY2(all.contains(it.key()), qPrintable(it.key() + QStringLiteral(" not offered: ") + all.join(u' ')));
            // For "unmount" the line is "vornikctl unmount --": the last word is "--", so what
            // comes back are that command's options.
            const QStringList options = shell(script, QStringLiteral("vornikctl %1 --").arg(it.key()), vornikctlFolder);
            // The shells answer in an order of their own, so both sides are sorted.
            QCOMPARE(sorted({options.begin(), options.end()}), sorted(it.value()));
        }
    }
};

QTEST_GUILESS_MAIN(TestManualPages)
#include "test_manual_pages.moc"
