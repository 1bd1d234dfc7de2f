// The open-at-login switch inside a Flatpak sandbox, against a small Background portal on a
// private session bus: a toggle returns at once and shows that it waits, the portal's later
// answer sets the switch, and closing the page or the popover meanwhile harms nothing.
#include "fakeportal.h"
#include "popoverharness.h"
#include "privatebus.h"

#include "appservices.h"
#include "services/loginportal.h"

#include <QDBusMessage>

namespace {

// A session bus without service directories, so nothing on this machine is ever activated.
const char *const busConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

const QVariantMap granted{{"background", true}, {"autostart", true}};

} // namespace

class TestLoginSwitch : public QObject {
    Q_OBJECT
    QTemporaryDir config;
    PrivateBus bus;
    QString address;
    std::unique_ptr<FakePortal> portal;
    int connections = 0;

    QDBusConnection portalConnection() const { return QDBusConnection(QStringLiteral("portal%1").arg(connections)); }

    // The portal's answer to the dialog it left open.
    void respond(uint response, const QVariantMap &results)
    {
        QCOMPARE(portal->received.size(), 1);
        QDBusMessage signal = QDBusMessage::createSignal(portal->received.first().handle,
                                                         LoginPortal::requestInterface, "Response");
        signal << response << results;
        QVERIFY(portalConnection().send(signal));
    }

    // Toggles the welcome page's switch with the mouse; the portal leaves its dialog open.
    static void toggle(PopoverHarness &h)
    {
        QCOMPARE(h.model->page(), Page::welcome);
        h.render();
        QQuickItem *toggle = h.find("welcome.login");
        QVERIFY(toggle && !toggle->property("checked").toBool());
        h.click(toggle);
    }

private slots:
    void initTestCase()
    {
        ModelHarness::isolatePreferences(config);
        Appearance::shared().force(false);
        QFile conf(config.filePath("bus.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QString::fromLatin1(busConfig).arg(config.path()).toUtf8());
        conf.close();
        if (!bus.start({"--config-file=" + conf.fileName()}))
            QSKIP("dbus-daemon is not installed");
        address = bus.waitForAddress();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qputenv("FLATPAK_ID", "org.example.Vornik");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void init()
    {
        const auto connection = QDBusConnection::connectToBus(address, QStringLiteral("portal%1").arg(++connections));
        QVERIFY(connection.isConnected());
        portal = std::make_unique<FakePortal>(connection);
        QVERIFY(portal->registerOnBus());
        portal->script.order = PortalScript::Order::never;
        Prefs::shared().setValue(LoginPortal::grantedKey, false);
    }

    void cleanup()
    {
        // A test that failed half-way leaves no request for the next one.
        if (AppServices::shared().loginPending() && !portal->received.isEmpty())
            respond(1, {});
        QTRY_VERIFY(!AppServices::shared().loginPending());
        portal.reset();
    }

    void theSwitchWaitsForThePortalWithoutBlocking()
    {
        PopoverHarness h(true, false);
        bool timerFired = false;
        QTimer::singleShot(0, this, [&timerFired] { timerFired = true; });
        toggle(h);
        QVERIFY(AppServices::shared().loginPending()); // the click returned before the answer
        QTRY_COMPARE(portal->received.size(), 1);
        QVERIFY(timerFired);
        h.render();
        QQuickItem *toggle = h.find("welcome.login");
        QVERIFY(!toggle->isEnabled());
        QVERIFY(PopoverHarness::shown(h.find("login.pending")));
        QVERIFY(!PopoverHarness::shown(h.find("login.error")));

        respond(0, granted);
        QTRY_VERIFY(!AppServices::shared().loginPending());
        h.render();
        QVERIFY(toggle->isEnabled());
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(!PopoverHarness::shown(h.find("login.pending")));
        QVERIFY(!PopoverHarness::shown(h.find("login.error")));
        QVERIFY(Prefs::shared().boolValue(LoginPortal::grantedKey));
    }

    void aRefusalArrivesUnderTheSwitch()
    {
        PopoverHarness h(true, false);
        toggle(h);
        QTRY_COMPARE(portal->received.size(), 1);
        respond(1, {{"background", false}, {"autostart", false}});
        QTRY_VERIFY(!AppServices::shared().loginPending());
        h.render();
        QVERIFY(!h.find("welcome.login")->property("checked").toBool());
        QQuickItem *error = h.find("login.error");
        QVERIFY(PopoverHarness::shown(error));
        QCOMPARE(error->property("text").toString(), L10n::tr("login.needsApproval"));
    }

    // The answer comes after the page, or the whole popover, is gone: it is still remembered,
    // and a page opened afterwards shows it.
    void closingWhilePendingIsSafe_data()
    {
        QTest::addColumn<bool>("wholePopover");
        QTest::newRow("page left") << false;
        QTest::newRow("popover closed") << true;
    }
    void closingWhilePendingIsSafe()
    {
        QFETCH(bool, wholePopover);
        auto h = std::make_unique<PopoverHarness>(true, false);
        toggle(*h);
        QTRY_COMPARE(portal->received.size(), 1);
        QPointer<QQuickItem> page = h->find("welcome.login");
        if (wholePopover)
            h->view.reset();
        else
            h->model->setPageName("drives");
        h->render();
        QTRY_VERIFY(!page);

        respond(0, granted);
        QTRY_VERIFY(!AppServices::shared().loginPending());
        QVERIFY(Prefs::shared().boolValue(LoginPortal::grantedKey));
        QVERIFY(portal->closed.isEmpty()); // nobody withdrew the dialog the user was answering

        h = std::make_unique<PopoverHarness>(true, false);
        h->render();
        QVERIFY(h->find("welcome.login")->property("checked").toBool());
    }
};

QTEST_MAIN(TestLoginSwitch)
#include "test_login_switch.moc"
