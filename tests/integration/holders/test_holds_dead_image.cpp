// A disk image attached from a file on a share whose server then stopped answering: asking its
// loop device which device the file is on never returns. What the system holds on another volume
// is still found, by the tray (mounted, or already unmounted after a refusal at its disk) and by
// vornikctl holders; an image on that volume, lazily detached, is still named by its device.
#include "holders/systemholds.h"
#include "volumes/deadline.h"
#include "volumes/mountinfo.h"

#include "hungmount.h"
#include "loopdisk.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Long enough that only a call that never returns misses it.
constexpr double hangBound = 30.0;

// The question the loop device answers only after stat'ing its backing file.
int loopStatus(const QByteArray &node)
{
    const int fd = ::open(node.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    loop_info64 info{};
    const int result = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::optional<QList<SystemHold>> findWithin(const SystemHoldTarget &target)
{
    return withDeadline(hangBound, [target] { return SystemHolds::find(target); });
}

QStringList imagesIn(const QList<SystemHold> &holds)
{
    QStringList images;
    for (const SystemHold &h : holds) {
        if (h.kind == SystemHold::Kind::diskImage)
            images << h.device;
    }
    return images;
}

} // namespace

class TestHoldsDeadImage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VORNIK_REQUIRE_INTEGRATION(); }

    void anotherVolumesHoldsAreFoundWhileAnImageFileHangs()
    {
        QString error;
        auto share = HungMount::start(QStringLiteral("sshfs"), &error, HungMount::State::alive);
        QVERIFY2(share, qPrintable(error));
        const auto deadLoop = runCommand("losetup", {"--find", "--show", "--read-only", share->mountPoint() + "/file.txt"}, &error);
        QVERIFY2(deadLoop, qPrintable(error));
        auto other = LoopDisk::create({"Other"}, false, 32, &error);
        QVERIFY2(other, qPrintable(error));
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath("other");
        QVERIFY(QDir().mkpath(mountPoint));
        std::optional<QString> imageLoop;
        // Whatever happens: the share answers no more requests (its waiters return), then the
        // loops go, then the other volume (unmounted lazily below, released with its image).
        const auto cleanup = qScopeGuard([&] {
            QString ignored;
            share->abortConnection();
            runCommand("losetup", {"-d", *deadLoop}, &ignored);
            if (imageLoop)
                runCommand("losetup", {"-d", *imageLoop}, &ignored);
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
        });
        QVERIFY2(runCommand("mount", {other->device(), mountPoint}, &error), qPrintable(error));
        QVERIFY2(runCommand("truncate", {"-s", "1M", mountPoint + "/image.img"}, &error), qPrintable(error));
        imageLoop = runCommand("losetup", {"--find", "--show", mountPoint + "/image.img"}, &error);
        QVERIFY2(imageLoop, qPrintable(error));
        const auto entry = MountInfo::read(SystemRoots().mountInfo);
        const MountEntry *top = MountInfo::topmostAt(entry, QFile::encodeName(mountPoint));
        QVERIFY(top);
        const quint32 major = top->major, minor = top->minor;

        share->die();
        // The share's image now hangs whoever asks its loop device: the question the holds must
        // not wait for.
        const QByteArray deadNode = QFile::encodeName(*deadLoop);
        const DeadlineCall<int> probe([deadNode] { return loopStatus(deadNode); });
        QVERIFY2(!probe.waitUntil(deadlineAfter(SystemHolds::loopDeadline)), "the loop device answered from a dead share");

        // Mounted: the image on it is named by its path; the dead share's is none of its business.
        const auto mounted = SystemHolds::targetAt(QFile::encodeName(mountPoint), true);
        QVERIFY(mounted);
        const auto whileMounted = findWithin(*mounted);
        QVERIFY2(whileMounted, "the holds of a mounted volume waited for a dead share");
        QCOMPARE(imagesIn(*whileMounted), QStringList{imageLoop->mid(5)});

        const auto held = TestSupport::run(QStringLiteral(VORNIKCTL), {"holders", mountPoint, "--json"}, int(hangBound * 1000));
        QCOMPARE(held.exitCode, 2);
        QVERIFY(held.out.contains(QFile::encodeName(mountPoint + "/image.img")));

        // Detached lazily (the image keeps it alive): only its device number names it now, asked
        // of every loop device, the dead share's included.
        QVERIFY(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH) == 0);
        const auto detached = findWithin(SystemHoldTarget{QFile::encodeName(mountPoint), major, minor, true});
        QVERIFY2(detached, "the holds of an unmounted volume waited for a dead share");
        QCOMPARE(imagesIn(*detached), QStringList{imageLoop->mid(5)});
        // Asked again while the dead share's question is still stuck: joined, not asked anew.
        const auto again = findWithin(SystemHoldTarget{QFile::encodeName(mountPoint), major, minor, true});
        QVERIFY(again);
        QCOMPARE(*again, *detached);
    }
};

QTEST_GUILESS_MAIN(TestHoldsDeadImage)
#include "test_holds_dead_image.moc"
