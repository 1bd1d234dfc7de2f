// The status icon: a dot in the lower right corner exactly while drives are listed, the symbol in
// the panel's foreground colour, the accessible text that follows the count, and the menu with
// "Open" first for hosts that open the menu on a left click.
#include "services/l10n.h"
#include "look/symbols.h"
#include "trayicon.h"

#include <QApplication>
#include <QTest>

namespace {

// Opaque pixels in the lower right quarter's corner square, where only the dot is drawn.
int dotPixels(const QImage &image)
{
    const int s = image.width();
    int count = 0;
    for (int y = s - s / 5; y < s; ++y)
        for (int x = s - s / 5; x < s; ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("LANGUAGE", "en");
        Symbols::installFallbackTheme();
    }

    void theDotShowsExactlyWhileDrivesAreListed()
    {
        for (int size : {16, 22, 32, 64}) {
            QVERIFY2(dotPixels(TrayIcon::draw(0, true, size)) == 0, qPrintable(QString::number(size)));
            QVERIFY2(dotPixels(TrayIcon::draw(2, true, size)) > 0, qPrintable(QString::number(size)));
        }
    }

    void theSymbolTakesThePanelsForegroundColour()
    {
        auto inkOf = [](const QImage &image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255)
                        return QColor(image.pixel(x, y));
            return QColor();
        };
        QVERIFY(inkOf(TrayIcon::draw(1, true, 32)).lightness() > 200);
        QVERIFY(inkOf(TrayIcon::draw(1, false, 32)).lightness() < 60);
    }

    void accessibleTextAndMenuFollowTheCount()
    {
        TrayIcon tray;
        QCOMPARE(tray.accessibleText(), L10n::tr("drives.empty"));
        tray.setDriveCount(2);
        QCOMPARE(tray.accessibleText(), "2 drives");
        tray.setDriveCount(1);
        QCOMPARE(tray.accessibleText(), "1 drive");

        const auto actions = tray.menu().actions();
        QStringList titles;
        for (QAction *a : actions)
            titles << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(titles, (QStringList{L10n::tr("menu.open"), L10n::tr("menu.settings"), L10n::tr("menu.checkUpdates"),
                                      "|", L10n::tr("menu.quit")}));
        QCOMPARE(actions[1]->shortcut(), QKeySequence("Ctrl+,"));
        QCOMPARE(actions[4]->shortcut(), QKeySequence("Ctrl+Q"));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
