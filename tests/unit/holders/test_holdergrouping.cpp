// Grouping of scan hits into the rows of the holders page: keys, roles, merging and order.
#include "holders/holdergrouping.h"

#include <QtTest>

namespace {

// Takes the paths in the order given and derives the start time from the pid, so pid 12 gets 12 *
// 1000 + 7 = 12007 and expected process references can be worked out by hand.
ProcessHit hit(qint32 pid, const QString &name, const QString &exe, const QList<QString> &paths)
{
    ProcessHit h{pid, name, exe, paths};
    h.startTime = quint64(pid) * 1000 + 7; // each its own, so a mix-up shows
    return h;
}

// The number is padded to four digits so that text order equals number order for up to 10000
// files: files(3) gives /m/f0000, /m/f0001 and /m/f0002. Calls with the same prefix return
// overlapping paths, which is harmless in the order test because it looks at file counts per
// group.
QList<QString> files(int count, const QString &prefix = QStringLiteral("/m/f"))
{
    QList<QString> list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i).rightJustified(4, QLatin1Char('0')));
    return list;
}

// Keeps the order in which the groups came back, so one comparison against a list checks which
// groups exist and how they are sorted.
QStringList keys(const QList<HolderGroup> &groups)
{
    QStringList list;
    for (const HolderGroup &g : groups)
        list.append(g.key);
    return list;
}

} // namespace

// Apart from the two tests of path helpers, the tests hand made-up hits straight to
// HolderGrouping::group and compare the rows that come back. No process is looked up, so pids,
// names and paths can be chosen freely.
class TestHolderGrouping : public QObject {
    Q_OBJECT

private slots:
    void outerBundle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("main executable") << "/Applications/Mail.app/Contents/MacOS/Mail" << "/Applications/Mail.app";
        // Two path components end in .app here. The leftmost one has to win, otherwise a helper
        // would get a row apart from the application that contains it.
        QTest::newRow("nested helper belongs to the outer bundle")
            << "/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner" << "/Applications/Outer.app";
        QTest::newRow("path is the bundle") << "/opt/Tool.app" << "/opt/Tool.app";
        QTest::newRow("case-sensitive") << "/opt/Tool.APP/x" << "";
        QTest::newRow("no bundle") << "/usr/bin/less" << "";
        QTest::newRow("empty") << "" << "";
    }

    void outerBundle()
    {
        QFETCH(QString, path);
        QFETCH(QString, bundle);
        // A path outside a bundle gives no value; value_or turns that into the empty string which
        // the rows above use for "none".
        QCOMPARE(HolderGrouping::outerBundle(path).value_or(QString()), bundle);
    }

    void displayName()
    {
        QCOMPARE(HolderGrouping::defaultDisplayName(QStringLiteral("/Applications/Mail.app")), QStringLiteral("Mail"));
        // Just the final .app is cut off. The same four characters inside "My.apps" have to stay,
        // so cutting at the first match would wrongly give "My".
        QCOMPARE(HolderGrouping::defaultDisplayName(QStringLiteral("/opt/My.apps.app")), QStringLiteral("My.apps"));
    }

    void noHits() { QVERIFY(HolderGrouping::group({}).isEmpty()); }

    void mergesOneBundle()
    {
        const QString app = QStringLiteral("/opt/Editor.app");
        // The pids arrive as 30, 12, 21 and /m/b is held twice, so the checks below can tell
        // sorted and merged output from input order. Pid 21 sits in a nested Plugin.app and still
        // has to land in the Editor group.
        const QList<HolderGroup> groups = HolderGrouping::group({
            hit(30, QStringLiteral("Editor"), app + QStringLiteral("/Contents/MacOS/Editor"), {QStringLiteral("/m/b")}),
            hit(12, QStringLiteral("Renderer"), app + QStringLiteral("/Contents/Frameworks/Renderer"), {QStringLiteral("/m/a")}),
            hit(21, QStringLiteral("Plugin"), app + QStringLiteral("/Contents/Helpers/Plugin.app/Contents/MacOS/Plugin"),
                {QStringLiteral("/m/b"), QStringLiteral("/m/c")}),
        });
        QCOMPARE(groups.size(), 1);
        const HolderGroup &g = groups.first();
        QCOMPARE(g.key, app);
        QCOMPARE(g.bundlePath, std::optional(app));
        QCOMPARE(g.displayName, QStringLiteral("Editor"));
        QCOMPARE(g.pids(), (QList<qint32>{12, 21, 30}));
        // Each pid keeps the start time of its own process through the ordering.
        QCOMPARE(g.processes, (QList<ProcessRef>{{12, 12007}, {21, 21007}, {30, 30007}}));
        QCOMPARE(g.paths, (QList<QString>{QStringLiteral("/m/a"), QStringLiteral("/m/b"), QStringLiteral("/m/c")}));
        // Four paths went in, with /m/b among them twice, so three distinct files are counted.
        QCOMPARE(g.fileCount(), 3);
        // The sample is the first path after sorting, not the first one reported, which was /m/b.
        QCOMPARE(g.samplePath(), QStringLiteral("/m/a"));
        QVERIFY(g.canQuit());
    }

    void groupsByName()
    {
        // Without a bundle the key is "proc:" plus the name of the hit, not its executable: cat
        // and less both run busybox yet stay apart, while the two mdworker_shared processes merge.
        // Hits without an executable path are grouped by name in the same way.
        const QList<HolderGroup> groups = HolderGrouping::group({
            hit(7, QStringLiteral("mdworker_shared"), QStringLiteral("/System/Library/mdworker_shared"), {QStringLiteral("/m/a")}),
            hit(5, QStringLiteral("mdworker_shared"), QStringLiteral("/System/Library/mdworker_shared"), {QStringLiteral("/m/b")}),
            hit(8, QStringLiteral("cat"), QStringLiteral("/usr/bin/busybox"), {QStringLiteral("/m/c")}),
            hit(9, QStringLiteral("less"), QStringLiteral("/usr/bin/busybox"), {QStringLiteral("/m/d")}),
            hit(40, QStringLiteral("PID 40"), QString(), {QStringLiteral("/m/e")}),
            hit(41, QStringLiteral("PID 41"), QString(), {QStringLiteral("/m/f")}),
        });
        // The four ordinary groups hold one file each and so sort by name without regard to case,
        // which puts "less" before "PID 40". The mdworker_shared group holds two files but comes
        // last because it has a system role.
        QCOMPARE(keys(groups), (QStringList{"proc:cat", "proc:less", "proc:PID 40", "proc:PID 41", "proc:mdworker_shared"}));
        const HolderGroup &spotlight = groups.last();
        QCOMPARE(spotlight.pids(), (QList<qint32>{5, 7}));
        QCOMPARE(spotlight.role, std::optional(SystemRole::spotlight));
        QCOMPARE(spotlight.bundlePath, std::nullopt);
        QCOMPARE(spotlight.displayName, QStringLiteral("mdworker_shared"));
        // The spotlight role is what rules out quitting; the ordinary Editor group in
        // mergesOneBundle can be quit.
        QVERIFY(!spotlight.canQuit());
    }

    void roles()
    {
        const QList<HolderGroup> groups = HolderGrouping::group({
            hit(1, QStringLiteral("FinderHelper"), QStringLiteral("/System/Finder.app/Contents/MacOS/FinderHelper"),
                {QStringLiteral("/m/a")}),
            // The first hit decides: a later system process of the same name does not change it.
            hit(2, QStringLiteral("tool"), QStringLiteral("/opt/tool"), {QStringLiteral("/m/b")}),
            hit(3, QStringLiteral("tool"), QStringLiteral("/usr/sbin/tool"), {QStringLiteral("/m/c")}),
            hit(4, QStringLiteral("nautilus"), QStringLiteral("/usr/bin/nautilus"), {QStringLiteral("/m/d")}),
        });
        // The tool group has no role and two files, so it leads. The two groups with a role hold
        // one file each and follow in name order, Finder before nautilus.
        QCOMPARE(keys(groups), (QStringList{"proc:tool", "/System/Finder.app", "proc:nautilus"}));
        QCOMPARE(groups[0].role, std::nullopt);
        QCOMPARE(groups[0].pids(), (QList<qint32>{2, 3}));
        // The finder role is reached in two ways: pid 1 gets it through its bundle although its
        // own name is FinderHelper, and pid 4 gets it as nautilus without a bundle.
        QCOMPARE(groups[1].role, std::optional(SystemRole::finder));
        QCOMPARE(groups[1].displayName, QStringLiteral("Finder"));
        QCOMPARE(groups[2].role, std::optional(SystemRole::finder));
    }

    void order()
    {
        // Keys keep their case, so "app 9" and "APP 9" are two groups even though they compare
        // equal when sorted. With two files each, pid 3 stays ahead of pid 6 because it came
        // first, and "App 10" follows both since 10 is greater than 9.
        const QList<HolderGroup> groups = HolderGrouping::group({
            hit(1, QStringLiteral("mds"), QString(), files(500)),
            hit(2, QStringLiteral("App 10"), QString(), files(2)),
            hit(3, QStringLiteral("app 9"), QString(), files(2)),
            hit(4, QStringLiteral("Viewer"), QString(), files(1)),
            hit(5, QStringLiteral("Big"), QString(), files(3)),
            hit(6, QStringLiteral("APP 9"), QString(), files(2)),
            hit(7, QStringLiteral("updatedb"), QString(), files(600)),
        });
        // Ordinary first; more files first; names without case, numbers by value; ties keep
        // their first appearance; roles are not ordered among themselves beyond file count.
        QCOMPARE(keys(groups), (QStringList{"proc:Big", "proc:app 9", "proc:APP 9", "proc:App 10", "proc:Viewer",
                                            "proc:updatedb", "proc:mds"}));
    }

    void customDisplayName()
    {
        // The second argument replaces the default naming and receives the bundle path. Both
        // groups hold one file, so the names decide and A.app comes first although its hit was
        // given second.
        const QList<HolderGroup> groups = HolderGrouping::group(
            {hit(1, QStringLiteral("x"), QStringLiteral("/opt/B.app/x"), {QStringLiteral("/m/a")}),
             hit(2, QStringLiteral("y"), QStringLiteral("/opt/A.app/y"), {QStringLiteral("/m/b")})},
            [](const QString &bundle) { return QStringLiteral("Name of ") + bundle; });
        QCOMPARE(groups[0].displayName, QStringLiteral("Name of /opt/A.app"));
        QCOMPARE(groups[1].displayName, QStringLiteral("Name of /opt/B.app"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHolderGrouping)
#include "test_holdergrouping.moc"
