// Which UDisks2 job announcements the eject watcher reports, how a drive becomes its whole
// disk's name, and a watcher without a bus that stays quiet.
#include "unmount/ejectjobs.h"
#include "unmount/ejectwatcher.h"

#include <QDBusConnection>
#include <QTest>
#include <atomic>

namespace {

const QString block = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString drives = QStringLiteral("/org/freedesktop/UDisks2/drives/");

// Builds the interface map that announces a job. The objects must be a list of D-Bus object paths,
// not strings, to have the type the daemon sends.
EjectJobs::Interfaces job(const QString &operation, const QStringList &objects)
{
    QList<QDBusObjectPath> paths;
    for (const QString &o : objects)
        paths.append(QDBusObjectPath(o));
    return {{QStringLiteral("org.freedesktop.UDisks2.Job"),
             {{QStringLiteral("Operation"), operation}, {QStringLiteral("Objects"), QVariant::fromValue(paths)}}}};
}

// A block device on the given drive. For a partition an interface without properties is added, so
// its presence alone has to tell the partition from the whole disk.
EjectJobs::Interfaces blockOn(const QString &drive, bool partition)
{
    EjectJobs::Interfaces interfaces{{QStringLiteral("org.freedesktop.UDisks2.Block"),
                                      {{QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drive))}}}};
    if (partition)
        interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Partition"), {});
    return interfaces;
}

} // namespace

class TestEjectJobs : public QObject {
    Q_OBJECT
private slots:
    void reportedObjects_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("objects");
        QTest::addColumn<bool>("reported");
        QTest::newRow("unmount") << u"filesystem-unmount"_qs << QStringList{block + u"sdb1"_qs} << true;
        QTest::newRow("eject") << u"drive-eject"_qs << QStringList{drives + u"Stick"_qs} << true;
        // Both paths are expected back, in the order they were given.
        QTest::newRow("power off, two objects") << u"drive-power-off"_qs << QStringList{drives + u"A"_qs, drives + u"B"_qs} << true;
        QTest::newRow("mount") << u"filesystem-mount"_qs << QStringList{block + u"sdb1"_qs} << false;
        QTest::newRow("loop delete") << u"loop-setup"_qs << QStringList{block + u"loop0"_qs} << false;
    }
    void reportedObjects()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, objects);
        QFETCH(bool, reported);
        // An operation that is not reported yields an empty list, not an error.
        QCOMPARE(EjectJobs::reportedObjects(job(operation, objects)), reported ? objects : QStringList());
    }

    void otherInterfacesAreIgnored()
    {
        QCOMPARE(EjectJobs::reportedObjects(blockOn(drives + u"X"_qs, false)), QStringList());
        QCOMPARE(EjectJobs::reportedObjects({}), QStringList());
    }

    void driveBecomesItsWholeDisk()
    {
        // Stick has two block devices, sdb1 and sdb; the partition must be passed over so that the
        // answer is "sdb". The cleartext device has "/" as its drive and matches neither query.
        const EjectJobs::ManagedObjects objects{
            {QDBusObjectPath(block + u"sda"_qs), blockOn(drives + u"Internal"_qs, false)},
            {QDBusObjectPath(block + u"sdb1"_qs), blockOn(drives + u"Stick"_qs, true)},
            {QDBusObjectPath(block + u"sdb"_qs), blockOn(drives + u"Stick"_qs, false)},
            {QDBusObjectPath(block + u"dm_2d0"_qs), blockOn(u"/"_qs, false)},
        };
        QCOMPARE(EjectJobs::wholeDiskOf(drives + u"Stick"_qs, objects), std::optional(u"sdb"_qs));
        // A drive without any block device in the listing gives no name.
        QCOMPARE(EjectJobs::wholeDiskOf(drives + u"Gone"_qs, objects), std::nullopt);
    }

    void withoutABusTheWatcherIsInert()
    {
        // Connecting to a socket that does not exist still returns an object, just one that is not
        // connected.
        const QDBusConnection nowhere = QDBusConnection::connectToBus(u"unix:path=/nonexistent/vornik-bus"_qs, u"vornik-nowhere"_qs);
        QVERIFY(!nowhere.isConnected());
        // Declared outside the block because the callback refers to it: it must outlive the
        // watcher, and it is read after the watcher is gone.
        std::atomic<int> calls{0};
        {
            EjectWatcher watcher([&](const QString &) { ++calls; }, nowhere);
            // Runs the event loop for a while, so that a queued callback would get its chance to
            // be counted.
            QTest::qWait(100);
            QVERIFY(!watcher.isWatching());
        }
        QCOMPARE(calls.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEjectJobs)
#include "test_eject_jobs.moc"
