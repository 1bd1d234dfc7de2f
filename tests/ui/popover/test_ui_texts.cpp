// Sizes as the pages print them, and the symbol table the pages draw their icons from.
#include "services/sizetext.h"
#include "look/symbols.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTest>

// Qt Test runs the private slots in declaration order, with initTestCase first; a slot ending in
// _data only supplies rows, and its namesake runs once for each. The icon test changes the theme
// of the whole process.
class TestUiTexts : public QObject {
    Q_OBJECT

private slots:
    // The expected strings are English, so the language is pinned before any text is made;
    // separators come from the QLocale passed in.
    void initTestCase() { qputenv("LANGUAGE", "en"); }

    void bytesInDecimalUnitsFromKilobytesToTerabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "en_US" << "0 KB";
        QTest::newRow("under a kilobyte") << qint64(300) << "en_US" << "0.3 KB";
        // Units step by 1000: 12,345 / 1000 = 12.345, shown as 12.3, where 1024 would give 12.1.
        QTest::newRow("kilobytes") << qint64(12'345) << "en_US" << "12.3 KB";
        // 999.999 KB would round to 1000 KB at one decimal, so the next unit is expected.
        QTest::newRow("rounds up a unit") << qint64(999'999) << "en_US" << "1 MB";
        QTest::newRow("gigabytes") << qint64(1'500'000'000) << "en_US" << "1.5 GB";
        QTest::newRow("three digits") << qint64(460'000'000'000) << "en_US" << "460 GB";
        QTest::newRow("terabytes") << qint64(2'000'000'000'000) << "en_US" << "2 TB";
        // TB is the largest unit, so the number grows instead and takes the locale's group
        // separator.
        QTest::newRow("never petabytes") << qint64(3'000'000'000'000'000) << "en_US" << "3,000 TB";
        QTest::newRow("German decimal comma") << qint64(1'500'000'000) << "de_DE" << "1,5 GB";
        QTest::newRow("negative as zero") << qint64(-5) << "en_US" << "0 KB";
    }
    void bytesInDecimalUnitsFromKilobytesToTerabytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(SizeText::bytes(bytes, QLocale(locale)), text);
    }

    void sizeLinesOfVolumesAndDrives()
    {
        const QLocale en("en_US");
        Volume a;
        a.mountPath = "/media/a";
        a.physicalDisk = "sdb";
        a.total = 500'000'000'000;
        a.used = 460'000'000'000;
        // The copy keeps physicalDisk "sdb", so both volumes are expected in one drive.
        Volume b = a;
        b.mountPath = "/media/b";
        b.total = 100'000'000'000;
        b.used = std::nullopt;
        QCOMPARE(SizeText::forVolume(a, en), "460 GB of 500 GB used");
        // Totals add up to 500 + 100 = 600 GB; b's unknown use adds nothing to a's 460.
        QCOMPARE(SizeText::forDrive(Drive::group({a, b}).first(), en), "2 partitions · 460 GB of 600 GB used");

        Volume bare = a;
        // Without a total the kind is shown, even though used is still set.
        bare.total = std::nullopt;
        bare.kind = DriveKind::card;
        QCOMPARE(SizeText::forVolume(bare, en), "Memory card");
        // One unresponsive volume replaces the whole drive's size line.
        b.responsive = false;
        QCOMPARE(SizeText::forDrive(Drive::group({a, b}).first(), en), "Not responding");
    }

    // No button is ever blank: every symbol the pages use resolves in the fallback theme alone.
    void everySymbolResolvesInAdwaita()
    {
        // Cleared first, so that no desktop theme can supply an icon the fallback lacks.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName({});
        Symbols::installFallbackTheme();
        QCOMPARE(QIcon::themeName(), "Adwaita");
        QStringList blank;
        for (const QString &symbol : Symbols::known()) {
            const QString name = Symbols::iconName(symbol);
            // A theme may list an icon that still fails to render, hence the pixmap check.
            if (!QIcon::hasThemeIcon(name) || QIcon::fromTheme(name).pixmap(16, 16).isNull())
                blank << symbol + " → " + name;
        }
        QVERIFY2(blank.isEmpty(), qPrintable(blank.join(", ")));
        QCOMPARE(Symbols::iconName("no.such.symbol"), "image-missing");
    }
};

QTEST_MAIN(TestUiTexts)
#include "test_ui_texts.moc"
