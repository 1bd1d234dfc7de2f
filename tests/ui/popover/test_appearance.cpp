// Light or dark from a settings portal on a private session bus: the first answer, a switch that
// applies live, other settings and signals from anyone but the portal left alone.
#include "look/appearance.h"
#include "privatebus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

QDBusMessage settingChanged(const QString &group, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    return signal;
}

} // namespace

// The portal's Settings interface as xdg-desktop-portal speaks it: Read wraps the value in a
// second variant.
class SettingsPortal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit SettingsPortal(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint scheme = 1;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class TestAppearance : public QObject {
    Q_OBJECT
    PrivateBus bus;
    QString address;
    QObject portalObject;
    SettingsPortal *portal = nullptr;

private slots:
    void initTestCase()
    {
        if (!bus.start({"--session"}))
            QSKIP("dbus-daemon is not installed");
        address = bus.waitForAddress();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        auto connection = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        portal = new SettingsPortal(&portalObject);
        QVERIFY(connection.registerObject(portalPath, &portalObject));
        QVERIFY(connection.registerService(portalName));
    }

    void followsThePortalLiveAndNoOneElse()
    {
        Appearance &appearance = Appearance::shared();
        QSignalSpy changed(&appearance, &Appearance::changed);
        appearance.watchPortal();
        QTRY_VERIFY(appearance.dark());
        QCOMPARE(portal->reads, 1);

        auto portalBus = QDBusConnection(QStringLiteral("portal"));
        QVERIFY(portalBus.send(settingChanged("org.freedesktop.appearance", "color-scheme", 2)));
        QTRY_VERIFY(!appearance.dark());

        // Another key, and the right key from a connection that is not the portal: no change.
        const int before = changed.size();
        QVERIFY(portalBus.send(settingChanged("org.freedesktop.appearance", "accent-color", 1)));
        auto forger = QDBusConnection::connectToBus(address, QStringLiteral("forger"));
        QVERIFY(forger.send(settingChanged("org.freedesktop.appearance", "color-scheme", 1)));
        QTest::qWait(300);
        QCOMPARE(changed.size(), before);
        QVERIFY(!appearance.dark());

        QVERIFY(portalBus.send(settingChanged("org.freedesktop.appearance", "color-scheme", 1)));
        QTRY_VERIFY(appearance.dark());
        // The controls get a palette of the scheme's side where the system's disagrees.
        QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
