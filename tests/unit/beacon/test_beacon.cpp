// The beacon's bytes, fields, hash, signature and schedule rule. Reference digests were computed
// independently (Python's hashlib and hmac).
#include "stats/beacon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

// The value Beacon::hash has to give for the id that build() passes, taken with "qx-lor". hash()
// checks the digest itself and payloadFields() checks that a payload carries it as mid.
// fixedPayload() borrows it as a plausible value.
const QString machineHash = QStringLiteral("9ffbbca1ef944a926bc884f0");
// A whole number of days after the epoch (20454 × 86400 s), so midnight UTC. Tests pass it as the
// current time and never depend on the real clock.
const QDateTime start = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);

// Sets the fields by hand, because a payload from Beacon::payload has a fresh nonce and its body
// could not be compared byte by byte. v keeps its default, which the expected body shows as 1.
BeaconPayload fixedPayload()
{
    BeaconPayload p;
    p.app = "vornik";
    p.version = "1.2";
    p.build = "34";
    p.state = CopyState::modifiedApp;
    p.tier = "free";
    p.mid = machineHash;
    p.os = "12.0";
    p.lang = "de";
    p.flags = 1;
    p.ts = 1767225600;
    // Has '/' and '+', both possible in base64. The body must write the slash as \/ and leave the
    // plus alone.
    p.nonce = "ab/cd+ef/gh+ij12";
    // Listed out of order on purpose: QMap sorts by key, so app.open comes first in the body.
    p.use = QMap<QString, qint64> { { "eject.ok", 3 }, { "app.open", 5 } };
    p.days = 4;
    return p;
}

// Makes a snapshot that covers the given number of consecutive days, counted back from start with
// start's own day included.
UsageCounter::Snapshot snapshotWithDays(int days, QMap<QString, qint64> use = {})
{
    UsageCounter::Snapshot s { std::move(use), {} };
    for (int i = 0; i < days; ++i)
        s.days.insert(UsageCounter::day(start.addDays(-i)));
    return s;
}

// Runs the real Beacon::payload with everything fixed but the state, the usage and the time. An
// empty usage means that no usage is sent at all, which differs from a snapshot without counts.
BeaconPayload build(CopyState state, const std::optional<UsageCounter::Snapshot> &usage, const QDateTime &now = start)
{
    return Beacon::payload(state, "0123456789abcdef0123456789abcdef", "1.2", "34", "12.0", "de", usage, now);
}

} // namespace

// Follows a beacon from its facts to the request: payload() gathers the fields, body() turns them
// into JSON, sign() covers those bytes and request() wraps both. decode() is tested as the inverse
// of body(), and due() and the key functions stand apart from that path.
class TestBeacon : public QObject {
    Q_OBJECT
private slots:
    void bodyIsByteExact();
    void bodyWithoutUsageHasTwelveKeys();
    void bodyEscapes();
    void payloadFields();
    void usageFiltering_data();
    void usageFiltering();
    void decodeRoundTrip();
    void decodeRejects_data();
    void decodeRejects();
    void hash();
    void sign();
    void request();
    void due_data();
    void due();
    void parseKey_data();
    void parseKey();
    void keyFromEnvironment();
};

// Compares bytes instead of parsed JSON, since the signature is taken over the bytes: another key
// order or an added space would change it. Keys are sorted and nothing is put between the tokens.
void TestBeacon::bodyIsByteExact()
{
    const QByteArray expected = R"({"app":"vornik","build":"34","days":4,"flags":1,"lang":"de",)"
                                R"("mid":"9ffbbca1ef944a926bc884f0","nonce":"ab\/cd+ef\/gh+ij12","os":"12.0",)"
                                R"("state":"modified-app","tier":"free","ts":1767225600,)"
                                R"("use":{"app.open":5,"eject.ok":3},"v":1,"version":"1.2"})";
    // A failed encoding shows up as the text "failed" in the comparison, where dereferencing the
    // empty optional would be undefined.
    QCOMPARE(Beacon::body(fixedPayload()).value_or("failed"), expected);
}

// The full body has fourteen keys. Without usage, use and days are left out altogether, not
// written as null, which leaves twelve.
void TestBeacon::bodyWithoutUsageHasTwelveKeys()
{
    const QByteArray body = *Beacon::body(build(CopyState::genuine, std::nullopt));
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QCOMPARE(object.size(), 12);
    QVERIFY(!object.contains("use") && !object.contains("days"));
    QVERIFY(!body.contains("null"));
    // With days absent, flags follows build directly.
    QVERIFY(body.startsWith(R"({"app":"vornik","build":"34","flags":0,"lang":"de","mid":)"));
    QVERIFY(body.endsWith(R"(,"v":1,"version":"1.2"})"));
}

void TestBeacon::bodyEscapes()
{
    BeaconPayload p = fixedPayload();
    // The literal is split after \x01 because f is a hex digit: unsplit, the compiler would read
    // \x01f as one escape.
    p.lang = QString::fromUtf8("a\"b\\c/d\ne\x01"
                               "f\u00e9\U0001F600");
    QVERIFY(Beacon::body(p)->contains(R"("lang":"a\"b\\c\/d\ne\u0001f)"
                                      "\xc3\xa9\xf0\x9f\x98\x80\""));
    p.lang = QStringLiteral("\uFEFFde"); // U+FEFF is text here, not a byte order mark
    QVERIFY(Beacon::body(p)->contains("\"lang\":\"\xef\xbb\xbf" "de\""));
    p.lang = QString(QChar(0xD800)); // a lone surrogate has no UTF-8 form
    QVERIFY(!Beacon::body(p));
}

void TestBeacon::payloadFields()
{
    const BeaconPayload p = build(CopyState::genuine, std::nullopt, start.addMSecs(900));
    QCOMPARE(p.ts, 1767225600); // 0.9 s past the second is still that second
    QCOMPARE(p.v, 1);
    QCOMPARE(p.app, "vornik");
    QCOMPARE(p.tier, "free");
    QCOMPARE(p.mid, machineHash);
    QCOMPARE(p.flags, 0);
    // flags follows the copy's state: 0 for a genuine copy, 1 for a modified one.
    QCOMPARE(build(CopyState::modifiedApp, std::nullopt).flags, 1);
    // Twelve bytes make 12 × 8 / 6 = 16 base64 characters. Twelve is a multiple of three, so there
    // is no padding.
    QCOMPARE(p.nonce.size(), 16);
    QVERIFY(!p.nonce.contains('='));
    QCOMPARE(QByteArray::fromBase64(p.nonce.toLatin1()).size(), 12);
    // The same inputs still give another nonce, so it is made anew for each payload.
    QVERIFY(build(CopyState::genuine, std::nullopt).nonce != p.nonce);
    // Both stay empty optionals, which is what makes body() drop their keys.
    QVERIFY(!p.use && !p.days);
}

void TestBeacon::usageFiltering_data()
{
    using Counts = QMap<QString, qint64>;
    QTest::addColumn<int>("dayCount");
    QTest::addColumn<Counts>("stored");
    QTest::addColumn<qint64>("days");
    QTest::addColumn<Counts>("sent");
    // A snapshot may hold more days than are reported: 45 are sent as 31, and the counts are
    // untouched by the cap.
    QTest::newRow("45 days capped") << 45 << Counts { { "app.open", 2 } } << qint64(31) << Counts { { "app.open", 2 } };
    // No counts but a snapshot: use is sent as an empty map, not left out.
    QTest::newRow("3 days") << 3 << Counts {} << qint64(3) << Counts {};
    // Names must match exactly, including case and underscore, and counts must be above zero. Of
    // the five entries one is left.
    QTest::newRow("unknown and zero dropped") << 1
                                              << Counts { { "holders.force_quit", 4 }, { "holders.forceQuit", 9 },
                                                     { "App.open", 1 }, { "eject.ok", 0 }, { "eject.all", -2 } }
                                              << qint64(1) << Counts { { "holders.force_quit", 4 } };
}

void TestBeacon::usageFiltering()
{
    using Counts = QMap<QString, qint64>;
    QFETCH(int, dayCount);
    QFETCH(Counts, stored);
    QFETCH(qint64, days);
    QFETCH(Counts, sent);
    const BeaconPayload p = build(CopyState::genuine, snapshotWithDays(dayCount, stored));
    // Comparing an optional with a plain value also fails when the optional is empty, so this
    // checks that the field is present too.
    QCOMPARE(p.days, days);
    QCOMPARE(p.use, sent);
}

// Covers both shapes of the body, with and without use and days, so that absent keys come back as
// empty optionals.
void TestBeacon::decodeRoundTrip()
{
    for (const BeaconPayload &p : { fixedPayload(), build(CopyState::genuine, std::nullopt) })
        QCOMPARE(Beacon::decode(*Beacon::body(p)), std::optional(p));
}

// Most rows damage a valid body in one place. If the body's format changes and a replaced text no
// longer occurs, the row feeds the intact body and fails, so keep these texts in step with body().
void TestBeacon::decodeRejects_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray good = *Beacon::body(fixedPayload());
    QTest::newRow("unknown key") << QByteArray(good).replace("\"v\":1", "\"v\":1,\"extra\":0");
    QTest::newRow("missing mid") << QByteArray(good).replace("\"mid\":\"9ffbbca1ef944a926bc884f0\",", "");
    QTest::newRow("string for integer") << QByteArray(good).replace("\"ts\":1767225600", "\"ts\":\"1767225600\"");
    // 1.5 is a valid JSON number, so a check for the number type alone would let it through.
    QTest::newRow("fraction") << QByteArray(good).replace("\"flags\":1", "\"flags\":1.5");
    QTest::newRow("unknown state") << QByteArray(good).replace("modified-app", "pirated");
    // An absent use is accepted, as the round trip shows, but null is not a way of writing
    // absence.
    QTest::newRow("null use") << QByteArray(good).replace("{\"app.open\":5,\"eject.ok\":3}", "null");
    QTest::newRow("count as text") << QByteArray(good).replace("\"eject.ok\":3", "\"eject.ok\":\"3\"");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("truncated") << good.left(good.size() - 1);
}

void TestBeacon::decodeRejects()
{
    QFETCH(QByteArray, json);
    QCOMPARE(Beacon::decode(json), std::nullopt);
}

void TestBeacon::hash()
{
    QCOMPARE(Beacon::hash("0123456789abcdef0123456789abcdef", "qx-lor"), machineHash);
    // The id Machine::parseId gives when a machine has no usable one. Such machines all share this
    // hash.
    QCOMPARE(Beacon::hash("unknown-mac", "qx-lor"), QString("f2a4347166cdd170c8cb3927"));
    QCOMPARE(Beacon::hash("x", "qx-lor"), Beacon::hash("x", "qx-lor"));
    QVERIFY(Beacon::hash("x", "qx-lor") != Beacon::hash("x", "qx-los"));
    // A non-ASCII id and an empty second argument still give 24 lower-case hex digits, that is 12
    // bytes.
    QVERIFY(QRegularExpression("^[0-9a-f]{24}$").match(Beacon::hash(QString::fromUtf8("é"), "")).hasMatch());
}

void TestBeacon::sign()
{
    // The key is the bytes 0 to 31. Its first byte is zero, so code that took it for a
    // zero-terminated string would see an empty key and miss the reference.
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[i] = char(i);
    const QString reference = "b4cebde30982443ec36c18fa99ad10a70e705bba779f57c37e84decb64ae50fb";
    QCOMPARE(Beacon::sign("{\"a\":1}", key), reference);
    QCOMPARE(Beacon::sign("{\"a\":1}", key), reference);
    // A change of one byte in the text, or another key, has to change the signature.
    QVERIFY(Beacon::sign("{\"a\":2}", key) != reference);
    QVERIFY(Beacon::sign("{\"a\":1}", QByteArray(32, 'k')) != reference);
}

void TestBeacon::request()
{
    const QByteArray key(32, 'k');
    const QByteArray body = *Beacon::body(fixedPayload());
    const Beacon::Request r = Beacon::request(body, key);
    QCOMPARE(r.request.url(), Beacon::endpoint());
    QCOMPARE(r.request.url().scheme(), "https");
    QCOMPARE(r.request.url().path(), "/v1/ping");
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.body, body);
    // The signature covers exactly the bytes that are sent. Encoding the body again after signing
    // could make the two disagree.
    QCOMPARE(r.request.rawHeader("X-VK-Sig"), Beacon::sign(body, key).toLatin1());
    QCOMPARE(r.request.header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("application/json"));
    // In milliseconds, so 20 seconds.
    QCOMPARE(r.request.transferTimeout(), 20000);
    // The request must reach the server: an answer from a cache would mean that no beacon was
    // sent.
    QCOMPARE(
        r.request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
}

// The interval is a week, 7 × 86400 = 604800 seconds, and the boundary itself counts as due.
void TestBeacon::due_data()
{
    QTest::addColumn<std::optional<QDateTime>>("lastSent");
    QTest::addColumn<bool>("expected");
    using O = std::optional<QDateTime>;
    QTest::newRow("never sent") << O() << true;
    QTest::newRow("6 d 23 h") << O(start.addSecs(-(6 * 86400 + 23 * 3600))) << false;
    QTest::newRow("one second short") << O(start.addSecs(-604799)) << false;
    QTest::newRow("exactly a week") << O(start.addSecs(-604800)) << true;
    // The last sending lies 60 seconds in the future. Without this case, a clock set back by a
    // year would keep the beacon silent for that year and a week more.
    QTest::newRow("clock set back") << O(start.addSecs(60)) << true;
    QTest::newRow("just now") << O(start) << false;
}

void TestBeacon::due()
{
    QFETCH(std::optional<QDateTime>, lastSent);
    QFETCH(bool, expected);
    QCOMPARE(Beacon::due(lastSent, start), expected);
}

// A key is 32 bytes written as 64 hex digits. QByteArray::fromHex skips characters that are not
// hex digits, so the length and the digits need a check of their own.
void TestBeacon::parseKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray hex = QByteArray(32, '\xab').toHex();
    QTest::newRow("64 digits") << hex << true;
    // A key file commonly ends in a line break, so that must not spoil the key.
    QTest::newRow("upper case, line break") << hex.toUpper() + "\n" << true;
    QTest::newRow("63 digits") << hex.left(63) << false;
    QTest::newRow("65 digits") << hex + "a" << false;
    // Replaces one digit and keeps the length at 64, so that the digit check alone has to reject
    // it.
    QTest::newRow("not hex") << QByteArray(hex).replace(10, 1, "g") << false;
    // The right length for a decoded key, but the text form is required.
    QTest::newRow("raw bytes") << QByteArray(32, 'k') << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestBeacon::parseKey()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto key = Beacon::parseKey(text);
    QCOMPARE(key.has_value(), valid);
    if (key)
        QCOMPARE(*key, QByteArray(32, '\xab'));
}

void TestBeacon::keyFromEnvironment()
{
    // The variable is read at each call: the second value set below takes effect in the same
    // process.
    qputenv("VORNIK_BEACON_KEY", QByteArray(32, '\x01').toHex());
    QCOMPARE(Beacon::sharedSecret(), std::optional(QByteArray(32, '\x01')));
    qputenv("VORNIK_BEACON_KEY", "short");
    QCOMPARE(Beacon::sharedSecret(), std::nullopt); // an invalid key is no key, the file is not consulted
    // The environment belongs to the whole process, so the variable is removed again.
    qunsetenv("VORNIK_BEACON_KEY");
}

// Needs no display: the main function creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestBeacon)
#include "test_beacon.moc"
