// Where the popover opens: against the icon or the pointer, on the panel's side of the screen
// under it, clamped into the free area.
#include "popoverplacement.h"

#include <QTest>

using namespace PopoverPlacement;
Q_DECLARE_METATYPE(PopoverPlacement::Screen)

namespace {

const QRect fullHd(0, 0, 1920, 1080);
const Screen topPanel{fullHd, QRect(0, 32, 1920, 1048)};
const Screen bottomPanel{fullHd, QRect(0, 0, 1920, 1040)};
const Screen leftPanel{fullHd, QRect(64, 0, 1856, 1080)};
const Screen rightPanel{fullHd, QRect(0, 0, 1856, 1080)};
const Screen noPanel{fullHd, fullHd};
const Screen secondTop{QRect(1920, 0, 1280, 1024), QRect(1920, 28, 1280, 996)};
const QSize popover(360, 400);

} // namespace

class TestPopoverPlacement : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QList<Screen>>("screens");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("expected");

        // Centred under an icon in the middle of a top panel, right against the panel. (An
        // icon inside a panel leaves the popover at the panel's edge, not a gap further.)
        QTest::newRow("top panel") << QRect(900, 4, 24, 24) << QPoint() << QList<Screen>{topPanel} << 0
                                   << QPoint(911 - 180, 32);
        // At the right end of the top panel: pushed left to keep the margin.
        QTest::newRow("top panel, right corner") << QRect(1890, 4, 24, 24) << QPoint() << QList<Screen>{topPanel} << 0
                                                 << QPoint(1920 - margin - 360, 32);
        QTest::newRow("bottom panel") << QRect(1800, 1048, 24, 24) << QPoint() << QList<Screen>{bottomPanel} << 0
                                      << QPoint(1920 - margin - 360, 1040 - 400);
        QTest::newRow("left panel") << QRect(20, 500, 24, 24) << QPoint() << QList<Screen>{leftPanel} << 0
                                    << QPoint(64, 511 - 200);
        QTest::newRow("right panel") << QRect(1876, 1060, 24, 24) << QPoint() << QList<Screen>{rightPanel} << 0
                                     << QPoint(1856 - 360, 1080 - margin - 400);
        // No icon rectangle: the pointer stands in for it.
        QTest::newRow("pointer, top panel") << QRect() << QPoint(1000, 10) << QList<Screen>{topPanel} << 0
                                            << QPoint(1000 - 180, 32);
        // No panel reported (a floating dock): the nearest edge decides.
        QTest::newRow("no panel, pointer at the bottom") << QRect() << QPoint(300, 1075) << QList<Screen>{noPanel} << 0
                                                         << QPoint(300 - 180, 1075 - gap - 400);
        // The second screen's own panel and free area count.
        QTest::newRow("second screen") << QRect(3150, 2, 24, 24) << QPoint() << QList<Screen>{topPanel, secondTop} << 0
                                       << QPoint(3200 - margin - 360, 26 + gap);
        // An anchor off every screen falls back to the primary one.
        QTest::newRow("off screen") << QRect(-500, -500, 24, 24) << QPoint() << QList<Screen>{bottomPanel, secondTop} << 1
                                    << QPoint(1920 + margin, 28);
    }
    void placement()
    {
        QFETCH(QRect, icon);
        QFETCH(QPoint, pointer);
        QFETCH(QList<Screen>, screens);
        QFETCH(int, primary);
        QFETCH(QPoint, expected);
        QCOMPARE(place(Request{icon, pointer, popover, screens, primary}), expected);
    }

    void aPopoverTallerThanTheScreenKeepsItsTopInside()
    {
        const QPoint at = place(Request{QRect(900, 1048, 24, 24), {}, QSize(360, 2000), {bottomPanel}, 0});
        QCOMPARE(at.y(), margin);
    }
};

QTEST_APPLESS_MAIN(TestPopoverPlacement)
#include "test_popover_placement.moc"
