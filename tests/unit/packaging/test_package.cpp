// The Debian package, built once into a folder of its own: where it puts each file, that
// lintian finds nothing to object to, that its manual pages render and its completion loads
// the way the shells look for it, and that the installed program's digest is where the program
// looks for it.
#include "completion.h"
#include "stats/integrity.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the Debian package with cpack, unpacks it and checks the result from several sides.
// initTestCase() does the slow work once and leaves the package's path in m_deb and its unpacked
// tree in m_root; the tests after it only read these, so they do not depend on each other's order.
// Most checks run an outside tool and look at its exit code and output. describe() puts both into
// the failure message, with the two outputs filled in by one arg() call so that a "%3" in the
// first is not replaced.
QString describe(const TestSupport::ProcessResult &result)
{
    return QStringLiteral("exit %1\n%2%3").arg(result.exitCode).arg(QString::fromUtf8(result.out), QString::fromUtf8(result.err));
}

} // namespace

// Qt Test runs initTestCase() first and skips the other tests when it fails, so they can rely on
// m_deb and m_root being set. Both lie inside m_folder, which deletes its contents when the object
// is destroyed.
class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_deb;
    QString m_root; // the package's files, unpacked

    // Takes a path without a leading slash, as in "usr/bin/vornik", the form the data rows use.
    QString installed(const QString &path) const { return m_root + QLatin1Char('/') + path; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // cpack installs the build tree's programs, strips them and runs dpkg-shlibdeps: well
        // within ten minutes, or something hangs.
        const auto built = TestSupport::run(QStringLiteral(CPACK),
                                            {QStringLiteral("--config"), QStringLiteral(VORNIK_BUILD "/CPackConfig.cmake"),
                                             QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_folder.path()},
                                            600000);
        QVERIFY2(built.exitCode == 0, qPrintable(describe(built)));
        const QStringList debs = QDir(m_folder.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // With none, first() below would have nothing to return; with two, it would be unclear
        // which one the tests are about.
        QCOMPARE(debs.size(), 1);
        m_deb = m_folder.filePath(debs.first());
        m_root = m_folder.filePath(QStringLiteral("root"));
        // Only extracts the files: unlike an installation this needs no root, runs no maintainer
        // scripts and leaves the system's package database alone.
        const auto unpacked = TestSupport::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(describe(unpacked)));
    }

    void installsWhereDebianLooks_data()
    {
        // Each path also names its row, so a failure shows at once which file is absent.
        QTest::addColumn<QString>("path");
        for (const char *path : {"usr/share/man/man1/vornik.1.gz", "usr/share/man/man1/vornikctl.1.gz",
                                 "usr/share/bash-completion/completions/vornikctl",
                                 "usr/share/zsh/vendor-completions/_vornikctl",
                                 "usr/share/fish/vendor_completions.d/vornikctl.fish",
                                 "usr/share/doc/vornik/copyright", "usr/share/doc/vornik/changelog.Debian.gz",
                                 "usr/share/lintian/overrides/vornik", "usr/lib/vornik/vornik.sha256",
                                 "usr/lib/vornik/plugins/vornik-pages.so", "usr/lib/vornik/plugins/vornikctl-disks.so"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void installsWhereDebianLooks()
    {
        QFETCH(QString, path);
        // isFile() rather than exists(), so a directory of that name does not pass.
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    // /usr/bin holds programs only, and each has its manual page.
    void everyProgramHasItsPage()
    {
        const QStringList programs = QDir(installed(QStringLiteral("usr/bin"))).entryList(QDir::Files);
        // Compares the whole list, so an extra file in usr/bin fails too. entryList() sorts by
        // name unless told otherwise, which puts "vornik" before "vornikctl".
        QCOMPARE(programs, (QStringList{QStringLiteral("vornik"), QStringLiteral("vornikctl")}));
        for (const QString &program : programs) {
            QVERIFY2(QFileInfo(installed(QStringLiteral("usr/bin/") + program)).isExecutable(), qPrintable(program));
            QVERIFY2(QFileInfo::exists(installed(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program))),
                     qPrintable(program));
        }
    }

    void lintianFindsNothing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty())
            QSKIP("lintian is not installed (scripts/bootstrap installs it)");
        // With --fail-on, warnings as well as errors make lintian's exit code non-zero.
        const auto checked = TestSupport::run(QStringLiteral("lintian"),
                                              {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), m_deb}, 600000);
        QVERIFY2(checked.exitCode == 0, qPrintable(describe(checked)));
        // Looks at the findings themselves too, which lintian prints with "E:" or "W:" in front,
        // and shows the first one as the failure message.
        for (const QByteArray &line : checked.out.split('\n'))
            QVERIFY2(!line.startsWith("E:") && !line.startsWith("W:"), line.constData());
    }

    // An override hides a finding: each one says why, on the comment line above it.
    void overridesGiveTheirReasons()
    {
        QFile file(installed(QStringLiteral("usr/share/lintian/overrides/vornik")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        int overrides = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Also passes over the empty last element that split() gives for a file ending in a
            // newline.
            if (lines[i].isEmpty() || lines[i].startsWith('#'))
                continue;
            ++overrides;
            // The order matters: i > 0 is tested before lines[i - 1] is read. More than 20 bytes
            // including "# " means a reason of at least 19. Two overrides in a row fail, because
            // the line above the second is no comment.
            QVERIFY2(i > 0 && lines[i - 1].startsWith("# ") && lines[i - 1].size() > 20, lines[i].constData());
        }
        // An empty file, or one with comments only, would otherwise pass without a single check.
        QVERIFY(overrides > 0);
    }

    void manualPagesRenderWithoutWarnings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("vornik") << QStringLiteral("vornik");
        QTest::newRow("vornikctl") << QStringLiteral("vornikctl");
    }

    void manualPagesRenderWithoutWarnings()
    {
        QFETCH(QString, name);
        // MANWIDTH fixes the width whatever the terminal, which the line check below relies on; -l
        // takes a file instead of searching the manual path.
        const auto shown = TestSupport::run(
            QStringLiteral("env"), {QStringLiteral("MANWIDTH=80"), QStringLiteral("man"), QStringLiteral("--warnings"),
                                    QStringLiteral("-l"), installed(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(name))});
        QVERIFY2(shown.exitCode == 0, qPrintable(describe(shown)));
        // The formatter's warnings go to the error output and need not change the exit code, so
        // that output has to be empty as well.
        QVERIFY2(shown.err.isEmpty(), shown.err.constData());
        // The newlines on both sides make the heading fill a line of its own, starting in the
        // first column; the same word within a sentence does not count.
        for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"})
            QVERIFY2(shown.out.contains("\n" + QByteArray(heading) + "\n"), heading);
        QVERIFY2(shown.out.contains("Vornik " VORNIK_VERSION), "the page names another version");
        // The first limit is in bytes, the second in characters. A line of 80 characters at three
        // UTF-8 bytes each is 240 bytes long and still passes.
        for (const QByteArray &line : shown.out.split('\n'))
            QVERIFY2(line.size() <= 80 * 3 && QString::fromUtf8(line).size() <= 80, line.constData());
    }

    void changelogIsOfThisVersion()
    {
        const auto version = TestSupport::run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Version")});
        QCOMPARE(version.exitCode, 0);
        // The dash starts the Debian revision: for a program version 1.2.0 the package may be
        // 1.2.0-1, but not 1.2.01-1.
        QVERIFY(version.out.startsWith(VORNIK_VERSION "-"));
        const auto changelog = TestSupport::run(
            QStringLiteral("gzip"), {QStringLiteral("-dc"), installed(QStringLiteral("usr/share/doc/vornik/changelog.Debian.gz"))});
        QCOMPARE(changelog.exitCode, 0);
        // dpkg-deb ends the version with a newline, hence trimmed(). For 1.2.0-1 the changelog has
        // to open with "vornik (1.2.0-1) ", so its newest entry is the one that counts.
        QVERIFY2(changelog.out.startsWith("vornik (" + version.out.trimmed() + ") "), changelog.out.constData());
    }

    // The digest sits where the program looks for it, and is that of the program as installed
    // (stripped); so does the build tree's, for a program started from there.
    void digestMatchesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("installed") << QStringLiteral("usr/bin/vornik");
        QTest::newRow("build tree") << QStringLiteral(VORNIK);
    }

    void digestMatchesTheProgram()
    {
        QFETCH(QString, program);
        // The installed row is relative and is looked up in the unpacked tree; the build tree's is
        // absolute and taken as it stands.
        const QString path = QDir::isAbsolutePath(program) ? program : installed(program);
        QCOMPARE(Integrity::check(path, Integrity::digestFileFor(path)), CopyState::genuine);
        // Pins the path for a real installation, which the unpacked tree cannot show. It is the
        // same place installsWhereDebianLooks() expects the digest in.
        QCOMPARE(Integrity::digestFileFor(QStringLiteral("/usr/bin/vornik")), QStringLiteral("/usr/lib/vornik/vornik.sha256"));
    }

    // Each shell finds the completion where the package put it, by its own lookup: bash-completion
    // loads it on first use from $XDG_DATA_DIRS, fish from its vendor folder there, zsh from fpath.
    void shellsLoadTheInstalledCompletion_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("expected");
        // "complete -p" prints the registered completion and fails if there is none. The loader's
        // own exit code does not matter, since the shell returns that of the last command.
        QTest::newRow("bash") << QStringLiteral("bash")
                              << QStringLiteral("source /usr/share/bash-completion/bash_completion; "
                                                "_completion_loader vornikctl; complete -p vornikctl")
                              << QByteArray("complete -F _vornikctl vornikctl\n");
        // fish prints the word, a tab and the description, so the description is part of what is
        // compared.
        QTest::newRow("fish") << QStringLiteral("fish") << QStringLiteral("complete -C'vornikctl un'")
                              << QByteArray("unmount\tUnmount one external volume\n");
        // XDG_DATA_DIRS holds a single folder here, so it can serve as a path. -u stops compinit
        // from asking about folders it finds insecure, which would block the run, and -D keeps it
        // from writing a dump file. $_comps maps a command to its completion function.
        QTest::newRow("zsh") << QStringLiteral("zsh")
                             << QStringLiteral("fpath=($XDG_DATA_DIRS/zsh/vendor-completions $fpath); autoload -U compinit; "
                                               "compinit -u -D; print $_comps[vornikctl]")
                             << QByteArray("_vornikctl\n");
    }

    void shellsLoadTheInstalledCompletion()
    {
        QFETCH(QString, shell);
        QFETCH(QString, script);
        QFETCH(QByteArray, expected);
        if (QStandardPaths::findExecutable(shell).isEmpty())
            QSKIP(qPrintable(shell + QStringLiteral(" is not installed (scripts/bootstrap installs it)")));
        // fish without its configuration would not look in the vendor folders either: its user
        // configuration is kept out through HOME and XDG_CONFIG_HOME instead.
        const QString flag = shell == QLatin1String("bash") ? QStringLiteral("--norc")
                             : shell == QLatin1String("fish") ? QStringLiteral("--private")
                                                              : QStringLiteral("-f");
        // XDG_DATA_DIRS names the unpacked tree alone, so a copy of vornik installed on the system
        // cannot answer in its place. HOME and XDG_CONFIG_HOME point into m_folder, which keeps
        // whatever a shell writes there out of the user's own files.
        const auto result = TestSupport::run(
            QStringLiteral("env"), {QStringLiteral("XDG_DATA_DIRS=") + installed(QStringLiteral("usr/share")),
                                    QStringLiteral("HOME=") + m_folder.path(),
                                    QStringLiteral("XDG_CONFIG_HOME=") + m_folder.filePath(QStringLiteral("config")),
                                    QStringLiteral("PATH=%1:%2").arg(QFileInfo(QStringLiteral(VORNIKCTL)).absolutePath(),
                                                                     qEnvironmentVariable("PATH")),
                                    shell, flag, QStringLiteral("-c"), script});
        QVERIFY2(result.exitCode == 0, qPrintable(describe(result)));
        QCOMPARE(result.out, expected);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
