// The disk's writing counters: the parsers on what the kernel prints and on junk, the reader on
// a small sysfs, /proc and debugfs tree, and a flush followed through its readings.
#include "unmount/flushprogress.h"
#include "unmount/writeback.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray stat15 = "    1204        0    98734      812    30211     1033  2460088   998102       17   110236  1002117        0        0        0        0\n";

DiskWriteback at(quint64 sectors, std::optional<qint64> unwritten = std::nullopt, bool exact = true)
{
    return DiskWriteback{sectors, 1, unwritten, exact};
}

} // namespace

class TestWriteback : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    void put(const QString &relative, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    Writeback::Reader reader(bool debugfs) const
    {
        SystemRoots roots;
        roots.sys = m_dir.filePath(u"sys"_qs);
        return Writeback::Reader(roots, m_dir.filePath(u"proc"_qs), m_dir.filePath(debugfs ? u"debug"_qs : u"nodebug"_qs));
    }

private slots:
    void blockStat_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("sectors"); // -1: rejected
        QTest::addColumn<qint64>("inFlight");
        QTest::newRow("15 fields") << stat15 << qint64(2460088) << qint64(17);
        QTest::newRow("11 fields, old kernel") << QByteArray("1 2 3 4 5 6 700 8 9 10 11") << qint64(700) << qint64(9);
        QTest::newRow("too few") << QByteArray("1 2 3 4 5 6 7 8 9 10") << qint64(-1) << qint64(0);
        QTest::newRow("not a number") << QByteArray("1 2 3 4 5 6 x7 8 9 10 11") << qint64(-1) << qint64(0);
        QTest::newRow("negative") << QByteArray("1 2 3 4 5 6 -7 8 9 10 11") << qint64(-1) << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(0);
    }
    void blockStat()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, sectors);
        QFETCH(qint64, inFlight);
        const auto stat = Writeback::parseBlockStat(text);
        QCOMPARE(stat.has_value(), sectors >= 0);
        if (stat) {
            QCOMPARE(qint64(stat->sectorsWritten), sectors);
            QCOMPARE(qint64(stat->inFlight), inFlight);
        }
    }

    void kibFigures()
    {
        const QByteArray bdi = "BdiWriteback:             1024 kB\nBdiReclaimable:          3072 kB\nBdiDirtyThresh:  99 kB\n";
        QCOMPARE(Writeback::parseBdiStats(bdi), std::optional<qint64>(4096 * 1024));
        QCOMPARE(Writeback::parseBdiStats("BdiWriteback: 1 kB\n"), std::nullopt); // one half missing
        QCOMPARE(Writeback::parseBdiStats("BdiWriteback: x kB\nBdiReclaimable: 1 kB\n"), std::nullopt);
        const QByteArray meminfo = "MemTotal: 100 kB\nDirty:    200 kB\nWriteback:  56 kB\nWritebackTmp: 9 kB\n";
        QCOMPARE(Writeback::parseMemInfo(meminfo), std::optional<qint64>(256 * 1024));
        QCOMPARE(Writeback::parseMemInfo("Dirty: 99999999999999999999 kB\nWriteback: 0 kB\n"), std::nullopt);
    }

    // Exact from debugfs where it answers; the whole system's figure only while this disk alone
    // writes; nothing from a vanished device, a missing debugfs or junk, and never a crash.
    void reader()
    {
        QVERIFY(m_dir.isValid());
        put(u"sys/block/sdb/stat"_qs, stat15);
        put(u"sys/block/sdb/dev"_qs, "8:16\n");
        put(u"sys/block/sdb/inflight"_qs, "       0        3\n");
        put(u"sys/block/sda/inflight"_qs, "       4        0\n");
        put(u"proc/meminfo"_qs, "Dirty: 1000 kB\nWriteback: 24 kB\n");
        put(u"debug/bdi/8:16/stats"_qs, "BdiWriteback: 100 kB\nBdiReclaimable: 400 kB\n");

        QCOMPARE(reader(true).read(u"sdb"_qs), (DiskWriteback{2460088, 17, 500 * 1024, true}));
        QCOMPARE(reader(false).read(u"sdb"_qs), (DiskWriteback{2460088, 17, 1024 * 1024, false}));

        put(u"sys/block/sda/inflight"_qs, "0 2\n"); // another disk writes too
        QCOMPARE(reader(false).read(u"sdb"_qs), (DiskWriteback{2460088, 17, std::nullopt, false}));
        put(u"sys/block/sda/inflight"_qs, "0 0\n");
        put(u"sys/block/sdb/inflight"_qs, "0 0\n"); // this one is not writing: nothing is its own
        QCOMPARE(reader(false).read(u"sdb"_qs).unwritten, std::nullopt);

        put(u"sys/block/sdb/stat"_qs, "junk\n");
        put(u"debug/bdi/8:16/stats"_qs, "BdiWriteback: many\n");
        QCOMPARE(reader(true).read(u"sdb"_qs), DiskWriteback{});
        QCOMPARE(reader(true).read(u"gone"_qs), DiskWriteback{});
        QCOMPARE(reader(true).read(u"../sdb"_qs), DiskWriteback{});
    }

    void flushFiguresAndRate()
    {
        FlushProgress flush(0ms);
        flush.add(at(1000, 40 << 20), 0ms);
        QCOMPARE(flush.figures().left, std::optional<qint64>(40 << 20));
        QCOMPARE(flush.figures().fraction, std::optional<double>(0.0));
        QVERIFY(!flush.figures().bytesPerSecond); // no rate from one reading
        // 2 MiB a second: 4096 sectors a second.
        for (int s = 1; s <= 6; ++s)
            flush.add(at(1000 + 4096 * s, (40 << 20) - s * (2 << 20)), std::chrono::seconds(s));
        const FlushFigures f = flush.figures();
        QCOMPARE(f.written, qint64(12) << 20);
        QCOMPARE(f.left, std::optional<qint64>(28 << 20));
        QCOMPARE(*f.bytesPerSecond, double(2 << 20));
        QCOMPARE(*f.secondsLeft, 14.0);
        QCOMPARE(*f.fraction, 12.0 / 40.0);
        flush.finish();
        QCOMPARE(flush.figures().left, std::optional<qint64>(0));
    }

    // ext4 may keep a flush's whole figure "under writeback" until its end: what is left still
    // goes down with every completed write; a program that adds data makes it grow.
    void leftFollowsCompletedWritesNotAStandingFigure()
    {
        FlushProgress flush(0ms);
        flush.add(at(0, 30 << 20), 0ms);
        flush.add(at(2048, 30 << 20), 1s); // 1 MiB written, the figure stands still
        QCOMPARE(flush.figures().left, std::optional<qint64>(29 << 20));
        QCOMPARE(flush.silentFor(1s), 0s);
        flush.add(at(4096, 33 << 20), 2s); // 1 MiB more written, 3 MiB added by a program
        QCOMPARE(flush.figures().left, std::optional<qint64>(31 << 20));
        flush.add(at(6144, 0), 3s); // the figure drops to zero at the end
        QCOMPARE(flush.figures().left, std::optional<qint64>(0));

        // The whole system's estimate grows with any disk's data: it only bounds what is left.
        FlushProgress estimated(0ms);
        estimated.add(at(0, 30 << 20, false), 0ms);
        estimated.add(at(2048, 90 << 20, false), 1s);
        QCOMPARE(estimated.figures().left, std::optional<qint64>(29 << 20));
        QVERIFY(!estimated.figures().exact);
        QCOMPARE(flush.figures().fraction, std::optional<double>(1.0));
    }

    // Silence is time without completed writes and without shrinking unwritten data; a stall
    // shorter than that is forgotten once writes resume.
    void silence()
    {
        FlushProgress flush(0ms);
        flush.add(at(100, 1000), 0ms);
        flush.add(at(100, 1000), 10s);
        QCOMPARE(flush.silentFor(10s), 10s);
        flush.add(at(108, 1000), 12s);
        QCOMPARE(flush.silentFor(14s), 2s);
        flush.add(at(108, 500), 20s); // data left shrank without a completed write: still progress
        QCOMPARE(flush.silentFor(20s), 0s);
        flush.add(at(108, 900), 30s); // a program wrote more: not progress
        QCOMPARE(flush.silentFor(30s), 10s);
    }

    // Counters that go back or vanish never count as progress, never make the written figure
    // go back, and the estimate carries on from what was written since.
    void countersThatGoBackOrVanish()
    {
        FlushProgress flush(0ms);
        flush.add(at(5000, 1 << 20), 0ms);
        flush.add(at(5000 + 1024, std::nullopt), 1s); // the estimate dropped out
        QCOMPARE(flush.figures().written, qint64(512) << 10);
        QCOMPARE(flush.figures().left, std::optional<qint64>(512 << 10));
        flush.add(at(10), 2s); // wrapped or a new device under the name
        QCOMPARE(flush.figures().written, qint64(512) << 10);
        QCOMPARE(flush.silentFor(2s), 1s);
        flush.add(DiskWriteback{}, 3s); // stat vanished
        flush.add(at(20), 4s);
        QCOMPARE(flush.figures().written, qint64(512) << 10); // no baseline across the gap
        flush.add(at(30), 5s);
        QCOMPARE(flush.figures().written, (qint64(512) << 10) + 10 * 512);
        QCOMPARE(flush.silentFor(5s), 0s);
    }
};

QTEST_GUILESS_MAIN(TestWriteback)
#include "test_writeback.moc"
