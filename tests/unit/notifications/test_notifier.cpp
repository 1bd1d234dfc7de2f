// Notifications on a real, private session bus against a small notification service: what is
// sent, clicks coming back exactly once, and no waiting when no service answers.
#include "fakenotifications.h"
#include "privatebus.h"
#include "services/notifier.h"

#include <QProcess>
#include <QThread>
#include <QtTest>

class TestNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoPostsAreTwoNotifications();
    void clickCallsOnOpenOnce();
    void closedNotificationIsForgotten();
    void signalsFromOthersAreIgnored();
    void postNeverWaitsForTheService();
    void noServiceShowsNothing();
    void noBusDoesNothing();
    void capabilities();
    void markupIsEscapedOnlyForServicesThatReadIt();

private:
    // Posts and waits until the service's answer has been taken in; the id, or 0 when it never was.
    uint postAndWait(Notifier &notifier, const QString &body, const Notifier::UserInfo &info);

    PrivateBus bus;
    QString address;
    std::unique_ptr<FakeNotifications> service;
    int connections = 0;
};

void TestNotifier::initTestCase()
{
    // Always a bus of our own: the test must not meet the desktop's real notification service.
    if (!bus.start({"--session"}))
        QSKIP("dbus-daemon is not installed");
    address = bus.waitForAddress();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestNotifier::init()
{
    const auto connection = QDBusConnection::connectToBus(address, QStringLiteral("service%1").arg(++connections));
    QVERIFY(connection.isConnected());
    service = std::make_unique<FakeNotifications>(connection);
    QVERIFY(service->registerOnBus());
}

void TestNotifier::cleanup()
{
    service->unregisterFromBus();
    service.reset();
}

uint TestNotifier::postAndWait(Notifier &notifier, const QString &body, const Notifier::UserInfo &info)
{
    const qsizetype before = notifier.pendingCount();
    notifier.post(body, info);
    if (!QTest::qWaitFor([&] { return notifier.pendingCount() == before + 1; }, 10000))
        return 0;
    return service->received.last().id;
}

void TestNotifier::twoPostsAreTwoNotifications()
{
    Notifier notifier;
    QVERIFY(postAndWait(notifier, "USB stick was ejected.", {}));
    QVERIFY(postAndWait(notifier, "USB stick was ejected.", {}));
    QCOMPARE(service->received.size(), 2);
    QVERIFY(service->received[0].id != service->received[1].id);
    for (const ReceivedNotification &n : service->received) {
        QCOMPARE(n.appName, "Vornik");
        QCOMPARE(n.summary, "Vornik");
        QCOMPARE(n.body, "USB stick was ejected.");
        QCOMPARE(n.replacesId, 0u);
        QVERIFY(n.actions.size() == 2 && n.actions.first() == "default");
        QCOMPARE(n.hints.value("desktop-entry").toString(), "vornik");
    }
}

void TestNotifier::clickCallsOnOpenOnce()
{
    Notifier notifier;
    QList<Notifier::UserInfo> opened;
    QThread *openedOn = nullptr;
    notifier.onOpen = [&](const Notifier::UserInfo &info) {
        opened.append(info);
        openedOn = QThread::currentThread();
    };
    const Notifier::UserInfo info{{"mount", "/media/alice/STICK"}};
    const uint id = postAndWait(notifier, "STICK is in use", info);
    QVERIFY(id);
    const uint other = postAndWait(notifier, "another", {{"update", "2.0"}});
    QVERIFY(other);

    service->emitActionInvoked(id, "default");
    service->emitActionInvoked(id, "default"); // a second click report for the same notification
    service->emitActionInvoked(id + 1000, "default"); // someone else's notification
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), info);
    QCOMPARE(openedOn, QThread::currentThread());

    service->emitActionInvoked(other, "default");
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened.last(), (Notifier::UserInfo{{"update", "2.0"}}));
    QCOMPARE(notifier.pendingCount(), 0);
}

void TestNotifier::closedNotificationIsForgotten()
{
    Notifier notifier;
    int calls = 0;
    notifier.onOpen = [&](const Notifier::UserInfo &) { ++calls; };
    const uint id = postAndWait(notifier, "gone", {{"mount", "/mnt/x"}});
    QVERIFY(id);
    service->emitClosed(id, 2);
    QTRY_COMPARE(notifier.pendingCount(), 0);
    service->emitActionInvoked(id, "default");
    // Let the signal arrive: a later notification's click proves the bus has delivered it.
    const uint later = postAndWait(notifier, "later", {});
    QVERIFY(later);
    service->emitActionInvoked(later, "default");
    QTRY_COMPARE(calls, 1);
}

void TestNotifier::signalsFromOthersAreIgnored()
{
    Notifier notifier;
    int calls = 0;
    notifier.onOpen = [&](const Notifier::UserInfo &) { ++calls; };
    const uint id = postAndWait(notifier, "x", {});
    QVERIFY(id);
    // A program that does not own the notification service's name sends a forged click.
    auto intruder = QDBusConnection::connectToBus(address, QStringLiteral("intruder"));
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "ActionInvoked");
    forged << id << QStringLiteral("default");
    QVERIFY(intruder.send(forged));
    service->emitClosed(id + 1000, 1); // a marker from the real service, after the forgery
    QTest::qWait(200);
    QCOMPARE(calls, 0);
    QCOMPARE(notifier.pendingCount(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

void TestNotifier::postNeverWaitsForTheService()
{
    Notifier notifier;
    service->holdReplies();
    notifier.post("held", {{"mount", "/mnt/held"}});
    // post() returned although the service has not answered (it runs on this very thread, so a
    // waiting post() would only have come back after the bus's 25-second time-out, with an error).
    QCOMPARE(notifier.pendingCount(), 0);
    QTRY_COMPARE(service->received.size(), 1);
    service->releaseReplies();
    QTRY_COMPARE(notifier.pendingCount(), 1);
}

void TestNotifier::noServiceShowsNothing()
{
    service->unregisterFromBus();
    Notifier notifier;
    int calls = 0;
    notifier.onOpen = [&](const Notifier::UserInfo &) { ++calls; };
    notifier.post("nobody listens", {{"mount", "/mnt/x"}});
    notifier.requestPermissionIfNeeded();
    QTest::qWait(300); // the bus answers "no such service" meanwhile
    QCOMPARE(notifier.pendingCount(), 0);
    QCOMPARE(notifier.capabilities(), QStringList{});
    QCOMPARE(calls, 0);
    QVERIFY(service->received.isEmpty());
}

void TestNotifier::noBusDoesNothing()
{
    Notifier notifier(QDBusConnection(QStringLiteral("never-connected")));
    notifier.post("nowhere", {});
    notifier.requestPermissionIfNeeded();
    QTest::qWait(50);
    QCOMPARE(notifier.pendingCount(), 0);
    QVERIFY(service->received.isEmpty());
}

void TestNotifier::capabilities()
{
    Notifier notifier;
    QSignalSpy changed(&notifier, &Notifier::capabilitiesChanged);
    notifier.requestPermissionIfNeeded();
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(notifier.capabilities(), (QStringList{"actions", "body"}));
}

void TestNotifier::markupIsEscapedOnlyForServicesThatReadIt()
{
    const QString hostile = QStringLiteral("\"A & <B>\" is busy");
    {
        Notifier plain;
        plain.post(hostile, {});
        QTRY_COMPARE(service->received.size(), 1);
        QCOMPARE(service->received.last().body, hostile);
    }
    service->capabilities << QStringLiteral("body-markup");
    Notifier markup;
    markup.post(hostile, {});
    markup.post(QStringLiteral("<i>x</i>"), {});
    QTRY_COMPARE(service->received.size(), 3);
    QCOMPARE(service->received.at(1).body, QStringLiteral("&quot;A &amp; &lt;B&gt;&quot; is busy"));
    QCOMPARE(service->received.at(2).body, QStringLiteral("&lt;i&gt;x&lt;/i&gt;"));
}

QTEST_GUILESS_MAIN(TestNotifier)
#include "test_notifier.moc"
