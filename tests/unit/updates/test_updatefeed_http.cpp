// The feed fetched for real from a server on 127.0.0.1: which answers count, what the request
// carries, and that nothing is remembered between requests.
#include "awaittask.h"
#include "localhttpserver.h"
#include "testsupport.h"
#include "updates/updatefeed.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>

using namespace UpdateFeed;
// Lets QVariant hold the outcome, which the test table needs: addColumn and QFETCH in answers()
// pass each expected CheckOutcome through it.
Q_DECLARE_METATYPE(UpdateFeed::CheckOutcome)

namespace {

// A missing fixture stops the whole run through qFatal, since QVERIFY leaves with a plain return
// and so cannot be used in a function that returns a value.
QByteArray appcast()
{
    QFile file(TestSupport::fixture(QStringLiteral("appcasts/QuickRecorder.xml")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing appcast fixture");
    return file.readAll();
}

// The build is the value weighed against the current one: the fixture's 169 is news to build 100
// and up to date for 169. The short version is just carried along.
CheckOutcome available(const char *build, const char *shortVersion)
{
    return Result { Available { Item { build, shortVersion } } };
}

} // namespace

class TestUpdateFeedHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void requestCarriesNoState();
    void refusedUrlSendsNothing();
    void closedPortIsOffline();

private:
    // The default of 100 lies below the fixture's build 169, so a test that names no build gets an
    // available update when the fetch succeeds.
    CheckOutcome fetch(const QString &path, const QString &current = QStringLiteral("100"));

    // One server answers all tests and its list of received requests is not cleared between them,
    // so tests note its size first and look only at what came after.
    LocalHttpServer server;
    // Shared by all tests on purpose: a cookie kept by the session would show up in the later
    // request of requestCarriesNoState().
    QNetworkAccessManager *session = nullptr;
};

void TestUpdateFeedHttp::initTestCase()
{
    QVERIFY(server.listen());
    session = newSession(this);
    // The same good feed is also served under 404 and 500, so a badResponse there can come only
    // from the status and not from the body.
    const QByteArray feed = appcast();
    server.serve("/appcast.xml", { 200, feed, {}, false });
    server.serve("/empty.xml", { 200, "<rss><channel><title>none</title></channel></rss>", {}, false });
    server.serve("/gone.xml", { 404, feed, {}, false });
    server.serve("/nocontent.xml", { 204, {}, {}, false });
    // The target holds a good feed. If the redirect were followed, build 1 would be offered 169
    // and the row in answers_data() would fail.
    server.serve("/moved.xml", { 302, {}, { { "Location", "/appcast.xml" } }, false });
    server.serve("/error.xml", { 500, feed, {}, false });
    server.serve("/hangup.xml", { 200, {}, {}, true });
    server.serve("/cookie.xml", { 200, feed, { { "Set-Cookie", "track=1; Path=/" } }, false });
    // One MiB more than maxBodyBytes, so the body is certain to cross the limit.
    server.serve("/huge.xml", { 200, QByteArray(maxBodyBytes + 1024 * 1024, ' '), {}, false });
}

// Runs one check to its end, so the tests can compare plain values. An unfinished check is fatal
// and names the path, because there is no outcome to return.
CheckOutcome TestUpdateFeedHttp::fetch(const QString &path, const QString &current)
{
    const auto outcome = awaitTask(check(current, server.url(path), session));
    if (!outcome)
        qFatal("check of %s did not finish", qPrintable(path));
    return *outcome;
}

void TestUpdateFeedHttp::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("current");
    QTest::addColumn<CheckOutcome>("expected");
    QTest::newRow("200 newer") << "/appcast.xml"
                               << "100" << available("169", "1.6.9");
    QTest::newRow("200 up to date") << "/appcast.xml"
                                    << "169" << CheckOutcome(Result { UpToDate {} });
    QTest::newRow("200 without items") << "/empty.xml"
                                       << "1" << CheckOutcome(FeedError::badResponse);
    QTest::newRow("404") << "/gone.xml"
                         << "1" << CheckOutcome(FeedError::badResponse);
    QTest::newRow("204") << "/nocontent.xml"
                         << "1" << CheckOutcome(FeedError::badResponse);
    QTest::newRow("500") << "/error.xml"
                         << "1" << CheckOutcome(FeedError::badResponse);
    QTest::newRow("redirect not followed") << "/moved.xml"
                                           << "1" << CheckOutcome(FeedError::badResponse);
    QTest::newRow("hang-up") << "/hangup.xml"
                             << "1" << CheckOutcome(FeedError::offline);
    QTest::newRow("endless body") << "/huge.xml"
                                  << "1" << CheckOutcome(FeedError::badResponse);
}

void TestUpdateFeedHttp::answers()
{
    QFETCH(QString, path);
    QFETCH(QString, current);
    QFETCH(CheckOutcome, expected);
    // Taken before the fetch, so that the loop below sees only the requests this row caused.
    const qsizetype before = server.received().size();
    QCOMPARE(fetch(path, current), expected);
    // Every request went to the path asked for: a redirect is not followed. (Qt resends a GET
    // once when the connection closes before any answer, so a hang-up may count twice.)
    QVERIFY(server.received().size() > before);
    for (qsizetype i = before; i < server.received().size(); ++i)
        QCOMPARE(server.received().at(i).path, path.toUtf8());
}

void TestUpdateFeedHttp::requestCarriesNoState()
{
    // The order matters: this answer sets a cookie for the whole host (Path=/), so a session with
    // a working cookie store would send it with the next request.
    QCOMPARE(fetch(QStringLiteral("/cookie.xml")), available("169", "1.6.9"));
    QCOMPARE(fetch(QStringLiteral("/appcast.xml")), available("169", "1.6.9"));
    const LocalHttpServer::Request &last = server.received().last();
    QCOMPARE(last.method, QByteArray("GET"));
    QCOMPARE(last.headers.value("user-agent"), QByteArray("Vornik"));
    QVERIFY2(!last.headers.contains("cookie"), "a cookie set by the server came back");
    QVERIFY(!last.headers.contains("authorization"));
}

void TestUpdateFeedHttp::refusedUrlSendsNothing()
{
    const qsizetype before = server.received().size();
    QUrl plain = server.url(QStringLiteral("/appcast.xml"));
    plain.setHost(QStringLiteral("localhost"));
    QCOMPARE(*awaitTask(check(QStringLiteral("1"), plain, session)), CheckOutcome(FeedError::notAllowed));
    // The right host is not enough either: the real feed's address is refused once its scheme is
    // http.
    QUrl http = appcastURL();
    http.setScheme(QStringLiteral("http"));
    QCOMPARE(*awaitTask(check(QStringLiteral("1"), http, session)), CheckOutcome(FeedError::notAllowed));
    QCOMPARE(server.received().size(), before);
}

void TestUpdateFeedHttp::closedPortIsOffline()
{
    // Port 0 makes the system pick a free port. Closing the probe before the check leaves a port
    // number where nobody listens, so the connection is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port));
    // The address itself is an allowed one, so the check gets as far as connecting and reports
    // offline instead of notAllowed.
    QCOMPARE(*awaitTask(check(QStringLiteral("1"), url, session)), CheckOutcome(FeedError::offline));
}

QTEST_GUILESS_MAIN(TestUpdateFeedHttp)
#include "test_updatefeed_http.moc"
