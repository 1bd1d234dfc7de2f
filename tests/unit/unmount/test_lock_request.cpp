// Locking an unlocked encrypted container from the holders page: the request names the
// container's UDisks2 object, whatever its kernel name. D-Bus allows only [A-Za-z0-9_] in an
// object path's elements, so "dm-3" (LUKS on LVM) must be escaped or the call is never sent.
#include "unmount/udisksdisks.h"

#include <QDBusArgument>
#include <QRegularExpression>
#include <QTest>

class TestLockRequest : public QObject {
    Q_OBJECT

private slots:
    void namesTheContainersObject_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("element");
        QTest::newRow("partition") << QStringLiteral("sdb1") << QStringLiteral("sdb1");
        QTest::newRow("device-mapper") << QStringLiteral("dm-3") << QStringLiteral("dm_2d3");
        QTest::newRow("card") << QStringLiteral("mmcblk0p1") << QStringLiteral("mmcblk0p1");
        QTest::newRow("NVMe") << QStringLiteral("nvme0n1p2") << QStringLiteral("nvme0n1p2");
        QTest::newRow("underscore") << QStringLiteral("md_a") << QStringLiteral("md_5fa");
        QTest::newRow("dot") << QStringLiteral("md.1") << QStringLiteral("md_2e1");
    }

    void namesTheContainersObject()
    {
        QFETCH(QString, container);
        QFETCH(QString, element);
        const QDBusMessage message = UDisksDisks::lockRequest(container);
        QCOMPARE(message.path(), QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + element);
        static const QRegularExpression objectPath(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
        QVERIFY2(objectPath.match(message.path()).hasMatch(), qPrintable(message.path()));
        QCOMPARE(message.service(), QStringLiteral("org.freedesktop.UDisks2"));
        QCOMPARE(message.interface(), QStringLiteral("org.freedesktop.UDisks2.Encrypted"));
        QCOMPARE(message.member(), QStringLiteral("Lock"));
        QVERIFY(message.isInteractiveAuthorizationAllowed());
        QCOMPARE(message.arguments().size(), 1);
        QCOMPARE(message.arguments().first().toMap(), QVariantMap());
    }
};

QTEST_GUILESS_MAIN(TestLockRequest)
#include "test_lock_request.moc"
