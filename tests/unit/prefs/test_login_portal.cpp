// Opening at login inside a Flatpak sandbox, against a small Background portal on a real,
// private session bus: what is asked, how each answer reads under the switch, what is
// remembered, and that a missing, failing, silent or impersonated portal never passes for a grant.
#include "fakeportal.h"
#include "privatebus.h"
#include "services/l10n.h"
#include "services/loginitem.h"
#include "services/loginportal.h"
#include "services/prefs.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Drives LoginPortal and LoginItem against a scripted FakePortal on a private bus daemon, then
// compares the returned message, the remembered grant and what the portal saw. initTestCase starts
// the daemon and points the environment at it before the session bus is first used; init gives
// each test a new portal, a script that grants, and empty preferences. A test changes
// portal->script, switches through switchTo or setLoginItem, which run the event loop until an
// answer comes, and reads portal->received and portal->closed. Tests that go through LoginItem
// work on the shared preferences, not on prefs, so a grant left there reaches later tests.
Q_DECLARE_METATYPE(PortalScript::Order)

namespace {

// A session bus without service directories, so nothing on this machine is ever activated.
// (Plain literals: moc cannot read raw strings.)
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

const QString program = QStringLiteral("/app/bin/vornik");

// Switches through the portal and lets the event loop run until the answer comes.
std::optional<QString> switchTo(bool enabled, const QString &program, const QDBusConnection &bus, Prefs &prefs,
                                int timeoutMs)
{
    LoginPortal::Change change(enabled, program, bus, prefs, timeoutMs);
    // Two layers: the outer optional says whether finished was emitted at all, the inner one
    // carries the message. The signal's empty string becomes nullopt, which means success; with a
    // single layer, success and silence would look alike.
    std::optional<std::optional<QString>> got;
    QObject::connect(&change, &LoginPortal::Change::finished, [&got](const QString &message) {
        got = message.isEmpty() ? std::nullopt : std::optional(message);
    });
    // Started only after the connection above, so that even an answer given from within start() is
    // caught. The wait runs 30 s past the change's own time-out (600 becomes 30600 ms), so the
    // change gets to report its time-out first.
    change.start();
    (void)QTest::qWaitFor([&got] { return got.has_value(); }, timeoutMs + 30000);
    // Silence comes back as a message of its own, which equals neither success nor a translated
    // text, so the caller's comparison fails and shows it.
    return got ? *got : QStringLiteral("(no answer)");
}

std::optional<QString> setLoginItem(bool enabled)
{
    // Must live until the wait below is over: destroying the owner gives up the request, as
    // givingUpWhilePendingWithdrawsTheDialog shows.
    QObject owner;
    std::optional<std::optional<QString>> got;
    LoginItem::set(enabled, &owner, [&got](const std::optional<QString> &message) { got = message; });
    (void)QTest::qWaitFor([&got] { return got.has_value(); }, 30000);
    return got ? *got : QStringLiteral("(no answer)");
}

// Compares with the translated text filled with an empty argument, so it holds as long as the
// argument stands at the end of that text. The size check asks for a real detail: with a prefix of
// 7 characters, 8 (the prefix and a space) is too short and 9 passes.
bool isLoginError(const std::optional<QString> &message)
{
    const QString prefix = L10n::tr(QStringLiteral("login.error"), QString()).trimmed();
    return message && message->startsWith(prefix) && message->size() > prefix.size() + 1;
}

} // namespace

class TestLoginPortal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void detection_data();
    void detection();
    void requestContent();
    void answers_data();
    void answers();
    void portalMissing();
    void portalRejectsTheCall();
    void noAnswerInTime();
    void forgedResponseIsIgnored();
    void loginItemInsideFlatpak();
    void aPendingSwitchBlocksNothing();
    void givingUpWhilePendingWithdrawsTheDialog();

private:
    // The portal's answer to a request it left open, sent from its own connection.
    void respond(const QString &handle, uint response, const QVariantMap &results);

    // Declared first and therefore destroyed last: the bus keeps its socket and its configuration
    // in here.
    QTemporaryDir dir;
    PrivateBus bus;
    QString address;
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<Prefs> prefs;
    // Numbers the portal's connection for each test (portal1, portal2, ...). respond() rebuilds
    // the current name from it, so it may only change in init().
    int connections = 0;
};

void TestLoginPortal::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile config(dir.filePath("bus.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The placeholder takes the temporary directory, so the daemon's socket is created there and
    // not in a shared place.
    config.write(QString::fromLatin1(busConfig).arg(dir.path()).toUtf8());
    config.close();
    if (!bus.start({"--config-file=" + config.fileName()}))
        QSKIP("dbus-daemon is not installed");
    address = bus.waitForAddress();
    QVERIFY(!address.isEmpty());
    // Before the first use of the session bus and of the shared preferences.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // Moves the shared preferences and the autostart folder into the temporary directory, so the
    // tests neither read nor change those of the user running them.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // The tests may themselves run inside a Flatpak; a variable inherited from there would make
    // the "plain host" row fail.
    qunsetenv("FLATPAK_ID");
    // Qt opens the session bus on first use and keeps that connection for the process, so this
    // call ties it to the private address.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestLoginPortal::init()
{
    // A new name each time: connectToBus() hands back the existing connection when the name is
    // already known, and the portal would not get a bus identity of its own.
    const auto connection = QDBusConnection::connectToBus(address, QStringLiteral("portal%1").arg(++connections));
    QVERIFY(connection.isConnected());
    portal = std::make_unique<FakePortal>(connection);
    QVERIFY(portal->registerOnBus());
    portal->script.results = {{"background", true}, {"autostart", true}};
    // Removed before the store is opened, or a grant remembered by the previous test would be read
    // back.
    QFile::remove(dir.filePath("test.conf"));
    prefs = std::make_unique<Prefs>(dir.filePath("test.conf"));
}

void TestLoginPortal::cleanup()
{
    portal.reset();
    prefs.reset();
    // Done here and not at the end of the tests that set it, because a failed check returns from
    // the test at once while cleanup() still runs.
    qunsetenv("FLATPAK_ID");
}

void TestLoginPortal::detection_data()
{
    QTest::addColumn<bool>("infoFile");
    QTest::addColumn<QByteArray>("flatpakId");
    QTest::addColumn<bool>("inside");
    // An empty id means that the variable stays unset, as cleanup() left it. The four rows cover
    // each combination: either sign alone is enough.
    QTest::newRow("plain host") << false << QByteArray() << false;
    QTest::newRow("info file") << true << QByteArray() << true;
    QTest::newRow("app id") << false << QByteArray("org.example.Vornik") << true;
    QTest::newRow("both") << true << QByteArray("org.example.Vornik") << true;
}

void TestLoginPortal::detection()
{
    QFETCH(bool, infoFile);
    QFETCH(QByteArray, flatpakId);
    QFETCH(bool, inside);
    const QString info = dir.filePath("flatpak-info");
    // The directory is shared by all rows, so a file written for an earlier row has to go first.
    QFile::remove(info);
    if (infoFile) {
        QFile file(info);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Application]\nname=org.example.Vornik\n");
    }
    if (!flatpakId.isEmpty())
        qputenv("FLATPAK_ID", flatpakId);
    QCOMPARE(LoginPortal::insideFlatpak(info), inside);
}

void TestLoginPortal::requestContent()
{
    // The space shows that the command line travels as a list: the path must arrive as one
    // element, not split in two.
    const QString spaced = QStringLiteral("/app/bin/My Tools/vornik");
    QCOMPARE(switchTo(true, spaced, QDBusConnection::sessionBus(), *prefs, 10000), std::nullopt);
    // Switching off succeeds only when the portal reports that no entry is left; the default
    // script's autostart=true would read as an error, as in the "entry kept" row.
    portal->script.results = {{"background", true}, {"autostart", false}};
    QCOMPARE(switchTo(false, spaced, QDBusConnection::sessionBus(), *prefs, 10000), std::nullopt);
    QCOMPARE(portal->received.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const ReceivedRequest &request = portal->received[i];
        QCOMPARE(request.parentWindow, QString());
        QCOMPARE(request.options.value("reason"), QVariant(L10n::tr("login.reason")));
        QCOMPARE(request.options.value("autostart"), QVariant(i == 0));
        QCOMPARE(request.options.value("commandline"), QVariant(QStringList{spaced}));
        const QString token = request.options.value("handle_token").toString();
        // The token becomes the last element of a D-Bus object path, where only letters, digits
        // and the underscore are allowed.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9_]+$").match(token).hasMatch(), qPrintable(token));
        QVERIFY(request.handle.endsWith(u'/' + token));
    }
    // Each request needs its own path, otherwise the answer to one could be taken for the answer
    // to another.
    QVERIFY(portal->received[0].handle != portal->received[1].handle);
    QVERIFY(L10n::tr("login.reason") != "login.reason");
    QVERIFY(L10n::tr("login.reason").size() <= 256); // the portal rejects longer reasons
}

void TestLoginPortal::answers_data()
{
    using Order = PortalScript::Order;
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("before");
    QTest::addColumn<uint>("response");
    QTest::addColumn<QVariantMap>("results");
    QTest::addColumn<Order>("order");
    QTest::addColumn<bool>("ownHandle");
    QTest::addColumn<QString>("message"); // "", "approval" or "error"
    QTest::addColumn<bool>("after");
    // The answer is read from two things, the response code and the autostart result. With the
    // switch on, 0 with autostart=true is a grant, 0 without it is an error, 1 is a refusal and 2
    // an error.
    const QVariantMap on{{"background", true}, {"autostart", true}};
    const QVariantMap off{{"background", true}, {"autostart", false}};
    const QVariantMap refused{{"background", false}, {"autostart", false}};
    QTest::newRow("granted") << true << false << 0u << on << Order::replyFirst << false << "" << true;
    // Here the signal overtakes the reply to the call. It must count all the same, so the listener
    // has to be in place before the call is sent.
    QTest::newRow("granted before the reply") << true << false << 0u << on << Order::responseFirst << false << ""
                                              << true;
    QTest::newRow("granted at an older portal's path") << true << false << 0u << on << Order::replyFirst << true
                                                       << "" << true;
    QTest::newRow("refused") << true << false << 1u << refused << Order::replyFirst << false << "approval" << false;
    // A refusal is a decision: the grant remembered before is dropped, true becomes false.
    QTest::newRow("refused after an earlier grant") << true << true << 1u << refused << Order::responseFirst
                                                    << false << "approval" << false;
    QTest::newRow("allowed without an entry") << true << false << 0u << off << Order::replyFirst << false << "error"
                                              << false;
    QTest::newRow("granted without a result") << true << false << 0u << QVariantMap() << Order::replyFirst << false
                                              << "error" << false;
    // Response 2 decides nothing about the entry, so the earlier grant stays, unlike after the
    // refusal above.
    QTest::newRow("ended otherwise") << true << true << 2u << QVariantMap() << Order::replyFirst << false << "error"
                                     << true;
    QTest::newRow("switched off") << false << true << 0u << off << Order::replyFirst << false << "" << false;
    // The same answer that means "approval" when switching on is a success here: autostart is off,
    // which is all that was wanted.
    QTest::newRow("switched off, background refused") << false << true << 1u << refused << Order::replyFirst << false
                                                      << "" << false;
    // The portal says the entry is still there, so the switch must go on showing it as enabled.
    QTest::newRow("entry kept") << false << true << 0u << on << Order::responseFirst << false << "error" << true;
}

void TestLoginPortal::answers()
{
    QFETCH(bool, enabled);
    QFETCH(bool, before);
    QFETCH(uint, response);
    QFETCH(QVariantMap, results);
    QFETCH(PortalScript::Order, order);
    QFETCH(bool, ownHandle);
    QFETCH(QString, message);
    QFETCH(bool, after);
    // Seeds what an earlier switch would have remembered; the "after" column then tells whether
    // the answer changed it or left it alone.
    prefs->setValue(LoginPortal::grantedKey, before);
    portal->script = {response, results, order, ownHandle, std::nullopt};

    const auto got = switchTo(enabled, program, QDBusConnection::sessionBus(), *prefs, 10000);
    if (message.isEmpty())
        QCOMPARE(got, std::nullopt);
    else if (message == u"approval")
        QCOMPARE(got, L10n::tr("login.needsApproval"));
    else
        QVERIFY2(isLoginError(got), qPrintable(got.value_or("(none)")));
    QCOMPARE(LoginPortal::isEnabled(*prefs), after);
    QCOMPARE(portal->received.size(), 1);
    // An answered request is over, so it must not be closed as well; only requests that are given
    // up are.
    QVERIFY(portal->closed.isEmpty());
}

void TestLoginPortal::portalMissing()
{
    // The bus stays up and only the service goes away. With no service directories configured, the
    // daemon cannot start one and answers the call with an error.
    portal->unregisterFromBus();
    prefs->setValue(LoginPortal::grantedKey, true);
    QElapsedTimer clock;
    clock.start();
    // The time-out is set to 60 s so that the limit of 30 s below can tell an immediate error from
    // one that waited.
    const auto got = switchTo(false, program, QDBusConnection::sessionBus(), *prefs, 60000);
    QVERIFY2(isLoginError(got), qPrintable(got.value_or("(none)")));
    QVERIFY2(got->contains("org.freedesktop.portal.Desktop"), qPrintable(*got)); // the bus's own description
    QVERIFY(clock.elapsed() < 30000); // an absent portal is known at once, not after the time-out
    QVERIFY(LoginPortal::isEnabled(*prefs)); // nothing was decided, so nothing is forgotten

    // A connection object whose name was never opened is not connected. The change must still
    // finish with an error and not leave its caller waiting.
    const QDBusConnection never(QStringLiteral("never-connected"));
    const auto noBus = switchTo(true, program, never, *prefs, 60000);
    QVERIFY2(isLoginError(noBus), qPrintable(noBus.value_or("(none)")));
}

void TestLoginPortal::portalRejectsTheCall()
{
    portal->script.error = QStringLiteral("Portal operation not allowed: Unable to open /proc/1/root");
    const auto got = switchTo(true, program, QDBusConnection::sessionBus(), *prefs, 10000);
    // Compared in full, not only by prefix: the portal's own wording has to reach the user
    // unchanged.
    QCOMPARE(got, L10n::tr("login.error", *portal->script.error));
    QVERIFY(!LoginPortal::isEnabled(*prefs));
}

void TestLoginPortal::noAnswerInTime()
{
    portal->script.order = PortalScript::Order::never;
    // A ticker of 20 ms could fire about 30 times within the 600 ms. Five are enough to prove that
    // the event loop ran, and leave room for a slow machine.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    const auto got = switchTo(true, program, QDBusConnection::sessionBus(), *prefs, 600);
    QVERIFY2(isLoginError(got), qPrintable(got.value_or("(none)")));
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks))); // the application kept running meanwhile
    QVERIFY(!LoginPortal::isEnabled(*prefs));
    QCOMPARE(portal->received.size(), 1);
    // Closing is a message to the portal, which may arrive after the change has finished, so the
    // list is polled and not read once.
    QTRY_COMPARE(portal->closed, QStringList{portal->received.first().handle}); // the dialog is withdrawn
}

void TestLoginPortal::forgedResponseIsIgnored()
{
    auto intruder = QDBusConnection::connectToBus(address, QStringLiteral("intruder"));
    QVERIFY(intruder.isConnected());
    // Any client of the bus can send a signal with this path, interface and name; only the sender
    // tells it apart. The forged grant goes out when the request arrives, while the real portal is
    // scripted to refuse. Were it believed, the message would be empty and a grant remembered.
    portal->onRequest = [&intruder](const QString &handle) {
        QDBusMessage forged = QDBusMessage::createSignal(handle, LoginPortal::requestInterface, "Response");
        forged << 0u << QVariantMap{{"background", true}, {"autostart", true}};
        intruder.send(forged);
    };
    portal->script = {1u, {{"background", false}, {"autostart", false}}, PortalScript::Order::replyFirst, false, {}};
    const auto got = switchTo(true, program, QDBusConnection::sessionBus(), *prefs, 10000);
    QCOMPARE(got, L10n::tr("login.needsApproval"));
    QVERIFY(!LoginPortal::isEnabled(*prefs));
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

void TestLoginPortal::loginItemInsideFlatpak()
{
    qputenv("FLATPAK_ID", "org.example.Vornik");
    QVERIFY(!LoginItem::isEnabled());
    QCOMPARE(setLoginItem(true), std::nullopt);
    QVERIFY(LoginItem::isEnabled());
    // LoginItem passes on its own executable, again as a list of one element.
    QCOMPARE(portal->received.last().options.value("commandline"), QVariant(QStringList{LoginItem::executable()}));
    QVERIFY(!QFile::exists(LoginItem::autostartFile())); // the portal writes the host's entry, not we
    QVERIFY(Prefs(Prefs::standardFilePath()).boolValue(LoginPortal::grantedKey)); // kept across launches

    portal->script = {1u, {{"background", false}, {"autostart", false}}, PortalScript::Order::replyFirst, false, {}};
    QCOMPARE(setLoginItem(true), L10n::tr("login.needsApproval"));
    QVERIFY(!LoginItem::isEnabled());

    // Outside the sandbox the answer comes from the autostart folder again.
    Prefs::shared().setValue(LoginPortal::grantedKey, true);
    // The stored grant is true at this point, so the false that follows proves that it is not
    // consulted outside the sandbox. The count of two requests shows that asking for the state
    // never calls the portal.
    qunsetenv("FLATPAK_ID");
    QVERIFY(!LoginItem::isEnabled());
    QCOMPARE(portal->received.size(), 2);
}

void TestLoginPortal::respond(const QString &handle, uint response, const QVariantMap &results)
{
    // The signal has to leave through the connection the portal was registered on: one from
    // another sender would be ignored, as forgedResponseIsIgnored shows.
    QDBusMessage signal = QDBusMessage::createSignal(handle, LoginPortal::requestInterface, "Response");
    signal << response << results;
    QVERIFY(QDBusConnection(QStringLiteral("portal%1").arg(connections)).send(signal));
}

// start() returns at once; the application runs on while the dialog is open, and the answer
// arrives later through the signal, remembered before it is told.
void TestLoginPortal::aPendingSwitchBlocksNothing()
{
    portal->script.order = PortalScript::Order::never;
    LoginPortal::Change change(true, program, QDBusConnection::sessionBus(), *prefs, 60000);
    QSignalSpy finished(&change, &LoginPortal::Change::finished);
    bool timerFired = false;
    // A timer of zero fires on the first pass of the event loop, so if it has not fired after
    // start(), no loop ran in there.
    QTimer::singleShot(0, this, [&timerFired] { timerFired = true; });
    change.start();
    QVERIFY(!timerFired); // start() ran no event loop of its own
    QVERIFY(change.pending());
    QTRY_COMPARE(portal->received.size(), 1);
    QTRY_VERIFY(timerFired);
    // Checked again now that the loop has run and the portal holds the request: still open,
    // nothing told and nothing remembered.
    QVERIFY(change.pending());
    QCOMPARE(finished.size(), 0);
    QVERIFY(!LoginPortal::isEnabled(*prefs));

    // Runs while the signal is being emitted, so it sees whether the grant was stored before the
    // caller heard of it; a check after the wait could not tell the order.
    connect(&change, &LoginPortal::Change::finished, this, [this] { QVERIFY(LoginPortal::isEnabled(*prefs)); });
    respond(portal->received.first().handle, 0, {{"background", true}, {"autostart", true}});
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), QString());
    QVERIFY(!change.pending());
    QVERIFY(LoginPortal::isEnabled(*prefs));
    QVERIFY(portal->closed.isEmpty());
}

// Whoever asked is gone before the portal answers: the dialog is withdrawn, a late answer
// changes nothing, and nobody is called back.
void TestLoginPortal::givingUpWhilePendingWithdrawsTheDialog()
{
    qputenv("FLATPAK_ID", "org.example.Vornik");
    // The shared store may still hold the grant set by loginItemInsideFlatpak, which would spoil
    // the last check.
    Prefs::shared().setValue(LoginPortal::grantedKey, false);
    portal->script.order = PortalScript::Order::never;
    auto owner = std::make_unique<QObject>();
    bool called = false;
    LoginItem::set(true, owner.get(), [&called](const std::optional<QString> &) { called = true; });
    // The owner may go only once the portal has the request, or there would be no dialog to
    // withdraw and no handle to compare.
    QTRY_COMPARE(portal->received.size(), 1);
    const QString handle = portal->received.first().handle;
    owner.reset();
    QTRY_COMPARE(portal->closed, QStringList{handle});

    respond(handle, 0, {{"background", true}, {"autostart", true}});
    QTest::qWait(300); // time for a late answer to arrive, if anything still listened
    QVERIFY(!called);
    QVERIFY(!LoginItem::isEnabled());
}

QTEST_GUILESS_MAIN(TestLoginPortal)
#include "test_login_portal.moc"
