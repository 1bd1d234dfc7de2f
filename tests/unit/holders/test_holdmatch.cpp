// The match rule, target normalisation, path text and the /proc parsers: pure pieces of the scan.
#include "holders/devicefilter.h"
#include "holders/matchrule.h"
#include "holders/pathstring.h"
#include "holders/procparsers.h"
#include "volumes/deviceid.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the holders' matching and parsing code against literal inputs, with kernel text written
// out by hand, so the results do not depend on which processes happen to run. Most checks are
// table-driven: a slot ending in _data fills rows, and Qt Test then runs the slot of the same name
// once per row, fetching the columns by name and type. HoldTarget needs the metatype declaration
// because each cell travels through the meta-type system. Parsers that may find nothing return an
// optional, which the table slots fold into -1 for comparison. Only normalisation builds real
// files; candidateDevices gets its mount table as text and its stat as a lambda.
Q_DECLARE_METATYPE(HoldTarget)

class TestHoldMatch : public QObject {
    Q_OBJECT

private slots:
    void matchRule_data()
    {
        // Column names and types must agree with the QFETCH lines in matchRule(), and each row's
        // values must follow the order in which the columns are added.
        QTest::addColumn<HoldTarget>("target");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("held");
        // The volume is on device 2049, and 7 stands for some other device. A row with 7 can
        // therefore be held only through its path, and a row with a foreign path only through its
        // device.
        const HoldTarget data = VolumeTarget{QStringLiteral("/media/u/Data"), 2049};
        QTest::newRow("file on the volume") << data << "/media/u/Data/a.txt" << 7 << true;
        // This path begins with the very characters "/media/u/Data", so a bare prefix test would
        // report it. The match has to end at a "/" or at the end of the path.
        QTest::newRow("sibling with a longer name") << data << "/media/u/Data 2/a.txt" << 7 << false;
        QTest::newRow("sibling on the volume's device") << data << "/media/u/Data 2/a.txt" << 2049 << true;
        QTest::newRow("the mount point itself") << data << "/media/u/Data" << 7 << true;
        QTest::newRow("elsewhere, same device") << data << "/srv/bind/a.txt" << 2049 << true;
        QTest::newRow("parent of the mount point") << data << "/media/u" << 7 << false;
        QTest::newRow("case differs") << data << "/media/u/data/a.txt" << 7 << false;
        // Adding a "/" without looking would search for "/media/u/Data//", which no path under the
        // mount begins with.
        const HoldTarget slashed = VolumeTarget{QStringLiteral("/media/u/Data/"), 2049};
        QTest::newRow("mount path ending in /") << slashed << "/media/u/Data/a.txt" << 7 << true;
        // The second field tells a directory (true) from a single file (false). A file is held
        // only by its exact path, a directory also by whatever lies beneath it.
        const HoldTarget file = PathTarget{QStringLiteral("/x/report.txt"), false};
        QTest::newRow("file: exact") << file << "/x/report.txt" << 0 << true;
        QTest::newRow("file: longer name") << file << "/x/report.txt.bak" << 0 << false;
        QTest::newRow("file: beneath is meaningless") << file << "/x/report.txt/a" << 0 << false;
        const HoldTarget dir = PathTarget{QStringLiteral("/x/dir"), true};
        QTest::newRow("dir: itself") << dir << "/x/dir" << 0 << true;
        QTest::newRow("dir: beneath") << dir << "/x/dir/a" << 0 << true;
        QTest::newRow("dir: longer name") << dir << "/x/directory" << 0 << false;
        // The explicit HoldTarget keeps the cell's type equal to the column's; a bare PathTarget
        // would be rejected by the table's type check.
        QTest::newRow("dir: same device plays no part") << HoldTarget(PathTarget{QStringLiteral("/x/dir"), true})
                                                        << "/y/b" << 0 << false;
        // A path that cannot be resolved keeps its trailing slash through normalised(), so holds()
        // has to cope with that form itself.
        const HoldTarget unresolved = PathTarget{QStringLiteral("/gone/dir/"), true};
        QTest::newRow("unresolved dir with /: not doubled") << unresolved << "/gone/dir/a" << 0 << true;
        QTest::newRow("unresolved dir with /: sibling") << unresolved << "/gone/dirt" << 0 << false;
    }

    void matchRule()
    {
        QFETCH(HoldTarget, target);
        QFETCH(QString, path);
        QFETCH(int, device);
        QFETCH(bool, held);
        QCOMPARE(HoldMatch::holds(target, path, device), held);
    }

    void pathTargetIgnoresDevice()
    {
        const HoldTarget target = PathTarget{QStringLiteral("/x/a"), false};
        QVERIFY(!HoldMatch::holds(target, QStringLiteral("/y/a"), 0));
        // The table's int column cannot express an unknown device, so that case is checked here.
        // Without a device, a volume is matched by its path alone, and "/y/a" is not under "/m".
        const HoldTarget volume = VolumeTarget{QStringLiteral("/m"), 5};
        QVERIFY(!HoldMatch::holds(volume, QStringLiteral("/y/a"), std::nullopt)); // unknown device: path only
    }

    void normalisation()
    {
        QTemporaryDir dir;
        // The temporary folder may itself be reached through a symlink, so the expected path
        // starts from its canonical form; otherwise the comparisons would fail on such a system.
        const QString real = QDir(dir.path()).canonicalPath() + QStringLiteral("/real");
        QVERIFY(QDir().mkpath(real + QStringLiteral("/sub")));
        QVERIFY(QFile::link(real, dir.path() + QStringLiteral("/link")));
        // std::get also checks that a path target comes back as a path target: it throws if the
        // variant holds the other alternative.
        const auto through = [&](const QString &given) {
            return std::get<PathTarget>(HoldMatch::normalised(PathTarget{given, true})).path;
        };
        QCOMPARE(through(dir.path() + QStringLiteral("/link")), real);
        QCOMPARE(through(dir.path() + QStringLiteral("/link/")), real);
        // The link, the ".." and the final "." all have to go: "/link/sub/../sub/." becomes
        // "/real/sub".
        QCOMPARE(through(dir.path() + QStringLiteral("/link/sub/../sub/.")), real + QStringLiteral("/sub"));
        // Unresolvable: kept exactly as given.
        QCOMPARE(through(QStringLiteral("/no/such/dir/")), QStringLiteral("/no/such/dir/"));
        // The mount path is deliberately the symlink. Getting the same value back shows that
        // volume targets are not resolved the way path targets are.
        const HoldTarget volume = VolumeTarget{dir.path() + QStringLiteral("/link"), 3};
        QCOMPARE(HoldMatch::normalised(volume), volume);
    }

    void pathString_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        // The length 7 is given explicitly because the bytes hold a zero: built from the plain
        // literal, the array would end there and the "/c" behind it would never be tested.
        QTest::newRow("stops at the first zero") << QByteArray("/a/b\0/c", 7) << "/a/b";
        QTest::newRow("empty") << QByteArray(16, '\0') << "";
        // Each undecodable byte turns into one U+FFFD, so 0xff 0xfe gives two of them and the rest
        // of the name survives.
        QTest::newRow("invalid UTF-8") << QByteArray("/m/\xff\xfe.txt") << QString::fromUtf8("/m/\uFFFD\uFFFD.txt");
        QTest::newRow("valid UTF-8") << QByteArray("/m/Fotos \xc3\xa9t\xc3\xa9") << QString::fromUtf8("/m/Fotos été");
        // A completely full field has no terminator, so reading must stop at the field's size
        // instead of searching on for a zero.
        QByteArray full(1024, 'a');
        full[0] = '/';
        QTest::newRow("no zero byte: all 1024 bytes") << full << QString::fromLatin1(full);
    }

    void pathString()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QCOMPARE(HolderScanner::pathString(field), text);
    }

    void lastPathComponent()
    {
        QCOMPARE(HolderScanner::lastPathComponent(QStringLiteral("/usr/bin/sleep")), QStringLiteral("sleep"));
        // A trailing slash does not count as an empty last component.
        QCOMPARE(HolderScanner::lastPathComponent(QStringLiteral("/opt/Tool.app/")), QStringLiteral("Tool.app"));
        QCOMPARE(HolderScanner::lastPathComponent(QStringLiteral("bare")), QStringLiteral("bare"));
    }

    void mapsParser()
    {
        // Eight lines, of which four are reported: [heap], [vdso], the mapping without a path and
        // the garbage line are dropped. The last line has no newline, and the garbage in front of
        // it must not stop the walk.
        const QByteArray maps = "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:01 131     /usr/bin/sleep\n"
                                "55d0c0a02000-55d0c0a06000 r-xp 00002000 fe:01 131     /usr/bin/sleep\n"
                                "55d0c1c8e000-55d0c1caf000 rw-p 00000000 00:00 0       [heap]\n"
                                "7f00aa000000-7f00aa100000 rw-s 00000000 07:03 12      /media/u/My Data/a b.bin (deleted)\n"
                                "7f00ab000000-7f00ab001000 r--p 00000000 103:0a 5      /n/line\\012name\n"
                                "7f00ac000000-7f00ac001000 rw-p 00000000 00:00 0 \n"
                                "garbage line\n"
                                "7ffd5b7e0000-7ffd5b7e2000 r-xp 00000000 00:00 0       [vdso]";
        QList<std::tuple<quint32, quint32, quint64, QByteArray>> seen;
        ProcParsers::forEachMapping(maps, [&](const ProcParsers::Mapping &m) {
            seen.append({m.major, m.minor, m.inode, ProcParsers::unescapeMapPath(m.path)});
        });
        // Device numbers are hexadecimal and inodes decimal: "103:0a" is 0x103 and 10, while "131"
        // stays 131. A file mapped twice is reported twice, blanks and " (deleted)" stay in the
        // path, and the four characters \012 become a newline only through unescapeMapPath().
        const QList<std::tuple<quint32, quint32, quint64, QByteArray>> expected{
            {0xfe, 1, 131, "/usr/bin/sleep"},
            {0xfe, 1, 131, "/usr/bin/sleep"},
            {7, 3, 12, "/media/u/My Data/a b.bin (deleted)"},
            {0x103, 0x0a, 5, "/n/line\nname"},
        };
        QCOMPARE(seen, expected);
    }

    void gateArea()
    {
        // The gate area counts only as the last line of the text, whether or not other mappings
        // come before it.
        const QByteArray gate = "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
        const QByteArray stack = "7ffe1af3d000-7ffe1af5e000 rw-p 00000000 00:00 0     [stack]\n";
        QVERIFY(ProcParsers::endsWithGateArea(stack + gate));
        QVERIFY(ProcParsers::endsWithGateArea(gate));
        QVERIFY(!ProcParsers::endsWithGateArea(gate + stack));
        QVERIFY(!ProcParsers::endsWithGateArea(stack));
        // A file whose name merely ends like the gate area does not end the text.
        QVERIFY(!ProcParsers::endsWithGateArea(stack + "7f0000000000-7f0000001000 r--p 00000000 08:01 5   /m/x [vsyscall]\n"));
        // Without its newline the last line is incomplete, and is not accepted as the end.
        QVERIFY(!ProcParsers::endsWithGateArea(gate.chopped(1)));
    }

    void statFlags_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("flags");
        // The flags are the seventh field after the name, the state letter being the first: S 0 0
        // 0 0 -1 2129984.
        QTest::newRow("kernel thread") << QByteArray("2 (kthreadd) S 0 0 0 0 -1 2129984 0 0") << qint64(2129984);
        QTest::newRow("name with ) and spaces") << QByteArray("77 (a) b (c)) R 1 77 77 0 -1 4194560 5") << qint64(4194560);
        // Only three fields follow the name, so there is no seventh to read; -1 stands for the
        // empty optional.
        QTest::newRow("truncated") << QByteArray("77 (x) R 1 2") << qint64(-1);
        QTest::newRow("no name") << QByteArray("77 x R") << qint64(-1);
    }

    void statFlags()
    {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, flags);
        const auto parsed = ProcParsers::statFlags(stat);
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), flags);
    }

    void statStartTime_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("startTime");
        // The start time is the twentieth field after the name's closing bracket, here 987654; the
        // fields after it must not be taken instead.
        const QByteArray tail = " S 1 4242 4242 0 -1 4194560 120 0 0 0 3 1 0 0 20 0 1 0 987654 12345678 300 0\n";
        QTest::newRow("plain name") << "4242 (sleep)" + tail << qint64(987654);
        // A name of its own choosing can look like fields: counted from the last ")".
        QTest::newRow("name with ) and spaces") << "4242 (a) b (c))" + tail << qint64(987654);
        // Splitting the whole line at blanks would go wrong here: its twenty-second word is "S",
        // whereas for "(sleep)" it is the start time.
        QTest::newRow("name made of numbers") << "4242 (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20)" + tail
                                              << qint64(987654);
        // 8589934597 is 2^33 + 5, so a value cut to 32 bits would come out as 5.
        QTest::newRow("beyond 32 bits") << QByteArray("9 (x) S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 8589934597 1 1\n")
                                        << qint64(8589934597);
        // The line ends after the nineteenth field, one short of the start time.
        QTest::newRow("cut before it") << QByteArray("9 (x) S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0") << qint64(-1);
        QTest::newRow("not a number") << QByteArray("9 (x) S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 soon 1\n")
                                      << qint64(-1);
        // A number does stand in the right place, but without brackets there is nothing to count
        // from, so the line is refused.
        QTest::newRow("no name") << QByteArray("9 x S 1 9 9 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 77 1\n") << qint64(-1);
    }

    void statStartTime()
    {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, startTime);
        const auto parsed = ProcParsers::statStartTime(stat);
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), startTime);
    }

    void commandLine_data()
    {
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QByteArrayList>("arguments");
        // The length 16 includes the final zero. Each zero ends an argument and does not separate
        // two, so no empty fourth argument follows "x.py".
        QTest::newRow("zero-terminated") << QByteArray("python3\0-u\0x.py\0", 16) << QByteArrayList{"python3", "-u", "x.py"};
        QTest::newRow("last one unterminated") << QByteArray("python3\0x.py", 12) << QByteArrayList{"python3", "x.py"};
        QTest::newRow("a rewritten title") << QByteArray("worker: idle") << QByteArrayList{"worker: idle"};
        QTest::newRow("empty arguments kept") << QByteArray("a\0\0b\0", 5) << QByteArrayList{"a", "", "b"};
        // A single zero is one empty argument, whereas no bytes at all, as in the next row, are no
        // arguments.
        QTest::newRow("one empty argument") << QByteArray("\0", 1) << QByteArrayList{""};
        QTest::newRow("kernel thread") << QByteArray() << QByteArrayList{};
    }

    void commandLine()
    {
        QFETCH(QByteArray, cmdline);
        QFETCH(QByteArrayList, arguments);
        QByteArrayList parsed;
        for (const QByteArrayView argument : ProcParsers::commandLine(cmdline))
            parsed.append(argument.toByteArray());
        QCOMPARE(parsed, arguments);
    }

    void pidNames()
    {
        QCOMPARE(ProcParsers::pidFromName("4242"), std::optional<qint32>(4242));
        QCOMPARE(ProcParsers::pidFromName("self"), std::nullopt);
        QCOMPARE(ProcParsers::pidFromName("12a"), std::nullopt);
        // All digits, but beyond the 2147483647 that a qint32 can hold: refused, not wrapped round
        // to some other process's number.
        QCOMPARE(ProcParsers::pidFromName("99999999999"), std::nullopt);
    }

    void candidateDevices()
    {
        // Mount 41 lies inside mount 40. In mount 42 the escape \040 is a blank followed by the
        // digit 2, so its path is "/media/u/Data 2", which shares only leading characters with the
        // volume.
        const QList<MountEntry> mounts = MountInfo::parse(
            "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
            "40 22 7:3 / /media/u/Data rw - ext4 /dev/loop3 rw\n"
            "41 40 0:50 / /media/u/Data/inner rw - tmpfs tmpfs rw\n"
            "42 22 7:4 / /media/u/Data\\0402 rw - vfat /dev/loop4 rw\n"
            "43 22 0:60 / /home rw - btrfs /dev/vda2 rw\n");
        // For the inner mount stat answers 999 although the table says 0:50. The filter expected
        // below contains both numbers, so a file showing either one gets through.
        const auto statDevice = [](const QByteArray &path) -> std::optional<qint32> {
            return path == "/media/u/Data/inner" ? std::optional(qint32(999)) : std::nullopt;
        };
        const qint32 data = DeviceID::fromMajorMinor(7, 3);
        const qint32 inner = DeviceID::fromMajorMinor(0, 50);
        // The volume's own device and the one mounted beneath it; not its "Data 2" neighbour.
        QCOMPARE(CandidateDevices::forTarget(VolumeTarget{QStringLiteral("/media/u/Data"), data}, mounts, statDevice),
                 DeviceFilter::only({data, inner, 999}));
        // Device numbers of btrfs do not agree with the mount table: read every path.
        QVERIFY(CandidateDevices::forTarget(PathTarget{QStringLiteral("/home/u"), true}, mounts,
                                            [](const QByteArray &) { return std::optional(qint32(5)); })
                    .acceptsAll());
        // A path target whose device cannot be read gives no filter either.
        QVERIFY(CandidateDevices::forTarget(PathTarget{QStringLiteral("/media/u/Data/x"), false}, mounts, statDevice)
                    .acceptsAll());
        // Here stat gives 7:3, the same number the table has for the mount that contains the path,
        // so a filter of that one device is enough. For "/home/u" above, stat said 5 against the
        // table's 0:60.
        const auto onData = [&](const QByteArray &path) -> std::optional<qint32> {
            return path.startsWith("/media/u/Data/") ? std::optional(data) : std::nullopt;
        };
        QCOMPARE(CandidateDevices::forTarget(PathTarget{QStringLiteral("/media/u/Data/x"), false}, mounts, onData),
                 DeviceFilter::only({data}));
    }
};

// Runs on a QCoreApplication, so no display is needed. The class has Q_OBJECT inside a .cpp, which
// is why the .moc file must be included after it; without that the meta-object code would be
// undefined at link time.
QTEST_GUILESS_MAIN(TestHoldMatch)
#include "test_holdmatch.moc"
