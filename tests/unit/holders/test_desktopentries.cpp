// Desktop entries from strangers' files: parsing (localised names, hostile bytes), the programs
// Exec lines start, which entry wins, and reading the folders without leaving the system's disks.
#include "holders/desktopentries.h"
#include "holders/desktopfolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the desktop entry parser on text held in memory, then the folder reader on a tree built
// on disk. Slots ending in _data fill a table, and Qt Test runs the slot of the same name once per
// row, so a new case is usually one more row. The folder test writes its tree into a temporary
// directory, describes the mounts itself, builds an index from it and queries that. Its last part
// adds to the same tree and compares stamps, so the order of its steps matters.
void write(const QString &path, const QByteArray &bytes, bool executable = false)
{
    // Creates the missing parents first, which lets callers name a file in a folder that does not
    // exist yet, such as kde/ or opt/.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY leaves by a plain return, so this helper has to be void.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

// The group header and type come first, so the given lines land inside the main group; they may
// open further groups themselves, as the row with a later group does.
QByteArray entry(const QByteArray &lines)
{
    return "[Desktop Entry]\nType=Application\n" + lines;
}

// Only the mount point varies. No device is touched: the mount exists only in the list handed to
// SystemPaths.
MountEntry mountAt(const QString &point)
{
    MountEntry mount;
    mount.mountPoint = point;
    mount.fsType = QStringLiteral("ext4");
    mount.root = QStringLiteral("/");
    mount.source = QStringLiteral("/dev/sdz1");
    return mount;
}

} // namespace

class TestDesktopEntries : public QObject {
    Q_OBJECT

private slots:
    void localeVariants_data()
    {
        QTest::addColumn<QStringList>("environment"); // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        QTest::addColumn<QStringList>("variants");
        QTest::newRow("LANG") << QStringList{"", "", "", "de_DE.UTF-8"} << QStringList{"de_DE", "de"};
        // The codeset is dropped but the modifier is kept, and variants run from most to least
        // specific: the country without the modifier comes before the language with it.
        QTest::newRow("modifier") << QStringList{"", "", "", "sr_RS.UTF-8@latin"}
                                  << QStringList{"sr_RS@latin", "sr_RS", "sr@latin", "sr"};
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"", "", "fr_CA.UTF-8", "de_DE.UTF-8"} << QStringList{"fr_CA", "fr"};
        QTest::newRow("LC_ALL over both") << QStringList{"", "es_ES", "fr_CA", "de_DE"} << QStringList{"es_ES", "es"};
        // LANGUAGE replaces the LANG locale instead of preceding it: de_DE adds nothing at the
        // end, and pt appears once although pt_BR could also lead to it.
        QTest::newRow("LANGUAGE list") << QStringList{"pt_BR:pt:en", "", "", "de_DE.UTF-8"}
                                       << QStringList{"pt_BR", "pt", "en"};
        // C.UTF-8 still counts as the C locale, so a LANGUAGE left set must not bring translations
        // back.
        QTest::newRow("LANGUAGE ignored in C") << QStringList{"de", "", "", "C.UTF-8"} << QStringList{};
        // With LC_ALL, LC_MESSAGES and LANG all empty the result is the same as for C, whatever
        // LANGUAGE says.
        QTest::newRow("nothing set") << QStringList{"de", "", "", ""} << QStringList{};
        QTest::newRow("language only") << QStringList{"", "", "", "ja"} << QStringList{"ja"};
    }

    void localeVariants()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, variants);
        QCOMPARE(DesktopEntries::localeVariants(environment[0], environment[1], environment[2], environment[3]), variants);
    }

    void localisedName_data()
    {
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("name");
        QTest::newRow("country first") << QStringList{"de_AT", "de"} << "Betrachter (AT)";
        QTest::newRow("language") << QStringList{"de_DE", "de"} << "Betrachter";
        // The file has neither sr_RS@latin nor sr_RS, so the third candidate, sr@latin, supplies
        // the name.
        QTest::newRow("modifier") << QStringList{"sr_RS@latin", "sr_RS", "sr@latin", "sr"} << "Pregledač";
        QTest::newRow("none translated") << QStringList{"ja"} << "Viewer";
        // Name[fr] is present but empty; the search has to go on to de and not return an empty
        // name.
        QTest::newRow("empty translation skipped") << QStringList{"fr", "de"} << "Betrachter";
        QTest::newRow("C") << QStringList{} << "Viewer";
    }

    void localisedName()
    {
        QFETCH(QStringList, locales);
        QFETCH(QString, name);
        const QByteArray text = entry("Name=Viewer\nName[de]=Betrachter\nName[de_AT]=Betrachter (AT)\n"
                                      "Name[sr@latin]=Pregleda\xc4\x8d\nName[fr]=\n");
        QCOMPARE(DesktopEntries::parse(text, locales).value_or(DesktopEntry{}).name, name);
    }

    // Whatever a file holds, the parser answers: an entry with what it could read, or none.
    void hostileFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("name");
        // Keys before any group header belong to no group, so even a plausible Name and Type yield
        // no entry.
        QTest::newRow("no group") << QByteArray("Name=Viewer\nType=Application\n") << false << "";
        QTest::newRow("another group only") << QByteArray("[Desktop Action new]\nName=New\n") << false << "";
        // Each undecodable byte becomes one replacement character, and the text around it
        // survives.
        QTest::newRow("invalid UTF-8") << entry("Name=Caf\xe9 \xff\n") << true << "Caf\ufffd \ufffd";
        // The explicit length of 11 carries the bytes past the zero; without it QByteArray would
        // stop at Ab and the row would test nothing. The parsed name ends at the zero.
        QTest::newRow("zero byte") << entry(QByteArray("Name=Ab\0cd\n", 11)) << true << "Ab";
        // The bare Name line has no equals sign, so it must not count as the first Name and block
        // the real one after it.
        QTest::newRow("garbage lines") << entry("\x01\x02\x03\n=nokey\n[\n]\nName\nName=Viewer\n") << true << "Viewer";
        QTest::newRow("repeated key: first wins") << entry("Name=First\nName=Second\n") << true << "First";
        QTest::newRow("escapes") << entry("Name=A\\sB\\\\C\\tD\n") << true << "A B\\C\tD";
        QTest::newRow("no newline at the end") << entry("Name=Viewer") << true << "Viewer";
        QTest::newRow("carriage returns") << QByteArray("[Desktop Entry]\r\nName=Viewer\r\n") << true << "Viewer";
        QTest::newRow("a later group does not override")
            << entry("Name=Viewer\n[Other]\nName=X\n[Desktop Entry]\nName=Y\nIcon=z\n") << true << "Viewer";
        // The filler alone is maximumSize bytes, so the header and name push the text over the
        // limit and the whole text is refused, not cut.
        QTest::newRow("too large") << entry("Name=Viewer\n#" + QByteArray(DesktopEntries::maximumSize, 'x')) << false << "";
        QTest::newRow("very long name") << entry("Name=" + QByteArray(100000, 'n') + "\n") << true << QString(256, u'n');
        // The cut must not leave half of a character outside the BMP (a lone surrogate).
        QTest::newRow("long name cut before a whole emoji")
            << entry("Name=" + QByteArray(255, 'n') + "\xf0\x9f\x98\x80\n") << true << QString(255, u'n');
        QTest::newRow("empty") << QByteArray() << false << "";
    }

    void hostileFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parsed);
        QFETCH(QString, name);
        const auto result = DesktopEntries::parse(text, {QStringLiteral("de")});
        QCOMPARE(result.has_value(), parsed);
        // A refused text falls back to a default entry, whose empty name matches the empty name
        // column of those rows.
        QCOMPARE(result.value_or(DesktopEntry{}).name, name);
    }

    void fields()
    {
        const auto parsed = DesktopEntries::parse(
            entry("Name=Viewer\nIcon= org.example.Viewer \nExec=env GDK_BACKEND=x11 viewer %U\nTryExec=viewer-bin\n"
                  "Categories=Graphics;Viewer\\;Tool;;\nHidden=true\n"),
            {});
        QVERIFY(parsed);
        QCOMPARE(parsed->icon, std::optional<QString>(QStringLiteral("org.example.Viewer")));
        QCOMPARE(parsed->program, QStringLiteral("viewer"));
        QCOMPARE(parsed->tryExec, QStringLiteral("viewer-bin"));
        // The escaped semicolon stays inside its category, and the empty item between the last two
        // semicolons is dropped.
        QCOMPARE(parsed->categories, (QStringList{"Graphics", "Viewer;Tool"}));
        QVERIFY(parsed->hidden && parsed->application);
        // Another type still parses; only the application flag tells it apart.
        QVERIFY(!DesktopEntries::parse("[Desktop Entry]\nType=Link\nName=x\n", {})->application);
        // A relative path with folders is neither a theme name nor a file anyone can find.
        QCOMPARE(DesktopEntries::parse(entry("Icon=icons/viewer.png\n"), {})->icon, std::nullopt);
        QCOMPARE(DesktopEntries::parse(entry("Icon=/opt/viewer/viewer.png\n"), {})->icon,
                 std::optional<QString>(QStringLiteral("/opt/viewer/viewer.png")));
    }

    void program_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        QTest::newRow("field code") << "firefox %u" << "firefox";
        QTest::newRow("quoted path with a space") << "\"/opt/My App/run\" --x" << "/opt/My App/run";
        QTest::newRow("escape in quotes") << "\"/opt/a\\\"b\" x" << "/opt/a\"b";
        QTest::newRow("escaped blank") << "/opt/a\\ b c" << "/opt/a b";
        QTest::newRow("single quotes") << "'/opt/x y/run' %f" << "/opt/x y/run";
        // Words with an equals sign after env are assignments, even with a second one in the value
        // as in BAR=a=b; the first other word is the program.
        QTest::newRow("env with assignments") << "env FOO=1 BAR=a=b /usr/bin/app %F" << "/usr/bin/app";
        // The -u option takes the next word as its argument, so skipping only the words that start
        // with a dash would give HOME as the program.
        QTest::newRow("env with options") << "/usr/bin/env -i -u HOME app" << "app";
        QTest::newRow("env alone") << "env FOO=1" << "";
        QTest::newRow("blanks") << "   \t  app   " << "app";
        // A quote left open runs to the end of the line.
        QTest::newRow("unterminated quote") << "\"/opt/app" << "/opt/app";
        QTest::newRow("empty") << "" << "";
    }

    void program()
    {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(DesktopEntries::program(exec), program);
    }

    void desktopIds()
    {
        QCOMPARE(DesktopEntries::desktopId(QStringLiteral("org.example.Viewer.desktop")), QStringLiteral("org.example.Viewer.desktop"));
        // Subfolders become part of the id, with each slash turned into a dash.
        QCOMPARE(DesktopEntries::desktopId(QStringLiteral("kde/konsole.desktop")), QStringLiteral("kde-konsole.desktop"));
        QCOMPARE(DesktopEntries::desktopId(QStringLiteral("a/b/c.desktop")), QStringLiteral("a-b-c.desktop"));
        QCOMPARE(DesktopEntries::desktopId(QStringLiteral("notes.txt")), QString());
        // A suffix with nothing before it gives no id, just like a file of another type.
        QCOMPARE(DesktopEntries::desktopId(QStringLiteral(".desktop")), QString());
    }

    // The folders as a desktop has them, with what strangers may leave in them; the stick is a
    // mount the reader must not look into, whatever points there.
    void folders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary directory may itself sit behind a symbolic link; resolving it first keeps
        // the mount point and the expected program paths comparable with resolved ones.
        const QString base = QDir(dir.path()).canonicalPath();
        const QString home = base + QStringLiteral("/home/applications");
        const QString system = base + QStringLiteral("/system/applications");
        const QString stick = base + QStringLiteral("/stick");
        // The stick is an ordinary directory on the same disk; only this mount list sets it apart.
        const SystemPaths paths({mountAt(QStringLiteral("/")), mountAt(stick)});

        write(base + QStringLiteral("/opt/viewer-real"), "#!/bin/sh\n", true);
        QVERIFY(QDir().mkpath(base + QStringLiteral("/bin")));
        // The entry says Exec=viewer, which is found in bin as a link. The lookup by the real path
        // in opt further down works only if that link is followed.
        QVERIFY(QFile::link(base + QStringLiteral("/opt/viewer-real"), base + QStringLiteral("/bin/viewer")));
        write(stick + QStringLiteral("/app"), "#!/bin/sh\n", true);
        write(stick + QStringLiteral("/evil.desktop"), entry("Name=Evil\n"));

        write(home + QStringLiteral("/org.example.Viewer.desktop"),
              entry("Name=Home Viewer\nName[de]=Betrachter\nIcon=viewer\nExec=viewer %U\n"));
        write(home + QStringLiteral("/kde/konsole.desktop"), entry("Name=Konsole\nCategories=System;TerminalEmulator;\n"));
        // This hidden entry has the same id as one in the system folder and must mask it, not
        // merely be skipped, or Gone would show up.
        write(home + QStringLiteral("/gone.desktop"), entry("Hidden=true\n"));
        write(home + QStringLiteral("/huge.desktop"), entry("Name=Huge\n#" + QByteArray(DesktopEntries::maximumSize, 'x')));
        write(home + QStringLiteral("/notes.txt"), entry("Name=Notes\n"));
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here, so a reader that simply opened each file would hang the test.
        QVERIFY(mkfifo(QFile::encodeName(home + QStringLiteral("/fifo.desktop")).constData(), 0600) == 0);
        // A link that stays on the system's disks is accepted and gets an id of its own, so its
        // target counts twice in the index.
        QVERIFY(QFile::link(system + QStringLiteral("/target.desktop"), home + QStringLiteral("/linked.desktop")));
        QVERIFY(QFile::link(stick + QStringLiteral("/evil.desktop"), home + QStringLiteral("/evil.desktop")));
        QVERIFY(QFile::link(stick, home + QStringLiteral("/onstick")));
        // The folder links to itself; following it would list the same files again under ids such
        // as loop-org.example.Viewer.
        QVERIFY(QFile::link(QStringLiteral("."), home + QStringLiteral("/loop")));
        write(system + QStringLiteral("/org.example.Viewer.desktop"), entry("Name=System Viewer\n"));
        write(system + QStringLiteral("/gone.desktop"), entry("Name=Gone\n"));
        write(system + QStringLiteral("/target.desktop"), entry("Name=Target\n"));
        // The entry lies on the system disk but its program is on the stick: the entry is kept,
        // while the program must not be matched to it.
        write(system + QStringLiteral("/stick-app.desktop"), entry("Name=Stick App\nExec=" + stick.toUtf8() + "/app\n"));

        // Folders stand in order of precedence, home before system. The third does not exist yet
        // and is created at the end to test its stamp.
        const DesktopFolders::Sources sources{{home, system, base + QStringLiteral("/missing/applications")},
                                              {QStringLiteral("de")},
                                              {base + QStringLiteral("/bin")}};
        QList<DesktopFolders::Stamp> stamps;
        const DesktopIndex index = DesktopFolders::build(sources, paths, &stamps);
        const DesktopEntry *viewer = index.find(QStringLiteral("org.example.Viewer"));
        QVERIFY(viewer);
        // Betrachter shows both rules at once: the home file beat System Viewer, and the German
        // name beat Home Viewer.
        QCOMPARE(viewer->name, QStringLiteral("Betrachter"));
        QCOMPARE(index.applicationRunning(base + QStringLiteral("/opt/viewer-real")), QStringLiteral("org.example.Viewer"));
        QVERIFY(index.find(QStringLiteral("kde-konsole")));
        QVERIFY(index.find(QStringLiteral("linked")));
        QVERIFY(index.find(QStringLiteral("stick-app")));
        QCOMPARE(index.applicationRunning(stick + QStringLiteral("/app")), std::nullopt);
        // Ids are looked up without the .desktop suffix here, unlike the ones desktopId returns.
        // The message names the id that was wrongly found.
        for (const char *absent : {"gone", "huge", "notes", "fifo", "evil", "onstick-evil", "loop-org.example.Viewer"})
            QVERIFY2(!index.find(QLatin1String(absent)), absent);
        QCOMPARE(index.size(), 5); // the viewer, konsole, linked, stick-app, target

        // Unchanged folders keep their stamps; a file added in a subfolder, or a missing folder
        // created, changes them.
        QCOMPARE(DesktopFolders::restamp(stamps, paths), stamps);
        write(home + QStringLiteral("/kde/yakuake.desktop"), entry("Name=Yakuake\n"));
        QVERIFY(DesktopFolders::restamp(stamps, paths) != stamps);
        // Takes the current state as the new baseline, so the last check can only react to the
        // missing folder being created and not to the file added before.
        stamps = DesktopFolders::restamp(stamps, paths);
        QVERIFY(QDir().mkpath(base + QStringLiteral("/missing/applications")));
        QVERIFY(DesktopFolders::restamp(stamps, paths) != stamps);
    }
};

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(TestDesktopEntries)
#include "test_desktopentries.moc"
