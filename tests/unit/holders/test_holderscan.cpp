// The scan's matching and assembly against a fake process table: which processes are hits,
// with which paths and names, what counts as unreadable, and that the filtered, parallel walk
// gives exactly what the plain one gives.
#include "fakeprocesstable.h"
#include "holders/holderscanner.h"

#include <QtTest>
#include <unistd.h>

namespace {

const qint32 volumeDevice = 1795;
const QString mount = QStringLiteral("/media/u/Data");
const HoldTarget volume = VolumeTarget{mount, volumeDevice};

QString onVolume(const char *rest)
{
    return mount + QLatin1String(rest);
}

} // namespace

class TestHolderScan : public QObject {
    Q_OBJECT

private slots:
    void assemblesHits()
    {
        FakeProcessTable table;
        table.order = {0, -3, 10, 11, 12, 13, 14};
        // Held through every source at once: one entry per distinct path, sorted.
        table.processes[10] = FakeProcess{
            FileTable::read,
            {{onVolume("/b.txt"), volumeDevice}, {onVolume("/a.txt"), volumeDevice}, {QStringLiteral("/tmp/x"), 1}},
            {{onVolume("/b.txt"), volumeDevice}, {QStringLiteral("/usr/lib/libc.so.6"), 2}},
            {{onVolume("/b.txt"), volumeDevice}},
            QStringLiteral("/usr/bin/editor"), 2, QStringLiteral("editor")};
        // Unreadable: counted once, never a hit, even with its executable on the volume.
        table.processes[11] = FakeProcess{FileTable::unreadable, {}, {}, {}, onVolume("/tool"), volumeDevice, {}};
        // Runs from the volume only.
        table.processes[12] = FakeProcess{FileTable::read, {}, {{onVolume("/tool"), volumeDevice}}, {},
                                          onVolume("/tool"), volumeDevice, QStringLiteral("tool")};
        // Holds nothing there.
        table.processes[13] = FakeProcess{FileTable::read, {{QStringLiteral("/tmp/y"), 1}}, {}, {}, QStringLiteral("/bin/sh"), 2, {}};
        // 14 vanished before it was read: nothing, not even unreadable.
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.scanned, 7);
        QCOMPARE(result.unreadable, 1);
        const QList<ProcessHit> expected{
            {10, QStringLiteral("editor"), QStringLiteral("/usr/bin/editor"), {onVolume("/a.txt"), onVolume("/b.txt")}},
            {12, QStringLiteral("tool"), onVolume("/tool"), {onVolume("/tool")}},
        };
        QCOMPARE(result.hits, expected);
        QVERIFY(result.duration >= 0);
    }

    void excludesItself()
    {
        FakeProcessTable table;
        const qint32 self = qint32(getpid());
        table.order = {self};
        table.processes[self] = FakeProcess{FileTable::read, {{onVolume("/a"), volumeDevice}}, {}, {}, {}, {}, {}};
        QVERIFY(HolderScanner::scan(volume, true, table).hits.isEmpty());
        QCOMPARE(HolderScanner::scan(volume, true, table).scanned, 1);
        QCOMPARE(HolderScanner::scan(volume, false, table).hits.size(), 1);
    }

    void names_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("name");
        QTest::newRow("executable") << "/usr/bin/less" << "pager" << "less";
        QTest::newRow("kernel short name") << "" << "kworker-ish" << "kworker-ish";
        QTest::newRow("pid") << "" << "" << "PID 4242";
    }

    void names()
    {
        QFETCH(QString, exe);
        QFETCH(QString, comm);
        QFETCH(QString, name);
        FakeProcessTable table;
        table.order = {4242};
        table.processes[4242] = FakeProcess{
            FileTable::read, {{onVolume("/f"), volumeDevice}}, {}, {},
            exe.isEmpty() ? std::nullopt : std::optional(exe), 2, comm.isEmpty() ? std::nullopt : std::optional(comm)};
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 1);
        QCOMPARE(result.hits.first().name, name);
        QCOMPARE(result.hits.first().executablePath, exe);
    }

    // The executable's device counts only when stat() of its path succeeded.
    void executableDevice()
    {
        FakeProcessTable table;
        table.order = {1, 2};
        table.processes[1] = FakeProcess{FileTable::read, {}, {}, {}, QStringLiteral("/srv/bind/tool"), volumeDevice, {}};
        table.processes[2] = FakeProcess{FileTable::read, {}, {}, {}, QStringLiteral("/srv/bind/old (deleted)"), std::nullopt, {}};
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.hits.size(), 1);
        QCOMPARE(result.hits.first().paths, QList<QString>{QStringLiteral("/srv/bind/tool")});
    }

    void kernelThreadsNeverHold()
    {
        FakeProcessTable table;
        table.order = {2, 3};
        table.processes[2] = FakeProcess{FileTable::read, {}, {}, {{QStringLiteral("/"), 1}}, {}, {}, QStringLiteral("kthreadd")};
        table.processes[2].kernelThread = true;
        table.processes[3] = FakeProcess{FileTable::unreadable, {}, {}, {}, {}, {}, {}};
        table.processes[3].kernelThread = true;
        const ScanResult result = HolderScanner::scan(VolumeTarget{QStringLiteral("/"), 1}, true, table);
        QVERIFY(result.hits.isEmpty());
        QCOMPARE(result.unreadable, 0);
    }

    void pathTarget()
    {
        FakeProcessTable table;
        table.order = {5};
        table.processes[5] = FakeProcess{FileTable::read,
                                         {{QStringLiteral("/nonexistent/x/report.txt"), 9},
                                          {QStringLiteral("/nonexistent/x/report.txt.bak"), 9}},
                                         {}, {{QStringLiteral("/nonexistent/x"), 9}}, {}, {}, QStringLiteral("cat")};
        const auto paths = [&](const HoldTarget &target) {
            const ScanResult result = HolderScanner::scan(target, true, table);
            return result.hits.isEmpty() ? QList<QString>() : result.hits.first().paths;
        };
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x/report.txt"), false}),
                 QList<QString>{QStringLiteral("/nonexistent/x/report.txt")});
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x/"), true}).size(), 2);
        QCOMPARE(paths(PathTarget{QStringLiteral("/nonexistent/x"), true}).size(), 3);
    }

    void emptyTable()
    {
        FakeProcessTable table;
        const ScanResult result = HolderScanner::scan(volume, true, table);
        QCOMPARE(result.scanned, 0);
        QCOMPARE(result.unreadable, 0);
        QVERIFY(result.hits.isEmpty());
    }

    // Thousands of processes, some holding through devices the filter lets pass: filtered and
    // split over threads, the result is exactly the plain single-threaded one.
    void tunedScanEqualsPlain()
    {
        FakeProcessTable table;
        const qint32 nested = 77;
        for (qint32 pid = 100; pid < 3100; ++pid) {
            table.order.append(pid);
            FakeProcess p{FileTable::read, {}, {}, {{QStringLiteral("/home/u"), 3}}, QStringLiteral("/usr/bin/noise"), 3, {}};
            for (int fd = 0; fd < 20; ++fd)
                p.files.append({QStringLiteral("/tmp/noise/%1").arg(fd), 3});
            if (pid % 97 == 0)
                p.files.append({onVolume("/held/%1").arg(pid), volumeDevice});
            if (pid % 131 == 0)
                p.mapped.append({onVolume("/inner/lib.so"), nested});
            if (pid % 389 == 0)
                p.table = FileTable::unreadable;
            table.processes[pid] = p;
        }
        const ScanResult plain = HolderScanner::scan(volume, true, table);
        const ScanResult tuned = HolderScanner::scan(volume, true, table, ScanTuning{DeviceFilter::only({volumeDevice, nested}), 4});
        QVERIFY(plain.hits.size() > 40);
        QCOMPARE(tuned.hits, plain.hits);
        QCOMPARE(tuned.unreadable, plain.unreadable);
        QCOMPARE(tuned.scanned, plain.scanned);
    }
};

QTEST_GUILESS_MAIN(TestHolderScan)
#include "test_holderscan.moc"
