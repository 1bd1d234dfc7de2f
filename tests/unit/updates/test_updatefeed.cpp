// The appcast reader on published feeds and on small hand-made ones, version ordering, the
// choice of the newest newer build, and the host and scheme rules.
#include "testsupport.h"
#include "updates/updatefeed.h"

#include <QFile>
#include <QTest>

using UpdateFeed::Item;
using Items = QVector<Item>;

namespace {

// A missing fixture ends the whole run. Returning empty bytes instead would look like a feed
// without items, which several rows expect, and those would pass for the wrong reason.
QByteArray readFixture(const QString &name)
{
    QFile file(TestSupport::fixture(QStringLiteral("appcasts/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Wraps items in a minimal feed. The sparkle prefix has to be declared here, as an undeclared
// prefix is an error in namespace-aware XML.
QByteArray feed(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>t</title>"
        + items + "</channel></rss>";
}

} // namespace

// Follows a feed through its stages: parse() turns XML into items in document order, newer() picks
// one with the ordering of compare(), and refusal() decides which addresses may be fetched. Most
// tests are a table and a short body that compares one call with the expected column.
class TestUpdateFeed : public QObject {
    Q_OBJECT
private slots:
    void compare_data();
    void compare();
    void newer_data();
    void newer();
    void parseSmall_data();
    void parseSmall();
    void parsePublished_data();
    void parsePublished();
    void malformedTailKeepsEarlierItems();
    void refusal_data();
    void refusal();
};

void TestUpdateFeed::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    // Components are compared as numbers: 10 is above 9, though as plain text "1.10" sorts below
    // "1.9".
    QTest::newRow("1.10 > 1.9") << "1.10"
                                << "1.9" << 1;
    // Missing components count as zero, so a shorter version equals the same one padded with
    // zeros.
    QTest::newRow("2 = 2.0.0") << "2"
                               << "2.0.0" << 0;
    QTest::newRow("0.9 < 1") << "0.9"
                             << "1" << -1;
    QTest::newRow("empty = 0") << ""
                               << "0" << 0;
    QTest::newRow("empty = empty") << ""
                                   << "" << 0;
    QTest::newRow("007 = 7") << "007"
                             << "7" << 0;
    QTest::newRow("1.2 = 1.2.0") << "1.2"
                                 << "1.2.0" << 0;
    // An empty component is skipped and not read as zero; as 1.0.2 it would sort below 1.2.
    QTest::newRow("1..2 = 1.2") << "1..2"
                                << "1.2" << 0;
    // With letters in a component the longer one is higher: "10b" has three characters against two
    // in "9z". At equal length, as in the next row, the text decides.
    QTest::newRow("1.10b > 1.9z") << "1.10b"
                                  << "1.9z" << 1;
    QTest::newRow("1.2a < 1.2b") << "1.2a"
                                 << "1.2b" << -1;
    // These 30 digits do not fit a 64-bit integer and differ in the last one, so a conversion to a
    // number would overflow or lose the difference.
    QTest::newRow("beyond 64 bits") << "123456789012345678901234567890"
                                    << "123456789012345678901234567889" << 1;
    QTest::newRow("longer digits newer") << "100"
                                         << "99" << 1;
    QTest::newRow("date builds") << "20260820.1"
                                 << "20260220.1" << 1;
    // The third components decide: "0beta4" is longer than "10", so the beta counts as newer than
    // 1.0.10.
    QTest::newRow("letters by length") << "1.0.0beta4"
                                       << "1.0.10" << 1;
    QTest::newRow("0 = 0.0.0") << "0"
                               << "0.0.0" << 0;
}

void TestUpdateFeed::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(UpdateFeed::compare(a, b), expected);
    // Swapping the arguments has to flip the sign; an order that fails this could make the chosen
    // item depend on its place in the feed.
    QCOMPARE(UpdateFeed::compare(b, a), -expected);
}

void TestUpdateFeed::newer_data()
{
    QTest::addColumn<Items>("items");
    QTest::addColumn<QString>("current");
    QTest::addColumn<std::optional<Item>>("expected");
    // Two items share build 140, so the short version shows which was taken. From 125 the first of
    // them wins; from 140 nothing is strictly newer.
    const Items builds { { "130", "1.3" }, { "140", "1.4 first" }, { "140", "1.4 second" }, { "120", "1.2" } };
    QTest::newRow("first of equal newest") << builds << "125" << std::optional<Item>(Item { "140", "1.4 first" });
    QTest::newRow("nothing newer") << builds << "140" << std::optional<Item>();
    QTest::newRow("empty list") << Items {} << "1" << std::optional<Item>();
    // Build 3 wins although its short version 1.0 is below 9.0.
    QTest::newRow("short version not compared")
        << Items { { "2", "9.0" }, { "3", "1.0" } } << "1" << std::optional<Item>(Item { "3", "1.0" });
}

void TestUpdateFeed::newer()
{
    QFETCH(Items, items);
    QFETCH(QString, current);
    QFETCH(std::optional<Item>, expected);
    QCOMPARE(UpdateFeed::newer(items, current), expected);
}

void TestUpdateFeed::parseSmall_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Items>("expected");
    // Neither the 9 nor the 10 inside the deltas counts, which leaves the item without a build,
    // and such an item is dropped.
    QTest::newRow("deltas only") << feed("<item><sparkle:deltas><enclosure url=\"d\" sparkle:version=\"9\"/>"
                                         "<sparkle:version>10</sparkle:version></sparkle:deltas></item>")
                                 << Items {};
    // The version element outranks the enclosure's attribute in either order; this row and the
    // next one hold both orders.
    QTest::newRow("element after attribute")
        << feed("<item><enclosure sparkle:version=\"120\"/><sparkle:version>121</sparkle:version></item>")
        << Items { { "121", "121" } };
    // The build comes from the element, yet the short version is still taken from the enclosure.
    QTest::newRow("element before attribute")
        << feed("<item><sparkle:version>121</sparkle:version><enclosure sparkle:version=\"120\" "
                "sparkle:shortVersionString=\"1.2\"/></item>")
        << Items { { "121", "1.2" } };
    QTest::newRow("first enclosure wins")
        << feed("<item><enclosure sparkle:version=\"7\"/><enclosure sparkle:version=\"6\"/></item>")
        << Items { { "7", "7" } };
    QTest::newRow("short falls back to build")
        << feed("<item><enclosure sparkle:version=\"42\"/></item>") << Items { { "42", "42" } };
    // CDATA counts as ordinary text, and the line breaks and spaces around a value are removed.
    QTest::newRow("trimmed text and CDATA")
        << feed("<item><sparkle:version>\n  <![CDATA[77]]>\n</sparkle:version>"
                "<sparkle:shortVersionString> 7.7 </sparkle:shortVersionString></item>")
        << Items { { "77", "7.7" } };
    QTest::newRow("short without build dropped")
        << feed("<item><sparkle:shortVersionString>1.0</sparkle:shortVersionString></item>") << Items {};
    QTest::newRow("version outside item ignored")
        << feed("<sparkle:version>99</sparkle:version><item><sparkle:version>5</sparkle:version></item>")
        << Items { { "5", "5" } };
    // The inner item starts afresh, so the outer build 5 is lost, and the outer closing tag does
    // not add a second entry.
    QTest::newRow("nested item closes once")
        << feed("<item><sparkle:version>5</sparkle:version><item><sparkle:shortVersionString>6.0"
                "</sparkle:shortVersionString><sparkle:version>6</sparkle:version></item></item>")
        << Items { { "6", "6.0" } };
    // The prefix is bound to the same namespace as sparkle:, so the names are matched by the
    // written prefix and not by the namespace.
    QTest::newRow("other prefix not recognised") << feed(
        "<item><sv:version xmlns:sv=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">3"
        "</sv:version></item>") << Items {};
    QTest::newRow("empty input") << QByteArray() << Items {};
    QTest::newRow("not xml") << QByteArray("{\"version\": 3}") << Items {};
}

void TestUpdateFeed::parseSmall()
{
    QFETCH(QByteArray, document);
    QFETCH(Items, expected);
    QCOMPARE(UpdateFeed::parse(document), expected);
}

void TestUpdateFeed::parsePublished_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<Item>("first");
    QTest::addColumn<std::optional<Item>>("newest");
    using O = std::optional<Item>;
    // Deltas under the sparkle: prefix carry versions that must not count.
    QTest::newRow("QuickRecorder") << "QuickRecorder.xml" << 50 << Item { "169", "1.6.9" }
                                   << O(Item { "169", "1.6.9" });
    // Elements in some items, enclosure attributes in others.
    QTest::newRow("Easydict") << "Easydict.xml" << 40 << Item { "53", "2.16.2" } << O(Item { "53", "2.16.2" });
    // No short version anywhere: the build stands in.
    QTest::newRow("OpenEmu") << "OpenEmu-Update.xml" << 2 << Item { "2.4.1", "2.4.1" } << O(Item { "2.4.1", "2.4.1" });
    // Two enclosures in one item: the first one's version counts.
    QTest::newRow("scummvm") << "scummvm-web.xml" << 1 << Item { "2.6.0", "2.6.0" } << O(Item { "2.6.0", "2.6.0" });
    // Oldest first: the newest is the last item.
    QTest::newRow("MonitorControl") << "MonitorControl.xml" << 8 << Item { "6293", "4.0.0-beta1" }
                                    << O(Item { "7048", "4.2.0" });
    // A long feed with the newest item first, so the choice has to hold against 282 others.
    QTest::newRow("alt-tab") << "alt-tab-macos.xml" << 283 << Item { "11.4.3", "11.4.3" }
                             << O(Item { "11.4.3", "11.4.3" });
    // Letters compare by length: 2.0.0beta4 sorts above 2.0.10.
    QTest::newRow("Aerial") << "Aerial.xml" << 35 << Item { "2.0.10", "2.0.10" }
                            << O(Item { "2.0.0beta4", "2.0.0beta4" });
    // Equal builds: the earlier item stays.
    QTest::newRow("MonitorControl old") << "extra/MonitorControl-dfc20f6.xml" << 2 << Item { "6293", "4.0.0-beta1" }
                                        << O(Item { "6293", "4.0.0-beta1" });
    // Another prefix (ns0:) for the sparkle namespace is not recognised.
    QTest::newRow("CodexBar") << "CodexBar.xml" << 0 << Item {} << O();
    // Items that give a short version but no build are dropped, so the whole feed comes out empty.
    QTest::newRow("short version only") << "extra/Easydict-77ec7901.xml" << 0 << Item {} << O();
    // Broken inside the first item: nothing was complete before the error.
    QTest::newRow("Aerial broken attribute") << "malformed/Aerial-58764d9.xml" << 0 << Item {} << O();
    QTest::newRow("Xcodes broken") << "malformed/XcodesApp-0b404de.xml" << 0 << Item {} << O();
    QTest::newRow("hammerspoon broken") << "malformed/hammerspoon-1a2938ab.xml" << 0 << Item {} << O();
    // XML allows its declaration only at the very start of a document, so the reader stops before
    // it reaches an item.
    QTest::newRow("declaration not first") << "malformed/mac-mouse-fix-2227d406.xml" << 0 << Item {} << O();
}

void TestUpdateFeed::parsePublished()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    QFETCH(Item, first);
    QFETCH(std::optional<Item>, newest);
    const Items items = UpdateFeed::parse(readFixture(file));
    QCOMPARE(items.size(), count);
    // Rows with a count of 0 carry an empty Item as a filler, and first() must not be called on an
    // empty list.
    if (count > 0)
        QCOMPARE(items.first(), first);
    // Build 0 is below the builds in these feeds, so this asks for the highest build of the whole
    // feed.
    QCOMPARE(UpdateFeed::newer(items, u"0"), newest);
}

void TestUpdateFeed::malformedTailKeepsEarlierItems()
{
    const QByteArray whole = readFixture(QStringLiteral("OpenEmu-Update.xml"));
    // The search starts at the first closing tag, so it finds the second item and the first one
    // stays whole.
    const qsizetype second = whole.indexOf("<item>", whole.indexOf("</item>"));
    QVERIFY(second > 0);
    // Cut inside the second item's enclosure, then add a broken tag for good measure.
    const QByteArray cut = whole.left(second + 120) + "<enclosure sparkle:version=\"9.9\"x=>";
    // The parse error does not throw away what was complete before it: the first item is kept, and
    // neither the cut item nor the 9.9 appears.
    QCOMPARE(UpdateFeed::parse(cut), (Items { { "2.4.1", "2.4.1" } }));
}

void TestUpdateFeed::refusal_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("allowed");
    // The hosts come from UpdateFeed itself, so the rows follow its list. A failed check here
    // returns early, before any row is added.
    const QString web = UpdateFeed::appcastURL().host();
    const QSet<QString> hosts = UpdateFeed::allowedHosts();
    QVERIFY(hosts.contains(web));
    QCOMPARE(hosts.size(), 2);
    for (const QString &host : hosts) {
        QTest::addRow("https %s", qPrintable(host)) << QUrl("https://" + host + "/vornik/appcast.xml") << true;
        QTest::addRow("http %s", qPrintable(host)) << QUrl("http://" + host + "/vornik/appcast.xml") << false;
        // The host has to match exactly. This name would pass a test on the ending, and the one in
        // the next row a test on the beginning.
        QTest::addRow("subdomain of %s", qPrintable(host)) << QUrl("https://evil." + host + "/a.xml") << false;
        QTest::addRow("suffix of %s", qPrintable(host)) << QUrl("https://" + host + ".evil.net/a.xml") << false;
    }
    QTest::newRow("appcast") << UpdateFeed::appcastURL() << true;
    QTest::newRow("loopback http any port") << QUrl("http://127.0.0.1:54321/appcast.xml") << true;
    QTest::newRow("loopback https") << QUrl("https://127.0.0.1/appcast.xml") << true;
    QTest::newRow("localhost by name") << QUrl("http://localhost/appcast.xml") << false;
    QTest::newRow("other loopback") << QUrl("http://127.0.0.2/appcast.xml") << false;
    QTest::newRow("ipv6 loopback") << QUrl("http://[::1]/appcast.xml") << false;
    QTest::newRow("other host") << QUrl("https://example.com/vornik/appcast.xml") << false;
    // A URL without a host is refused, as are a relative and an empty one.
    QTest::newRow("no host") << QUrl("file:///etc/passwd") << false;
    QTest::newRow("relative") << QUrl("appcast.xml") << false;
    QTest::newRow("empty") << QUrl() << false;
}

void TestUpdateFeed::refusal()
{
    QFETCH(QUrl, url);
    QFETCH(bool, allowed);
    const auto refused = UpdateFeed::refusal(url);
    // refusal() gives nothing for an allowed address and an error otherwise, hence the negation.
    QCOMPARE(!refused.has_value(), allowed);
    if (refused)
        QCOMPARE(*refused, UpdateFeed::FeedError::notAllowed);
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "test_updatefeed.moc"
