// When the popover closes by itself, with what the desktop really says: a mouse button held over
// another program (a drag starting in a file manager) keeps it open until the release, a drag
// that reaches it late keeps it open, and a focus loss while it was still settling, or an
// activation the window manager never granted, closes it all the same. First the rules on a
// hand-driven clock and a hand-set button, then a real popover on an X server of its own, whose
// buttons xdotool presses as a user would.
#include "autohide.h"
#include "desktopsession.h"
#include "model/appmodel.h"
#include "model/clock.h"
#include "model/demobackend.h"
#include "popoverwindow.h"
#include "testsupport.h"

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>

namespace {

// The X server's pointer, through the same client a user's test script would use.
bool xdotool(const QStringList &arguments)
{
    return TestSupport::run(QStringLiteral("xdotool"), arguments, 10000).exitCode == 0;
}

struct Drag {
    QMimeData data;
    explicit Drag(bool files)
    {
        if (files)
            data.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
        else
            data.setText(QStringLiteral("some words"));
    }
    void enter(QWindow &window)
    {
        QDragEnterEvent event(QPoint(100, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    void leave(QWindow &window)
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&window, &event);
    }
};

} // namespace

class TestPopoverAutoHide : public QObject {
    Q_OBJECT
    qint64 now = 10'000;
    bool held = false;
    bool active = true;

    std::unique_ptr<AutoHide> rules()
    {
        auto hide = std::make_unique<AutoHide>([this] { return now; });
        hide->setButtonHeld([this] { return held; });
        hide->setActive([this] { return active; });
        return hide;
    }

private slots:
    void init()
    {
        now = 10'000;
        held = false;
        active = true;
    }

    void aHeldButtonPutsTheHideOffUntilItsRelease()
    {
        const auto hide = rules();
        QSignalSpy hides(hide.get(), &AutoHide::hideNow);
        hide->shown();
        now += 1000;
        held = true; // the press in the file manager that took the focus
        hide->focusLost();
        QTest::qWait(AutoHide::hideDelayMs + 4 * AutoHide::buttonPollMs);
        QCOMPARE(hides.size(), 0);
        QVERIFY(hide->pending());
        held = false; // released somewhere else: the drag did not come
        QTRY_COMPARE(hides.size(), 1);
    }

    void aDragThatArrivesLateKeepsThePopover()
    {
        const auto hide = rules();
        QSignalSpy hides(hide.get(), &AutoHide::hideNow);
        hide->shown();
        now += 1000;
        held = true;
        hide->focusLost();
        QTest::qWait(700);
        hide->hold(); // the drag enters the popover
        QVERIFY(!hide->pending());
        held = false; // dropped
        hide->focusGained();
        hide->release();
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QCOMPARE(hides.size(), 0);
    }

    // What the focus is once the settling time is over decides, whatever was said during it.
    void theFocusIsLookedAtOnceSettled_data()
    {
        QTest::addColumn<bool>("lostEarly");
        QTest::addColumn<bool>("activeWhenSettled");
        QTest::addColumn<bool>("hides");
        QTest::newRow("lost at +100 ms") << true << false << true;
        QTest::newRow("activation refused, no focus event") << false << false << true;
        QTest::newRow("lost at +100 ms, back before settled") << true << true << false;
        QTest::newRow("focused all along") << false << true << false;
    }
    void theFocusIsLookedAtOnceSettled()
    {
        QFETCH(bool, lostEarly);
        QFETCH(bool, activeWhenSettled);
        QFETCH(bool, hides);
        const auto hide = rules();
        QSignalSpy hidden(hide.get(), &AutoHide::hideNow);
        hide->shown();
        now += 100;
        if (lostEarly)
            hide->focusLost();
        QVERIFY(!hide->pending());
        active = activeWhenSettled;
        if (hides) {
            QTRY_COMPARE_WITH_TIMEOUT(hidden.size(), 1, 2000);
        } else {
            QTest::qWait(AutoHide::settleMs + 2 * AutoHide::hideDelayMs);
            QCOMPARE(hidden.size(), 0);
        }
    }

    void aButtonHeldWhenSettledStillDefersTheHide()
    {
        const auto hide = rules();
        QSignalSpy hides(hide.get(), &AutoHide::hideNow);
        active = false;
        held = true;
        hide->shown();
        QTest::qWait(AutoHide::settleMs + AutoHide::hideDelayMs + 3 * AutoHide::buttonPollMs);
        QCOMPARE(hides.size(), 0);
        held = false;
        QTRY_COMPARE(hides.size(), 1);
    }

    // Qt sees only presses on its own windows; the X server sees all of them.
    void theButtonStateIsTheXServers()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(!PopoverWindow::pointerButtonHeld());
        QVERIFY(xdotool({"mousemove", "900", "700", "mousedown", "1"}));
        QVERIFY(PopoverWindow::pointerButtonHeld());
        QCOMPARE(QGuiApplication::mouseButtons(), Qt::NoButton);
        QVERIFY(xdotool({"mouseup", "1"}));
        QVERIFY(!PopoverWindow::pointerButtonHeld());
    }

    // A real popover: the focus goes elsewhere with a button held over another program, and a
    // drag reaches the popover 700 ms later.
    void aDragFromAnotherProgramFindsThePopoverStillThere_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("files") << true;
        QTest::newRow("text") << false;
    }
    void aDragFromAnotherProgramFindsThePopoverStillThere()
    {
        QFETCH(bool, files);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        DemoBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        PopoverWindow popover(model, PopoverWindow::Mode::popover);
        QWindow elsewhere;
        elsewhere.setGeometry(700, 500, 300, 250);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));

        popover.present(QRect(600, 0, 24, 24), {});
        QTRY_VERIFY(popover.isActive());
        QTest::qWait(AutoHide::settleMs);
        QVERIFY(xdotool({"mousemove", "850", "600", "mousedown", "1"}));
        elsewhere.requestActivate();
        QTRY_VERIFY(!popover.isActive());
        QTest::qWait(700);
        QVERIFY(popover.isVisible());

        Drag drag(files);
        drag.enter(popover);
        QVERIFY(xdotool({"mouseup", "1"}));
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QVERIFY(popover.isVisible());
        drag.leave(popover);
        if (files) {
            // The drop area takes the focus back for the answer it shows.
            QTRY_VERIFY(popover.isActive());
            QTest::qWait(2 * AutoHide::hideDelayMs);
            QVERIFY(popover.isVisible());
        } else {
            // Nothing came of it and the focus is still elsewhere.
            QTRY_VERIFY_WITH_TIMEOUT(!popover.isVisible(), 3000);
        }
    }

    void aFocusLossWhileSettlingClosesTheRealPopover()
    {
        DemoBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        PopoverWindow popover(model, PopoverWindow::Mode::popover);
        QWindow elsewhere;
        elsewhere.setGeometry(700, 500, 300, 250);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));

        // The X server takes the two requests in order: the focus ends up elsewhere, whether or
        // not the popover had it in between.
        popover.present(QRect(600, 0, 24, 24), {});
        QTest::qWait(100);
        elsewhere.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!popover.isVisible(), 2000);
    }

    // A normal window (Wayland, or at the user's wish) never closes by itself.
    void aWindowStaysWithoutTheFocus()
    {
        DemoBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        PopoverWindow window(model, PopoverWindow::Mode::window);
        QWindow elsewhere;
        elsewhere.setGeometry(700, 500, 300, 250);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        window.present({}, QPoint(10, 10));
        QTRY_VERIFY(window.isActive());
        elsewhere.requestActivate();
        QTRY_VERIFY(!window.isActive());
        QTest::qWait(AutoHide::settleMs + 2 * AutoHide::hideDelayMs);
        QVERIFY(window.isVisible());
    }
};

int main(int argc, char *argv[])
{
    DesktopSession session;
    if (const QString why = session.start(); !why.isEmpty()) {
        std::printf("SKIP   : TestPopoverAutoHide %s\n", qPrintable(why));
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PopoverView::prepareApplication();
    TestPopoverAutoHide test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_popover_autohide.moc"
