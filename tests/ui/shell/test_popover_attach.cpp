// The popover stays attached at the tray icon while its page grows and shrinks: for a top,
// bottom, left and right panel, the edge that faces the icon stays put and the popover stays in
// the screen's free area. First the placement alone over tables of screens, icons and heights,
// then a real popover on an X server of its own whose page changes height while it is shown.
#include "desktopsession.h"
#include "model/appmodel.h"
#include "model/clock.h"
#include "model/demobackend.h"
#include "popoverplacement.h"
#include "popoverwindow.h"

#include <QApplication>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <cstdio>

using namespace PopoverPlacement;

namespace {

// The edge of `popover` that faces the panel, as a coordinate: the top's y for a top panel, the
// bottom's y past the last row for a bottom panel, and so on.
int facingEdge(Edge edge, const QRect &popover)
{
    switch (edge) {
    case Edge::top: return popover.top();
    case Edge::bottom: return popover.bottom() + 1;
    case Edge::left: return popover.left();
    case Edge::right: return popover.right() + 1;
    }
    return 0;
}

const QList<int> heights{140, 320, 520, 260};

} // namespace

class TestPopoverAttach : public QObject {
    Q_OBJECT

private slots:
    void theEdgeAtTheIconStaysWhileTheHeightChanges_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<int>("at"); // where that edge stays

        const QRect small(0, 0, 1280, 800);
        // The XEmbed panel of the report: 28 px at the bottom of an 800-px screen, its strut
        // known to the window manager.
        QTest::newRow("bottom panel") << small << QRect(0, 0, 1280, 772) << QRect(1240, 774, 24, 24) << Edge::bottom
                                      << 774 - gap;
        // The same panel without a window manager to tell of its strut: the icon decides.
        QTest::newRow("bottom panel, no strut") << small << small << QRect(1240, 774, 24, 24) << Edge::bottom
                                                << 774 - gap;
        // trayer's panel as wide as its one icon, in the bottom right corner and without a
        // window manager: the side of the screen is nearer, yet the panel is at the bottom.
        QTest::newRow("bottom right corner, no strut") << small << small << QRect(1257, 773, 22, 26) << Edge::bottom
                                                       << 773 - gap;
        QTest::newRow("top panel") << small << QRect(0, 28, 1280, 772) << QRect(600, 2, 24, 24) << Edge::top << 26 + gap;
        QTest::newRow("top panel, no strut") << small << small << QRect(600, 2, 24, 24) << Edge::top << 26 + gap;
        QTest::newRow("left panel") << small << QRect(48, 0, 1232, 800) << QRect(12, 700, 24, 24) << Edge::left << 48;
        QTest::newRow("right panel") << small << QRect(0, 0, 1232, 800) << QRect(1244, 30, 24, 24) << Edge::right
                                     << 1232;
        // A second screen to the right, its panel at the bottom.
        QTest::newRow("bottom panel, second screen")
            << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1040) << QRect(3100, 1050, 24, 24) << Edge::bottom
            << 1040;
    }
    void theEdgeAtTheIconStaysWhileTheHeightChanges()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QRect, icon);
        QFETCH(Edge, edge);
        QFETCH(int, at);
        const Screen s{screen, available};
        QCOMPARE(panelEdge(s, icon.center()), edge);
        for (int h : heights) {
            const QSize size(360, h);
            const QRect placed(place(Request{icon, {}, size, {s}, 0}), size);
            QCOMPARE(facingEdge(edge, placed), at);
            QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("%1 px high: outside").arg(h)));
        }
    }

    // A popover taller than the room keeps its top inside, whichever panel it is against.
    void aPopoverTallerThanTheRoomStaysInside_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::newRow("bottom") << QRect(600, 774, 24, 24);
        QTest::newRow("top") << QRect(600, 2, 24, 24);
        QTest::newRow("left") << QRect(2, 400, 24, 24);
    }
    void aPopoverTallerThanTheRoomStaysInside()
    {
        QFETCH(QRect, icon);
        const QRect small(0, 0, 1280, 800);
        const QPoint corner = place(Request{icon, {}, QSize(360, 900), {Screen{small, small}}, 0});
        QVERIFY(corner.y() >= 0);
        QVERIFY(corner.x() >= 0 && corner.x() + 360 <= 1280);
    }

    void aShownPopoverFollowsItsPageAtTheIcon_data()
    {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<int>("at");
        // Xvfb has no window manager: the free area is the whole 1280x800 screen and the icon's
        // nearest edge is the panel's.
        QTest::newRow("bottom") << QRect(1240, 776, 24, 24) << Edge::bottom << 776 - gap;
        QTest::newRow("top") << QRect(600, 0, 24, 24) << Edge::top << 24 + gap;
        QTest::newRow("left") << QRect(0, 700, 24, 24) << Edge::left << 24 + gap;
        QTest::newRow("right") << QRect(1256, 400, 24, 24) << Edge::right << 1256 - gap;
        QTest::newRow("bottom right corner") << QRect(1257, 773, 22, 26) << Edge::bottom << 773 - gap;
    }
    void aShownPopoverFollowsItsPageAtTheIcon()
    {
        QFETCH(QRect, icon);
        QFETCH(Edge, edge);
        QFETCH(int, at);
        DemoBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        PopoverWindow popover(model, PopoverWindow::Mode::popover);
        QQuickItem *page = popover.frame();
        QVERIFY2(page, qPrintable(popover.loadErrors()));
        page->setHeight(heights.first());
        popover.present(icon, {});
        QVERIFY(QTest::qWaitForWindowExposed(&popover));
        const QRect free = popover.screen()->availableGeometry();
        for (int h : heights) {
            // What a banner, a refused eject's holders or opened partitions do to the page.
            page->setHeight(h);
            QTRY_COMPARE(popover.geometry().height(), h);
            QTRY_COMPARE_WITH_TIMEOUT(facingEdge(edge, popover.geometry()), at, 2000);
            QVERIFY2(free.contains(popover.geometry()),
                     qPrintable(QStringLiteral("%1 px high: outside the free area").arg(h)));
        }
        // Hidden, it is placed afresh at the next icon rather than where it was.
        popover.dismiss();
        popover.present(icon, {});
        QTRY_COMPARE(facingEdge(edge, popover.geometry()), at);
    }
};

int main(int argc, char *argv[])
{
    DesktopSession session;
    if (const QString why = session.start(); !why.isEmpty()) {
        std::printf("SKIP   : TestPopoverAttach %s\n", qPrintable(why));
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PopoverView::prepareApplication();
    TestPopoverAttach test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_popover_attach.moc"
