// The tray's path from a refused eject to the holders page: a loop disk mounted through UDisks2,
// one process holding a file on it, NOISE processes holding 20 files elsewhere each, and the real
// model on the real backend. Each run starts a fresh model and backend (nothing remembered from
// the run before), asks for the eject, and stops the clock when the model shows the holders page
// with the holder on it. Prints each run in milliseconds, then the median; then the medians of
// its two parts on their own: the refused unmount through UDisks2, and the holders scan.
//   vornik-bench-eject NOISE RUNS     (root, with the system D-Bus, udisksd and udevd running)
#include "loopdisk.h"
#include "model/appmodel.h"
#include "model/realbackend.h"
#include "services/consent.h"
#include "services/prefs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoroFuture>
#include <QCoroTask>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// `sleep` processes that hold `files` open, as in bench/holders.sh. The children only open and
// exec: this process has threads, and little else is safe in a child forked from it.
std::vector<pid_t> startNoise(int count, const QStringList &files)
{
    std::vector<QByteArray> names;
    for (const QString &file : files)
        names.push_back(QFile::encodeName(file));
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            for (const QByteArray &name : names)
                open(name.constData(), O_RDONLY);
            execl("/bin/sleep", "sleep", "infinity", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (child > 0)
            pids.push_back(child);
    }
    return pids;
}

std::optional<Drive> driveOf(const AppModel &model, const QString &key)
{
    for (const Drive &d : model.drives()) {
        if (d.key == key)
            return d;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s NOISE RUNS\n", argv[0]);
        return 2;
    }
    const int noiseCount = args.at(1).toInt(), runs = args.at(2).toInt();
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);

    QString error;
    auto disk = LoopDisk::create({QStringLiteral("Bench")}, false, 64, &error);
    const auto mountPoint = disk ? disk->mount(disk->volumes().first(), &error) : std::nullopt;
    if (!mountPoint) {
        std::fprintf(stderr, "no disk: %s\n", qPrintable(error));
        return 1;
    }
    const QString held = *mountPoint + QStringLiteral("/held.txt");
    QFile(held).open(QIODevice::WriteOnly);
    QProcess holder;
    holder.start(QStringLiteral(HOLDER_HELPER), {QStringLiteral("open"), held});
    if (!holder.waitForReadyRead(10000))
        return 1;

    QTemporaryDir elsewhere;
    QStringList noiseFiles;
    for (int i = 0; i < 20; ++i) {
        noiseFiles << elsewhere.filePath(QStringLiteral("f%1").arg(i));
        QFile(noiseFiles.last()).open(QIODevice::WriteOnly);
    }
    const std::vector<pid_t> noise = startNoise(noiseCount, noiseFiles);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        RealBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        model.refresh();
        if (!QTest::qWaitFor([&] { return driveOf(model, disk->name()).has_value(); }, 10000))
            return 1;
        const Drive drive = *driveOf(model, disk->name());

        QEventLoop shown;
        QElapsedTimer clockOn;
        double elapsed = -1;
        QObject::connect(&model, &AppModel::pageChanged, &shown, [&] {
            if (model.page() == Page::holders && model.hold() && !model.hold()->groups.isEmpty()) {
                elapsed = double(clockOn.nsecsElapsed()) / 1e6;
                shown.quit();
            }
        });
        QTimer::singleShot(20000, &shown, &QEventLoop::quit);
        clockOn.start();
        model.eject(drive);
        shown.exec();
        if (elapsed < 0) {
            std::fprintf(stderr, "the holders page did not open (page %d)\n", int(model.page()));
            return 1;
        }
        times.push_back(elapsed);
        std::printf("%.1f\n", elapsed);
        std::fflush(stdout);
        model.leave(Page::drives);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> refusals, scans;
    {
        RealBackend backend;
        QList<Volume> volumes;
        for (const Volume &v : backend.volumes().result()) {
            if (v.mountPath == *mountPoint)
                volumes << v;
        }
        if (volumes.isEmpty())
            return 1;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer clockOn;
            clockOn.start();
            QCoro::waitFor(backend.unmount(volumes, false, true));
            refusals.push_back(double(clockOn.nsecsElapsed()) / 1e6);
            clockOn.restart();
            RealBackend fresh; // nothing remembered from the scan before
            fresh.holders(VolumeTarget{volumes.first().mountPath, volumes.first().deviceID, true}).waitForFinished();
            scans.push_back(double(clockOn.nsecsElapsed()) / 1e6);
        }
    }
    for (const pid_t pid : noise)
        kill(pid, SIGKILL);
    holder.kill();
    holder.waitForFinished();
    std::printf("parts: refused unmount %.1f ms, holders scan %.1f ms\n", median(refusals), median(scans));
    std::printf("median %.1f ms over %d runs, %d noise processes\n", median(times), runs, noiseCount);
    return 0;
}
