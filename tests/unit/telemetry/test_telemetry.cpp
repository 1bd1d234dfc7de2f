// The statistics schedule with a fake transport and the virtual clock (consent before and after
// the send, one send at a time, consume only on acceptance), and real beacon POSTs to a server
// on 127.0.0.1 that checks the signature against the body it received.
#include "localhttpserver.h"
#include "services/consent.h"
#include "services/telemetry.h"
#include "services/updatechecker.h"
#include "services/usage.h"
#include "services/prefs.h"
#include "stats/machine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;
using Status = std::optional<int>;
// Runs Telemetry mostly without real time or network: a virtual clock supplies the moments, and a
// replaceable transport function records each request and returns a chosen status. Each test
// starts with consent, a valid key and two counted ejects. The questions after a send are whether
// it reports acceptance, whether lastSent moved and whether the counter was consumed. Two tests
// hold a request open with a gate to act in the middle of a send, and the last one uses the real
// transport against a local server.
Q_DECLARE_METATYPE(Status)

namespace {

const QDateTime start(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC);
const QByteArray key(32, '\x5a');

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A QCoro::Task starts running at once and this one never suspends, so the status is ready when
// the caller gets the task.
QCoro::Task<Status> answer(Status status)
{
    co_return status;
}

// The status is copied into the suspended coroutine, but the gate is only pointed to and must
// outlive it. An opened() emitted before the co_await is reached goes unseen.
QCoro::Task<Status> answerWhenOpened(Gate *gate, Status status)
{
    co_await qCoro(gate, &Gate::opened);
    co_return status;
}

// Runs an event loop until the send has finished, so a send that never ends would hang the test
// here.
bool sendNow(Telemetry &telemetry, const QDateTime &now)
{
    return QCoro::waitFor(telemetry.sendIfDue(now));
}

} // namespace

class TestTelemetry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void withoutConsentOrKeyNothingIsSent();
    void acceptedSendConsumes();
    void refusedSendKeepsEverything_data();
    void refusedSendKeepsEverything();
    void dueRule();
    void oneSendAtATime();
    void withdrawalDuringTheSend();
    void schedule();
    void beaconOverHttp_data();
    void beaconOverHttp();

private:
    void transportAnswering(Status status);

    QTemporaryDir config;
    // Not reset between tests: time moved forward by schedule() carries into later ones, so tests
    // work from clock.now(), not from start.
    VirtualClock clock { start };
    std::unique_ptr<Telemetry> telemetry;
    QList<Beacon::Request> sent;
};

void TestTelemetry::initTestCase()
{
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); // before the shared store exists
    qputenv("LANGUAGE", "de");
}

void TestTelemetry::init()
{
    qputenv("VORNIK_BEACON_KEY", key.toHex());
    Prefs &prefs = Prefs::shared();
    for (const QString &k : prefs.store().allKeys())
        prefs.remove(k);
    Consent::give(clock.now());
    // Goes to the counter directly, as that takes the moment to record and so lands on the virtual
    // clock's day.
    Usage::counter().record(UsageEvent::ejectDrive, clock.now());
    Usage::counter().record(UsageEvent::ejectDrive, clock.now());
    // The old service has to go, and its pending coroutine has to end, before the list is cleared,
    // or a late request could show up in the next test.
    telemetry.reset();
    QCoreApplication::processEvents(); // the previous service's cancelled chain ends
    telemetry = std::make_unique<Telemetry>(clock);
    sent.clear();
    transportAnswering(204);
}

// The status is captured by value, as the transport outlives this call. Calling it again changes
// the answer for later requests only, which lets schedule() turn from refusal to acceptance
// midway.
void TestTelemetry::transportAnswering(Status status)
{
    telemetry->transport = [this, status](Beacon::Request request) {
        sent.append(request);
        return answer(status);
    };
}

void TestTelemetry::withoutConsentOrKeyNothingIsSent()
{
    Consent::withdraw();
    QVERIFY(!sendNow(*telemetry, clock.now()));
    Consent::give(clock.now());
    qputenv("VORNIK_BEACON_KEY", "not a key");
    QVERIFY(!sendNow(*telemetry, clock.now()));
    QVERIFY(sent.isEmpty());
    QVERIFY(!telemetry->lastSent());
}

void TestTelemetry::acceptedSendConsumes()
{
    const QDateTime now = clock.now();
    QVERIFY(sendNow(*telemetry, now));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(telemetry->lastSent(), std::optional(now));
    QVERIFY(Usage::counter().snapshot().use.isEmpty());

    const Beacon::Request &request = sent.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.request.rawHeader(Beacon::signatureHeader), Beacon::sign(request.body, key).toLatin1());
    const auto payload = Beacon::decode(request.body);
    QVERIFY(payload);
    // Both ejects from init() fall on one day, hence a count of 2 with 1 day.
    QCOMPARE(payload->use, (QMap<QString, qint64> { { "eject.drive", 2 } }));
    QCOMPARE(payload->days, 1);
    QCOMPARE(payload->ts, now.toSecsSinceEpoch());
    QCOMPARE(payload->lang, QString("de"));
    QCOMPARE(payload->version, UpdateChecker::currentVersion());
    QCOMPARE(payload->build, UpdateChecker::currentBuild());
    QCOMPARE(payload->mid, Beacon::hash(Machine::id(), "qx-lor"));
    QCOMPARE(payload->os, Machine::osVersion());
    QCOMPARE(payload->state, Telemetry::copyState());
    QCOMPARE(payload->flags, Telemetry::copyState() == CopyState::modifiedApp ? 1 : 0);
}

void TestTelemetry::refusedSendKeepsEverything_data()
{
    QTest::addColumn<Status>("status");
    QTest::newRow("500") << Status(500);
    QTest::newRow("302") << Status(302);
    QTest::newRow("not HTTP") << Status(0);
    QTest::newRow("transport failed") << Status();
}

void TestTelemetry::refusedSendKeepsEverything()
{
    QFETCH(Status, status);
    transportAnswering(status);
    const UsageCounter::Snapshot before = Usage::counter().snapshot();
    QVERIFY(!sendNow(*telemetry, clock.now()));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(Usage::counter().snapshot(), before);
    QVERIFY(!telemetry->lastSent());
    QVERIFY(!sendNow(*telemetry, clock.now().addSecs(1)));
    QCOMPARE(sent.size(), 2); // nothing was marked as sent, so the next attempt sends again
}

// A send is due a week, 604800 seconds, after the last one; 6 days 23 hours is 601200 seconds, so
// too early. A last send that lies in the future also counts as due, and the send moves lastSent
// back by 60 seconds. The final moment is a week after that but 60 seconds short of a week after
// the first date, so it passes only from the moved one.
void TestTelemetry::dueRule()
{
    const QDateTime last = clock.now();
    Prefs::shared().setValue(Consent::lastSentKey, last);
    QVERIFY(!sendNow(*telemetry, last.addSecs(6 * 86400 + 23 * 3600)));
    QVERIFY(sent.isEmpty());
    QVERIFY(sendNow(*telemetry, last.addSecs(-60))); // the clock was set back
    QVERIFY(sendNow(*telemetry, last.addSecs(-60 + 604800)));
    QCOMPARE(sent.size(), 2);
}

void TestTelemetry::oneSendAtATime()
{
    Gate gate;
    telemetry->transport = [this, &gate](Beacon::Request request) {
        sent.append(request);
        return answerWhenOpened(&gate, 200);
    };
    std::optional<bool> first;
    // The send runs up to the closed gate and suspends there, so the request is already in the
    // list while first stays unset.
    QCoro::connect(telemetry->sendIfDue(clock.now()), this, [&first](bool accepted) { first = accepted; });
    QVERIFY(!first);
    QVERIFY(!sendNow(*telemetry, clock.now())); // returns at once
    QCOMPARE(sent.size(), 1);
    emit gate.opened();
    QTRY_VERIFY(first.has_value());
    QVERIFY(*first);
    QVERIFY(Usage::counter().snapshot().use.isEmpty());
}

// The request with two ejects is already on its way when consent ends, and withdrawing erases the
// counter. Even a status of 200 must then be reported as not accepted.
void TestTelemetry::withdrawalDuringTheSend()
{
    Gate gate;
    telemetry->transport = [this, &gate](Beacon::Request request) {
        sent.append(request);
        return answerWhenOpened(&gate, 200);
    };
    std::optional<bool> result;
    QCoro::connect(telemetry->sendIfDue(clock.now()), this, [&result](bool accepted) { result = accepted; });
    Consent::withdraw();
    // Counted after the withdrawal (the counter itself knows no consent): a consume of the
    // snapshot (two of these) would take it away.
    Usage::counter().record(UsageEvent::ejectDrive, clock.now());
    emit gate.opened();
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    QVERIFY(!telemetry->lastSent());
    QCOMPARE(Usage::counter().snapshot().use.value("eject.drive"), 1);
}

void TestTelemetry::schedule()
{
    transportAnswering(500); // every tick tries again
    telemetry->start();
    clock.advance(29s);
    QCOMPARE(sent.size(), 0);
    clock.advance(1s);
    QCOMPARE(sent.size(), 1);
    clock.advance(1h);
    QCOMPARE(sent.size(), 2);
    telemetry->start(); // a restart begins again with 30 s
    // Covers just the tick at 30 seconds; the next one comes 60 minutes 30 seconds after the
    // restart.
    clock.advance(59min);
    QCOMPARE(sent.size(), 3);
    transportAnswering(204);
    clock.advance(1h);
    QCOMPARE(sent.size(), 4);
    // The restart was 119 minutes ago and the accepted tick came 60 minutes 30 seconds after it,
    // which is 58 minutes 30 seconds, or 3510 seconds, before now.
    QCOMPARE(telemetry->lastSent(), std::optional(clock.now().addSecs(-(59 * 60 - 30))));
    clock.advance(24h); // accepted: nothing more is due this week
    QCOMPARE(sent.size(), 4);
}

void TestTelemetry::beaconOverHttp_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("204") << 204 << true;
    QTest::newRow("500") << 500 << false;
    QTest::newRow("redirect not followed") << 302 << false;
}

void TestTelemetry::beaconOverHttp()
{
    QFETCH(int, status);
    QFETCH(bool, accepted);
    LocalHttpServer server;
    QVERIFY(server.listen());
    server.serve("/v1/ping", { status, {}, { { "Location", "/elsewhere" } }, false });
    telemetry->transport = Telemetry::post;
    telemetry->endpoint = server.url("/v1/ping");
    QCOMPARE(sendNow(*telemetry, clock.now()), accepted);
    // A followed redirect would show up as a second request, for /elsewhere.
    QCOMPARE(server.received().size(), 1);
    const LocalHttpServer::Request &request = server.received().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/ping"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    // What the server received is exactly what was signed.
    QCOMPARE(request.headers.value("x-vk-sig"), Beacon::sign(request.body, key).toLatin1());
    QVERIFY(!request.headers.contains("cookie"));
    const auto payload = Beacon::decode(request.body);
    QVERIFY(payload);
    QCOMPARE(payload->use, (QMap<QString, qint64> { { "eject.drive", 2 } }));
    QCOMPARE(telemetry->lastSent().has_value(), accepted);
    QCOMPARE(Usage::counter().snapshot().use.isEmpty(), accepted);
}

QTEST_GUILESS_MAIN(TestTelemetry)
#include "test_telemetry.moc"
