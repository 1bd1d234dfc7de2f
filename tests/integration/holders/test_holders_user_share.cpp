// Root's holder scan beside a desktop user's own FUSE share (mounted without allow_other, as gvfs,
// the document portal and sshfs are): the share refuses root every stat of its files, yet the
// processes of that user that also hold a loop volume are found, and none is uninspectable.
#include "holders/holderscanner.h"
#include "holders/matchrule.h"
#include "holders/procreader.h"
#include "loopdisk.h"
#include "testuser.h"
#include "volumes/deviceid.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>

// Runs real processes of the test user that hold files on a loop volume, on that user's FUSE
// share, or on both, and checks what the holder scanner, run as root, makes of them. Setup mounts
// the volume first, then the share, then starts the processes, because each one opens files that
// must exist by then. The tests look processes up by a kind string and compare held paths exactly,
// once through a full scan and once by examining a single process. The paths, device numbers and
// processes made in setup are shared by the tests, which leave them unchanged, and cleanup ends
// the processes before the mounts they keep busy.
class TestHoldersUserShare : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir{QStringLiteral("/tmp/vornik-share-XXXXXX")};
    // Reset at the very end of cleanupTestCase, once the processes with files open on the volume
    // have been killed.
    std::unique_ptr<LoopDisk> m_disk;
    QString m_volume;
    qint32 m_volumeDevice = 0;
    QString m_share;
    // Taken from the mount table rather than from stat, which root is refused on the share's
    // files. It stays 0 until mountShare succeeds.
    qint32 m_shareDevice = 0;
    QProcess m_shareDaemon;
    // The keys are the same strings as the "kind" column of the data tables, so a renamed kind has
    // to change in both places.
    QMap<QString, QProcess *> m_holders;

    // Read anew on each call, so that polling in mountShare sees the share appear and cleanup sees
    // whether it is still there.
    static QList<MountEntry> mounts() { return MountInfo::read(QStringLiteral("/proc/self/mountinfo")); }
    QString onVolume(const QString &rest) const { return m_volume + QLatin1Char('/') + rest; }
    // An empty rest gives the mount point without a trailing slash, which is how the working
    // directory of a process standing in the share's root is expected to be reported.
    QString onShare(const QString &rest) const { return rest.isEmpty() ? m_share : m_share + QLatin1Char('/') + rest; }

    // A failed QVERIFY in here returns from this helper alone, so the caller has to ask
    // currentTestFailed() before it goes on.
    void mountVolume()
    {
        QString error;
        m_disk = LoopDisk::create({QStringLiteral("Beside")}, false, 32, &error);
        QVERIFY2(m_disk, qPrintable(error));
        m_volume = m_dir.filePath(QStringLiteral("Volume"));
        QVERIFY(QDir().mkpath(m_volume));
        QVERIFY2(runCommand(QStringLiteral("mount"), {m_disk->device(), m_volume}, &error), qPrintable(error));
        QVERIFY(QDir().mkpath(onVolume(QStringLiteral("data"))));
        for (const char *name : {"first.txt", "second.txt", "third.txt"}) {
            QFile file(onVolume(QStringLiteral("data/") + QLatin1String(name)));
            // Five bytes are the four letters and the newline; a short write fails here rather
            // than later in a scan.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("held\n") == 5);
        }
        struct stat info {};
        QVERIFY(stat(QFile::encodeName(m_volume).constData(), &info) == 0);
        m_volumeDevice = DeviceID::fromDev(info.st_dev);
    }

    void mountShare()
    {
        const passwd *user = getpwnam(TestUser::name);
        m_share = m_dir.filePath(QStringLiteral("share"));
        QVERIFY(QDir().mkpath(m_share));
        // An unprivileged user can mount FUSE only on a folder that user may write to, and root
        // has just created this one.
        QVERIFY(chown(QFile::encodeName(m_share).constData(), user->pw_uid, user->pw_gid) == 0);
        // No allow_other: only the user may stat what is on it, as with every user FUSE mount. In
        // the foreground, so its daemon ends with this test's process tree, not as an orphan.
        m_shareDaemon.start(QStringLiteral("runuser"),
                            {QStringLiteral("-u"), QLatin1String(TestUser::name), QStringLiteral("--"),
                             TestUser::reachable(QStringLiteral(HUNGFS)), QStringLiteral("-f"), QStringLiteral("-o"),
                             QStringLiteral("subtype=sshfs,fsname=ada@server:/"), m_share});
        QVERIFY(m_shareDaemon.waitForStarted());
        // Waits for either outcome, so a daemon that exits at once ends the wait early instead of
        // using up the ten seconds. The next check tells the two apart and shows the daemon's own
        // error text.
        QTRY_VERIFY2_WITH_TIMEOUT(MountInfo::topmostAt(mounts(), QFile::encodeName(m_share))
                                      || m_shareDaemon.state() == QProcess::NotRunning,
                                  "the share did not mount", 10000);
        QVERIFY2(m_shareDaemon.state() == QProcess::Running, m_shareDaemon.readAllStandardError().constData());
        // The table stays in a local because entry is still read further down, after the call that
        // found it.
        const QList<MountEntry> table = mounts();
        const MountEntry *entry = MountInfo::topmostAt(table, QFile::encodeName(m_share));
        QVERIFY(entry);
        // With allow_other in force root could stat the files, and the tests would pass without
        // meeting the refusal they are about.
        QVERIFY(!entry->superOptions.contains(QLatin1String("allow_other")));
        m_shareDevice = DeviceID::fromMajorMinor(entry->major, entry->minor);
        // The premise: root is refused.
        struct stat info {};
        const QByteArray file = QFile::encodeName(onShare(QStringLiteral("file.txt")));
        // errno means something only after a failed call, so success is recorded as 0, which then
        // fails the comparison with EACCES.
        const int refused = stat(file.constData(), &info) == 0 ? 0 : errno;
        QCOMPARE(refused, EACCES);
    }

    // A process of the user in `directory` with descriptors 3 and 4 open on the given files.
    void hold(const QString &kind, const QString &directory, const QString &three, const QString &four)
    {
        const passwd *user = getpwnam(TestUser::name);
        QVERIFY(user);
        auto *process = new QProcess(this);
        // Registered before the readiness check, so that cleanupTestCase kills the process even if
        // it never becomes ready.
        m_holders.insert(kind, process);
        // setpriv, bash and sleep replace one another by exec, so the pid QProcess knows stays
        // that of the process holding the descriptors. After the script, "holder" fills $0, which
        // makes directory $1, three $2 and four $3. The && chain prints "ready" only once the
        // folder is entered and both files are open.
        process->start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=%1").arg(user->pw_uid), QStringLiteral("--regid=%1").arg(user->pw_gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("bash"), QStringLiteral("-c"),
                        QStringLiteral("cd \"$1\" && exec 3<\"$2\" 4<\"$3\" && echo ready && exec sleep infinity"),
                        QStringLiteral("holder"), directory, three, four});
        QVERIFY2(process->waitForReadyRead(10000) && process->readLine().startsWith("ready"),
                 qPrintable(kind + QLatin1Char(' ') + QString::fromUtf8(process->readAllStandardError())));
    }

    // The kind must have been started by hold(); an unknown one yields a null process, which is
    // dereferenced here.
    qint32 pidOf(const QString &kind) const { return qint32(m_holders.value(kind)->processId()); }

    // A process missing from the hits gives an empty list, so a test expecting no paths also
    // accepts that the process is not listed at all.
    static QList<QString> heldPaths(const ScanResult &result, qint32 pid)
    {
        for (const ProcessHit &hit : result.hits) {
            if (hit.pid == pid)
                return hit.paths;
        }
        return {};
    }

    // The process on its own, with the scan's tuned filter and with none: never uninspectable.
    void verifyReadable(const HoldTarget &target, qint32 pid, const QList<QString> &expected)
    {
        for (const DeviceFilter &filter : {HolderScanner::tuningFor(target, mounts()).filter, DeviceFilter::any()}) {
            ProcReader reader(QStringLiteral("/proc"));
            // Starts as true so that the check below passes only if examine() clears it.
            bool unreadable = true;
            const auto hit = ScanEngine::examine(reader, pid, HoldMatch::normalised(target), filter, unreadable);
            QVERIFY2(!unreadable, filter.acceptsAll() ? "unfiltered" : "filtered");
            QCOMPARE(hit ? hit->paths : QList<QString>(), expected);
        }
    }

private slots:
    void initTestCase()
    {
        VORNIK_REQUIRE_INTEGRATION();
        // The user reaches its share and the volume through the test's folder.
        QVERIFY(chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        // Has to come before mountShare(), which uses the passwd entry without checking it for
        // null.
        if (!getpwnam(TestUser::name))
            QSKIP("the integration environment could not create the test user");
        mountVolume();
        if (QTest::currentTestFailed())
            return;
        mountShare();
        if (QTest::currentTestFailed())
            return;
        // Fills a descriptor that a case does not need, with a file on neither the volume nor the
        // share.
        const QString nothing = QStringLiteral("/dev/null");
        // This case and the next put the refused file on descriptor 3 and then on 4. A reader that
        // gave up at the refusal would lose the volume's file in one of the two orders.
        hold(QStringLiteral("share, then volume"), QStringLiteral("/"), onShare(QStringLiteral("file.txt")),
             onVolume(QStringLiteral("data/first.txt")));
        hold(QStringLiteral("volume, then share"), QStringLiteral("/"), onVolume(QStringLiteral("data/second.txt")),
             onShare(QStringLiteral("file.txt")));
        // Here the refusal concerns the working directory, while the volume is held through an
        // ordinary descriptor.
        hold(QStringLiteral("working in the share"), onShare(QString()), onVolume(QStringLiteral("data/third.txt")),
             nothing);
        hold(QStringLiteral("share file only"), QStringLiteral("/"), onShare(QStringLiteral("file.txt")), nothing);
        hold(QStringLiteral("share folder only"), onShare(QStringLiteral("folder")), nothing, nothing);
    }

    void cleanupTestCase()
    {
        // The holders go first, since their open files and working directories would make a plain
        // umount fail as busy.
        for (QProcess *process : std::as_const(m_holders)) {
            process->kill();
            process->waitForFinished(5000);
        }
        QString ignored;
        // Ends the user's file-system daemon too, as its connection closes.
        if (MountInfo::topmostAt(mounts(), QFile::encodeName(m_share))
            && !runCommand(QStringLiteral("umount"), {m_share}, &ignored))
            runCommand(QStringLiteral("umount"), {QStringLiteral("-l"), m_share}, &ignored);
        // The daemon gets five seconds to end by itself after the unmount and is killed only if it
        // is still running then.
        if (m_shareDaemon.state() != QProcess::NotRunning && !m_shareDaemon.waitForFinished(5000)) {
            m_shareDaemon.kill();
            m_shareDaemon.waitForFinished(5000);
        }
        m_disk.reset();
    }

    void findsTheVolumesHoldersBesideTheShare_data()
    {
        QTest::addColumn<QString>("kind");
        // Paths relative to the volume. An empty list marks a process that uses the share alone
        // and must not be reported for the volume.
        QTest::addColumn<QStringList>("held");
        QTest::newRow("share, then volume") << "share, then volume" << QStringList{"data/first.txt"};
        QTest::newRow("volume, then share") << "volume, then share" << QStringList{"data/second.txt"};
        QTest::newRow("working in the share") << "working in the share" << QStringList{"data/third.txt"};
        QTest::newRow("share file only") << "share file only" << QStringList{};
        QTest::newRow("share folder only") << "share folder only" << QStringList{};
    }

    void findsTheVolumesHoldersBesideTheShare()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, held);
        QList<QString> expected;
        for (const QString &path : std::as_const(held))
            expected.append(onVolume(path));
        const VolumeTarget target{m_volume, m_volumeDevice};
        QCOMPARE(heldPaths(HolderScanner::scan(target, true), pidOf(kind)), expected);
        verifyReadable(target, pidOf(kind), expected);
    }

    // What the reader hands on from the share: each path with the device its file system still
    // tells, and nothing where the filter rules that device out.
    void readsTheSharesReferencesWithTheirDevice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("directories");
        QTest::addColumn<bool>("onlyVolume");
        // Empty means that no reference at all is expected, unlike in findsTheSharesHolders, where
        // it stands for the share's own root.
        QTest::addColumn<QString>("held");
        QTest::newRow("open file") << "share file only" << false << false << "file.txt";
        QTest::newRow("open file, volume filter") << "share file only" << false << true << "";
        QTest::newRow("working directory") << "share folder only" << true << false << "folder";
        QTest::newRow("working directory, volume filter") << "share folder only" << true << true << "";
    }

    void readsTheSharesReferencesWithTheirDevice()
    {
        QFETCH(QString, kind);
        QFETCH(bool, directories);
        QFETCH(bool, onlyVolume);
        QFETCH(QString, held);
        using Reference = std::pair<QString, std::optional<qint32>>;
        QList<Reference> references;
        const ReferenceSink keep = [&](const QString &path, std::optional<qint32> device) {
            // Drops whatever else the process refers to, such as /dev/null on descriptor 4 or its
            // root folder, so that the comparison covers the share alone.
            if (HoldMatch::isAtOrBeneath(path, m_share))
                references.append({path, device});
        };
        const DeviceFilter filter = onlyVolume ? DeviceFilter::only({m_volumeDevice}) : DeviceFilter::any();
        ProcReader reader(QStringLiteral("/proc"));
        // directories() and openFiles() take no pid, so the process has to be selected before
        // either is called.
        QVERIFY(reader.select(pidOf(kind)));
        if (directories)
            reader.directories(filter, keep);
        else
            QCOMPARE(reader.openFiles(filter, keep), FileTable::read);
        // Exactly one entry, compared as a whole list: a duplicate, a missing device or another
        // device number fails just like a wrong path.
        const QList<Reference> expected =
            held.isEmpty() ? QList<Reference>() : QList<Reference>{{onShare(held), m_shareDevice}};
        QCOMPARE(references, expected);
    }

    // Scanning the user's share itself as root: its files' devices still show, their paths match.
    void findsTheSharesHolders_data()
    {
        QTest::addColumn<bool>("asVolume");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("held");
        // Two target forms times five kinds make ten rows, and each process is a holder this time,
        // because all five touch the share.
        for (const bool asVolume : {true, false}) {
            const char *as = asVolume ? "volume: " : "folder: ";
            QTest::addRow("%s%s", as, "share, then volume") << asVolume << "share, then volume" << "file.txt";
            QTest::addRow("%s%s", as, "volume, then share") << asVolume << "volume, then share" << "file.txt";
            // Through onShare() the empty string becomes the mount point itself, the folder this
            // process works in.
            QTest::addRow("%s%s", as, "working in the share") << asVolume << "working in the share" << "";
            QTest::addRow("%s%s", as, "share file only") << asVolume << "share file only" << "file.txt";
            QTest::addRow("%s%s", as, "share folder only") << asVolume << "share folder only" << "folder";
        }
    }

    void findsTheSharesHolders()
    {
        QFETCH(bool, asVolume);
        QFETCH(QString, kind);
        QFETCH(QString, held);
        // Both branches name HoldTarget because the conditional operator needs one common type for
        // a volume and a path target.
        const HoldTarget target = asVolume ? HoldTarget(VolumeTarget{m_share, m_shareDevice})
                                           : HoldTarget(PathTarget{m_share, true});
        QCOMPARE(heldPaths(HolderScanner::scan(target, true), pidOf(kind)), QList<QString>{onShare(held)});
        verifyReadable(target, pidOf(kind), {onShare(held)});
    }
};

QTEST_GUILESS_MAIN(TestHoldersUserShare)
#include "test_holders_user_share.moc"
