// Ejecting right after a copy, on a real slow stick: an ext4 volume on a loop device whose image
// a FUSE server writes at a few MB a second, mounted through UDisks2, with tens of MB copied and
// not yet written. Through the model and through vornikctl: no "not responding" while the stick
// writes, a figure that only goes down to zero, the stick ejected at the end and its data
// intact; a stick that stops answering still ends as not responding; Cancel keeps it mounted.
#include "model/appmodel.h"
#include "model/realbackend.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "volumes/volumelister.h"

#include "slowdisk.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

constexpr qint64 MB = 1000 * 1000;
constexpr qint64 pace = 3 * MB; // bytes a second
constexpr qint64 copied = 30 * MB;

// The exact per-disk figures live in debugfs, which root can read once it is mounted.
bool ensureDebugfs()
{
    if (QFile::exists(QStringLiteral("/sys/kernel/debug/bdi")))
        return false;
    return TestSupport::run(QStringLiteral("mount"), {"-t", "debugfs", "none", "/sys/kernel/debug"}, 10000).exitCode == 0;
}

} // namespace

class TestSlowStick : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    RealBackend m_backend;
    SystemClock m_clock;
    std::unique_ptr<AppModel> m_model;
    bool m_mountedDebugfs = false;

    std::unique_ptr<SlowDisk> stickWithACopy(const QString &label, QByteArray *checksum)
    {
        QString error;
        auto stick = SlowDisk::create(512, pace, label, &error);
        if (!stick) {
            qWarning() << error;
            return nullptr;
        }
        const auto sum = stick->writeFile(QStringLiteral("copy.bin"), copied, &error);
        if (!sum) {
            qWarning() << error;
            return nullptr;
        }
        *checksum = *sum;
        return stick;
    }

    std::optional<Drive> listed(const SlowDisk &stick)
    {
        m_model->refresh();
        auto find = [&]() -> std::optional<Drive> {
            for (const Drive &d : m_model->drives())
                if (d.key == stick.name())
                    return d;
            return std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return find().has_value(); }, 10000))
            return std::nullopt;
        return find();
    }

    // A stick with a copy on it, its eject clicked in the tray and writing the copy out.
    std::unique_ptr<SlowDisk> writingOutInTheTray(const QString &label)
    {
        QByteArray checksum;
        auto stick = stickWithACopy(label, &checksum);
        const auto drive = stick ? listed(*stick) : std::nullopt;
        if (!drive)
            return nullptr;
        m_model->eject(*drive);
        if (!QTest::qWaitFor([&] { return m_model->writing().value(stick->name()).flushing; }, 10000))
            return nullptr;
        return stick;
    }

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("LANGUAGE", "en");
        Consent::give(QDateTime::currentDateTime());
        Prefs::shared().setValue(Prefs::seenWelcome, true);
        m_mountedDebugfs = ensureDebugfs();
    }
    void cleanupTestCase()
    {
        if (m_mountedDebugfs)
            TestSupport::run(QStringLiteral("umount"), {"/sys/kernel/debug"}, 10000);
    }
    void init()
    {
        m_model = std::make_unique<AppModel>(ModelEnvironment{m_backend, m_clock, {}});
    }
    void cleanup() { m_model.reset(); }

    // The tray: the row counts down what is left, the drive stays listed, and the eject ends
    // with the stick detached and the copy on it.
    void modelWaitsWhileTheStickWrites()
    {
        QByteArray checksum;
        auto stick = stickWithACopy(QStringLiteral("SLOWTRAY"), &checksum);
        QVERIFY(stick);
        const auto drive = listed(*stick);
        QVERIFY(drive);
        m_model->eject(*drive);

        // Every figure the row was given, and whether the drive was ever missing from the list
        // before the eject had ended.
        QList<qint64> figures;
        bool listedThroughout = true;
        connect(m_model.get(), &AppModel::writingChanged, this, [&] {
            const DriveWriting w = m_model->writing().value(stick->name());
            if (w.flushing && w.left && (figures.isEmpty() || *w.left != figures.last()))
                figures << *w.left;
        });
        connect(m_model.get(), &AppModel::drivesChanged, this, [&] {
            const bool listed = std::any_of(m_model->drives().cbegin(), m_model->drives().cend(),
                                            [&](const Drive &d) { return d.key == stick->name(); });
            listedThroughout = listedThroughout && (listed || m_model->banner());
        });
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_model->banner() || m_model->page() != Page::drives, 120000);
        QCOMPARE(m_model->page(), Page::drives);
        QVERIFY(m_model->banner());
        QCOMPARE(m_model->banner()->kind, Banner::Kind::success);
        QVERIFY2(clock.elapsed() > 5000, "the copy was written out before the eject began: no slow stick");
        QVERIFY(listedThroughout);
        QVERIFY2(figures.size() >= 3, qPrintable(QStringLiteral("%1 figures").arg(figures.size())));
        QVERIFY2(std::is_sorted(figures.crbegin(), figures.crend()), "the figure went up");
        QCOMPARE(figures.last(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!stick->attached(), 10000);
        QString error;
        QCOMPARE(stick->checksumAfterReattach(QStringLiteral("copy.bin"), &error), std::optional(checksum));
    }

    // vornikctl: progress lines while writing, exit 0 (never 3), the final figure in --json.
    void vornikctlWaitsWhileTheStickWrites()
    {
        QByteArray checksum;
        auto stick = stickWithACopy(QStringLiteral("SLOWCLI"), &checksum);
        QVERIFY(stick);
        const auto result = TestSupport::run(QStringLiteral(VORNIKCTL), {"eject", stick->name(), "--json"}, 120000);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QVERIFY2(result.err.contains("Writing "), result.err.constData());
        const QJsonObject json = QJsonDocument::fromJson(result.out).object();
        QCOMPARE(json.value("result").toString(), "done");
        // Writing back may begin on its own in the moment before the command starts.
        QVERIFY2(json.value("written").toDouble() >= copied * 0.8, result.out.constData());
        QVERIFY(json.value("writeSeconds").toDouble() > 5);
        QVERIFY(!stick->attached());
        QString error;
        QCOMPARE(stick->checksumAfterReattach(QStringLiteral("copy.bin"), &error), std::optional(checksum));
    }

    // Ctrl+C while the data is written out (the terminal interrupts the whole process group):
    // nothing is unmounted, and the command says so with status 130.
    void interruptingVornikctlKeepsTheStickMounted()
    {
        QByteArray checksum;
        auto stick = stickWithACopy(QStringLiteral("CTRLC"), &checksum);
        QVERIFY(stick);
        QProcess cli;
        cli.setChildProcessModifier([] { ::setpgid(0, 0); });
        cli.start(QStringLiteral(VORNIKCTL), {"eject", stick->name()});
        QVERIFY(cli.waitForStarted());
        QByteArray err;
        QVERIFY(QTest::qWaitFor([&] {
            cli.waitForReadyRead(100);
            err += cli.readAllStandardError();
            return err.contains("Writing ");
        }, 20000));
        ::kill(-pid_t(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        err += cli.readAllStandardError();
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        QVERIFY2(err.contains("nothing was unmounted"), err.constData());
        QVERIFY(VolumeLister::mountedPaths().contains(stick->mountPoint()));
        QVERIFY(stick->attached());
    }

    // A stick that stops answering mid-flush is "not responding" after the deadline's silence
    // (shortened here from 15 s), in the tray and in the terminal (exit 3), and stays mounted.
    void aStickThatStopsAnsweringIsNotResponding()
    {
        qputenv("VORNIK_TEST_UNMOUNT_DEADLINE", "5");
        const auto standardDeadline = qScopeGuard([] { qunsetenv("VORNIK_TEST_UNMOUNT_DEADLINE"); });
        auto stick = writingOutInTheTray(QStringLiteral("DEADSTICK"));
        QVERIFY(stick);
        stick->stall();
        QElapsedTimer silent;
        silent.start();
        QTRY_COMPARE_WITH_TIMEOUT(m_model->page(), Page::unknown, 40000);
        QVERIFY2(silent.elapsed() >= 4000, qPrintable(QString::number(silent.elapsed())));
        QCOMPARE(m_model->unknown()->reason, UnknownState::Reason::noResponse);
        QVERIFY(VolumeLister::mountedPaths().contains(stick->mountPoint()));

        const auto result = TestSupport::run(QStringLiteral(VORNIKCTL), {"eject", stick->name()}, 60000);
        QCOMPARE(result.exitCode, 3);
        QVERIFY(VolumeLister::mountedPaths().contains(stick->mountPoint()));
        stick->resume();
    }

    // Cancel while the data is written out: nothing is unmounted, the stick stays usable.
    void cancelKeepsTheStickMounted()
    {
        auto stick = writingOutInTheTray(QStringLiteral("CANCELME"));
        QVERIFY(stick);
        m_model->cancelEject(stick->name());
        QTRY_VERIFY_WITH_TIMEOUT(m_model->ejecting().isEmpty(), 5000);
        QTest::qWait(1000);
        QVERIFY(VolumeLister::mountedPaths().contains(stick->mountPoint()));
        QCOMPARE(m_model->page(), Page::drives);
        QVERIFY(!m_model->banner());
        QFile again(stick->mountPoint() + QStringLiteral("/after-cancel.txt"));
        QVERIFY(again.open(QIODevice::WriteOnly));
        QVERIFY(again.write("still usable\n") > 0);
    }
};

QTEST_MAIN(TestSlowStick)
#include "test_slow_stick.moc"
