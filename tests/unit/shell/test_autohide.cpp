// When the popover closes by itself, on a hand-driven clock: focus loss, the settling time after
// showing, holds for drags and dialogs, and the icon click that follows an automatic hide.
#include "autohide.h"

#include <QSignalSpy>
#include <QTest>

class TestAutoHide : public QObject {
    Q_OBJECT
    qint64 now = 10'000;

private slots:
    void init() { now = 10'000; }

    void focusLossHidesAfterTheDelayUnlessFocusReturns()
    {
        AutoHide hide([this] { return now; });
        QSignalSpy hides(&hide, &AutoHide::hideNow);
        hide.shown();
        now += 1000;
        hide.focusLost();
        QVERIFY(hide.pending());
        hide.focusGained();
        QVERIFY(!hide.pending());
        hide.focusLost();
        QTRY_COMPARE(hides.size(), 1);
    }

    void aFocusLossRightAfterShowingIsIgnored()
    {
        AutoHide hide([this] { return now; });
        hide.shown();
        now += AutoHide::settleMs - 1;
        hide.focusLost();
        QVERIFY(!hide.pending());
        now += 1;
        hide.focusLost();
        QVERIFY(hide.pending());
    }

    void aDragOverThePopoverKeepsItOpenAndTheFocusLossCountsAfterwards()
    {
        AutoHide hide([this] { return now; });
        QSignalSpy hides(&hide, &AutoHide::hideNow);
        hide.shown();
        now += 1000;
        hide.focusLost();       // the press in the file manager that starts the drag
        hide.hold();            // the drag reaches the popover
        QVERIFY(!hide.pending());
        hide.hold();            // and a dialog opens meanwhile
        hide.release();
        QVERIFY(!hide.pending());
        hide.release();         // the drag left without a drop: the focus is still elsewhere
        QVERIFY(hide.pending());
        QTRY_COMPARE(hides.size(), 1);

        // A focus loss during a hold, with the focus back before it ends, hides nothing.
        hide.shown();
        now += 1000;
        hide.hold();
        hide.focusLost();
        hide.focusGained();
        hide.release();
        QVERIFY(!hide.pending());
        hide.release(); // unbalanced: ignored
        QVERIFY(!hide.pending());
    }

    void theIconClickAfterAnAutomaticHideMeansClose()
    {
        AutoHide hide([this] { return now; });
        QCOMPARE(hide.iconClicked(false), AutoHide::IconClick::open);
        QCOMPARE(hide.iconClicked(true), AutoHide::IconClick::close);
        hide.hidden(true);
        now += AutoHide::iconClickMs - 1;
        QCOMPARE(hide.iconClicked(false), AutoHide::IconClick::stayClosed);
        now += 1;
        QCOMPARE(hide.iconClicked(false), AutoHide::IconClick::open);
        hide.hidden(false); // closed on the user's word: the next click opens
        QCOMPARE(hide.iconClicked(false), AutoHide::IconClick::open);
    }
};

QTEST_MAIN(TestAutoHide)
#include "test_autohide.moc"
