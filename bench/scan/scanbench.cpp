// The holder scan alone, in this process, beside the least a scan of /proc must do:
//   vornik-bench-scan MOUNTPOINT [RUNS]
// Interleaves, and prints the medians in milliseconds of:
//   the process scan of the volume mounted at MOUNTPOINT, beside the floor scan (floorscan.h) on
//   all cores and on one, and beside `fuser -vm MOUNTPOINT` as a whole process, when it is there:
//   fuser's time over the floor's is the most any scan reading these entries could show on this
//   machine against fuser, before its own start-up;
//   what the holders page asks for when it opens (that scan and what the system holds there),
//   beside what its monitor asks for every few seconds after (the same with the scan's memory).
#include "floorscan.h"
#include "holders/holderscanner.h"
#include "holders/systemholds.h"
#include "volumes/deviceid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template<typename Work>
double timed(const Work &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT [RUNS]\n", argv[0]);
        return 2;
    }
    const QString mountPoint = args.at(1);
    const int runs = args.size() > 2 ? args.at(2).toInt() : 15;
    struct statx info;
    if (statx(AT_FDCWD, QFile::encodeName(mountPoint).constData(), 0, STATX_TYPE, &info) != 0) {
        std::perror("statx");
        return 2;
    }
    const HoldTarget target =
        VolumeTarget{mountPoint, DeviceID::fromMajorMinor(info.stx_dev_major, info.stx_dev_minor), false};
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));

    // As the backend asks: with the mount namespaces the scan noted; alone, it walks /proc itself.
    const auto holds = [&](const std::optional<QList<std::pair<quint64, qint32>>> &namespaces) {
        const auto at = SystemHolds::targetAt(QFile::encodeName(mountPoint), true);
        return at ? SystemHolds::find(*at, {}, QStringLiteral("/proc"), namespaces) : QList<SystemHold>();
    };
    const QString fuser = QStandardPaths::findExecutable(QStringLiteral("fuser"));
    const auto runFuser = [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(fuser, {QStringLiteral("-vm"), mountPoint});
        process.waitForFinished(-1);
    };
    std::vector<double> scans, floors, singleFloors, fusers, opens, rescans, holdTimes;
    ScanResult last, rescanned;
    FloorScan::Counts counts;
    ScanMemory memory;
    HolderScanner::scan(target, true); // warm the caches once for all
    FloorScan::run(cores);
    HolderScanner::scan(target, true, &memory);
    for (int i = 0; i < runs; ++i) {
        scans.push_back(timed([&] { last = HolderScanner::scan(target, true); }));
        floors.push_back(timed([&] { counts = FloorScan::run(cores); }));
        singleFloors.push_back(timed([&] { FloorScan::run(1); }));
        if (!fuser.isEmpty())
            fusers.push_back(timed(runFuser));
        holdTimes.push_back(timed([&] { holds(std::nullopt); }));
        memory = ScanMemory(); // the page opens with what a refused eject scanned, without memory
        opens.push_back(timed([&] { holds(HolderScanner::scan(target, true, &memory).mountNamespaces); }));
        rescans.push_back(timed([&] {
            rescanned = HolderScanner::scan(target, true, &memory);
            holds(rescanned.mountNamespaces);
        }));
    }
    const double scan = median(scans), floor = median(floors), open = median(opens), rescan = median(rescans);
    std::printf("processes %zu, descriptors %zu, maps %zu kB; holders found %lld, unreadable %d\n",
                counts.processes, counts.descriptors, counts.mapBytes / 1024, qlonglong(last.hits.size()),
                last.unreadable);
    std::printf("scan %.1f ms, floor %.1f ms, scan / floor %.2f\n", scan, floor, scan / floor);
    std::printf("floor on one thread %.1f ms: %.2f times the floor on %d\n", median(singleFloors),
                median(singleFloors) / floor, cores);
    if (!fusers.empty())
        std::printf("fuser -vm %.1f ms: fuser / scan %.2f, fuser / floor %.2f\n", median(fusers),
                    median(fusers) / scan, median(fusers) / floor);
    std::printf("what the system holds, alone: %.1f ms\n", median(holdTimes));
    std::printf("page opens %.1f ms, monitor rescan %.1f ms, rescan / open %.2f (%d of %d processes reused)\n",
                open, rescan, rescan / open, rescanned.reused, rescanned.scanned);
    std::printf("medians of %d interleaved runs, %d threads\n", runs, cores);
    return 0;
}
