// The two programs' command lines: what a user typing them sees, and their exit statuses.
#include "testsupport.h"

#include <QTest>

// Starts the two built programs as child processes, one per row, and compares exit status,
// standard output and standard error with the row. The rows cover answers given before any window
// is needed: versions, help and refused arguments. Refusals must leave standard output empty, so
// that a script reading it never takes an error for a result.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // The macros have to be string literals: they are joined with neighbouring text at compile
        // time, as in the usage line below, which expects the program under the path it was
        // started with.
        const QString vornik = QStringLiteral(VORNIK), ctl = QStringLiteral(VORNIKCTL);
        const QByteArray version = VORNIK_VERSION;

        QTest::newRow("version") << vornik << QStringList{"--version"} << 0 << "vornik " + version + '\n' << QByteArray();
        QTest::newRow("help names the program")
            << vornik << QStringList{"--help"} << 0 << QByteArray("Usage: " VORNIK " [options]\n") << QByteArray();
        QTest::newRow("unknown option") << vornik << QStringList{"--bogus"} << 1 << QByteArray()
                                        << QByteArray("vornik: Unknown option 'bogus'.");
        QTest::newRow("unknown theme") << vornik << QStringList{"--theme", "purple"} << 1 << QByteArray()
                                       << QByteArray("vornik: unknown theme 'purple' (light or dark)\n");
        QTest::newRow("stray argument") << vornik << QStringList{"stray"} << 1 << QByteArray()
                                        << QByteArray("vornik: unexpected argument 'stray'\n");
        // Exits with 2 where the other refusals give 1. The expected text stops after the first
        // page name, so pages can be added without touching this row.
        QTest::newRow("unknown page") << vornik << QStringList{"--screenshot", "unused.png", "--page", "bogus"} << 2
                                      << QByteArray() << QByteArray("vornik: unknown page \"bogus\" (one of: drives,");
        QTest::newRow("vornikctl version") << ctl << QStringList{"--version"} << 0 << "vornikctl " + version + '\n'
                                           << QByteArray();
    }

    void answers()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const auto run = TestSupport::run(program, arguments, 30000);
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        // Only the beginning has to match, so the help text may grow after its usage line. An
        // empty expectation matches any output, which is why refusals need the separate check for
        // silence below.
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        QVERIFY2(run.err.contains(err), run.err.constData());
        if (exitCode != 0)
            QVERIFY2(run.out.isEmpty(), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
