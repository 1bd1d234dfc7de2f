// A network share whose server went away: every request to it hangs for good. Listing,
// holder scans, file checks, forced unmounts and ejects, and the model's no-response flow must
// each answer within a bound, and leave at most one blocked thread behind per dead mount.
#include "../model/realmodel.h"

#include "holders/holderscanner.h"
#include "services/l10n.h"
#include "volumes/deviceid.h"
#include "volumes/fscalls.h"
#include "volumes/mountinfo.h"
#include "volumes/volumelister.h"

#include "hungmount.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

std::unique_ptr<QProcess> helper(const QString &how, const QString &path)
{
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral(HOLDER_HELPER), {how, path});
    if (!process->waitForReadyRead(10000) || !process->readAllStandardOutput().contains("ready"))
        return nullptr;
    return process;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

qint32 deviceOf(const QString &mountPoint)
{
    for (const MountEntry &entry : MountInfo::read(QStringLiteral("/proc/self/mountinfo"))) {
        if (entry.mountPoint == mountPoint)
            return DeviceID::fromMajorMinor(entry.major, entry.minor);
    }
    return 0;
}

bool pidFound(const ScanResult &result, qint64 pid)
{
    return std::any_of(result.hits.begin(), result.hits.end(), [&](const ProcessHit &hit) { return hit.pid == pid; });
}

} // namespace

class TestDeadShare : public QObject, public RealModel {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        preparePreferences();
    }

    void init() { createModel(); }

    // The first listing waits for the probe once; later ones answer at once and start no
    // further probe while the first is still stuck, however often the list is refreshed.
    void listingsLeaveOneBlockedThreadPerDeadMount()
    {
        // Whatever else this machine has mounted (perhaps a dead share of its own) is asked first.
        VolumeLister::list();
        const int threadsBefore = threadCount();
        const int callsBefore = FsCalls::pendingCount();
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error);
        QVERIFY2(share, qPrintable(error));

        QElapsedTimer clock;
        clock.start();
        auto volumes = VolumeLister::list();
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
        auto found = std::find_if(volumes.begin(), volumes.end(), [&](const Volume &v) { return v.mountPath == share->mountPoint(); });
        QVERIFY(found != volumes.end());
        QVERIFY(!found->responsive);

        qint64 residentAt100 = 0;
        clock.restart();
        for (int i = 1; i <= 1000; ++i) {
            volumes = VolumeLister::list();
            if (i == 100)
                residentAt100 = residentKiB();
        }
        const qint64 residentAt1000 = residentKiB();
        qInfo("1000 listings: %lld ms; resident %lld KiB after 100, %lld KiB after 1000", clock.elapsed(), residentAt100,
              residentAt1000);
        found = std::find_if(volumes.begin(), volumes.end(), [&](const Volume &v) { return v.mountPath == share->mountPoint(); });
        QVERIFY(found != volumes.end());
        QVERIFY(!found->responsive);
        QCOMPARE(FsCalls::pendingCount(), callsBefore + 1);
        // A thread whose call has just answered may still be on its way out.
        QTRY_VERIFY2(threadCount() <= threadsBefore + 1, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(threadsBefore)));
#ifndef VORNIK_ASAN // AddressSanitizer's quarantine holds freed memory: resident size means nothing there
        QVERIFY2(residentAt1000 - residentAt100 < 1024, "memory grew over the listings");
#endif
    }

    void holdersOfADeadShareAreFoundInTime()
    {
        std::unique_ptr<QProcess> inFolder, withFile; // ended after the share's teardown frees them
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error, HungMount::State::alive);
        QVERIFY2(share, qPrintable(error));
        const QString file = share->mountPoint() + QStringLiteral("/file.txt");
        inFolder = helper(QStringLiteral("cwd"), share->mountPoint() + QStringLiteral("/folder"));
        withFile = helper(QStringLiteral("open"), file);
        QVERIFY(inFolder && withFile);
        share->die();

        QElapsedTimer clock;
        clock.start();
        const ScanResult ofVolume = HolderScanner::scan(VolumeTarget{share->mountPoint(), deviceOf(share->mountPoint())}, true);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(pidFound(ofVolume, inFolder->processId()));
        QVERIFY(pidFound(ofVolume, withFile->processId()));

        // The file cannot be looked up any more: found by its path, after the lookup's deadline.
        clock.restart();
        const ScanResult ofFile = HolderScanner::scan(PathTarget{file, false}, true);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(pidFound(ofFile, withFile->processId()));
        QVERIFY(!pidFound(ofFile, inFolder->processId()));

        clock.restart();
        const auto run = TestSupport::run(QStringLiteral(VORNIKCTL), {"holders", file}, 20000);
        qInfo("vornikctl holders on the dead share: %lld ms", clock.elapsed());
        // One lookup deadline (2 s) and the scan: the scan must not look the file up again.
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("is not responding"), run.err.constData());
        QVERIFY2(run.out.contains(QByteArray::number(withFile->processId())), run.out.constData());
        share.reset();
    }

    void forcedUnmountDoesNotWaitForTheDeadShare()
    {
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error);
        QVERIFY2(share, qPrintable(error));
        QElapsedTimer clock;
        clock.start();
        const auto run = TestSupport::run(QStringLiteral(VORNIKCTL), {"unmount", "--force", share->mountPoint()}, 30000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // The listing's probe (3 s) and the skipped flush (2 s), never the 15-second deadline.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!VolumeLister::mountedPaths().contains(share->mountPoint()));
    }

    // The listing's own stuck probe keeps the share busy: the eject is reported as a volume
    // that does not answer (never as "busy, nobody found"), and the forced eject releases it.
    void modelGoesFromNoResponseToAForcedEject()
    {
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error);
        QVERIFY2(share, qPrintable(error));
        const QString path = share->mountPoint();
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(path).has_value(), 10000);
        const Drive drive = *driveOf(path);
        QVERIFY(!drive.volumes.first().responsive);

        QElapsedTimer clock;
        clock.start();
        model->eject(drive);
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::unknown, 20000);
        QCOMPARE(model->unknown()->reason, UnknownState::Reason::noResponse);
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));

        clock.restart();
        model->askForceEject();
        QVERIFY(model->confirm());
        model->confirmAccepted();
        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::drives, 20000);
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!VolumeLister::mountedPaths().contains(path));
        QVERIFY(model->banner());
        QVERIFY(model->banner()->kind != Banner::Kind::error);
    }

    // Checking a file on the dead share: its page answers within the deadlines, and the drive
    // list keeps updating meanwhile.
    void aFileOnADeadShareGetsItsPageInTime()
    {
        std::unique_ptr<QProcess> withFile;
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error, HungMount::State::alive);
        QVERIFY2(share, qPrintable(error));
        const QString file = share->mountPoint() + QStringLiteral("/file.txt");
        withFile = helper(QStringLiteral("open"), file);
        QVERIFY(withFile);
        share->die();

        auto disk = LoopDisk::create({"Later"}, false, 32, &error);
        QVERIFY2(disk, qPrintable(error));
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(share->mountPoint()).has_value(), 10000);

        QElapsedTimer clock;
        clock.start();
        model->check(QUrl::fromLocalFile(file));
        // A drive that arrives while the file is being asked about shows up meanwhile.
        QVERIFY2(disk->mount(disk->volumes().first(), &error), qPrintable(error));
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(driveOf(disk->name()).has_value(), 10000);
        qInfo("new drive listed after %lld ms", clock.elapsed());
        QVERIFY(!(model->file() && !model->file()->scanning));

        QTRY_COMPARE_WITH_TIMEOUT(model->page(), Page::file, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(model->file() && !model->file()->scanning, 10000);
        qInfo("file page filled after %lld ms", clock.elapsed());
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(model->file()->title, QStringLiteral("file.txt"));
        const auto &groups = model->file()->groups;
        QVERIFY(std::any_of(groups.begin(), groups.end(), [&](const HolderGroup &g) { return g.pids().contains(withFile->processId()); }));

        // Refreshing while the file cannot be asked about keeps its page.
        model->refresh();
        QTest::qWait(3000);
        QCOMPARE(model->page(), Page::file);
        share.reset();
    }
};

QTEST_MAIN(TestDeadShare)
#include "test_dead_share.moc"
