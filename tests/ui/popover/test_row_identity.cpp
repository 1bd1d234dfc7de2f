// Rows on the pages keep their identity while the model changes under them: a drive, partition,
// holder or system-hold row is the same item after an update of its own record or of its
// neighbours, so the keyboard focus stays on its button and a click whose press and release
// straddle an update still lands.
#include "popoverharness.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Decimal gigabytes in 64 bits: 500 * GB is 500,000,000,000, far beyond a 32-bit integer.
constexpr qint64 GB = 1000LL * 1000 * 1000;

// Works on its own copy, so calling it on a constant such as stick gives the same volume with new
// figures and leaves the constant unchanged.
Volume sized(Volume v, qint64 total, qint64 used)
{
    v.total = total;
    v.used = used;
    return v;
}

const Volume stick = sized(makeVolume("/media/ada/STICK", "STICK", "sdb1", "sdb"), 64 * GB, 10 * GB);
// ONE, TWO and THREE are partitions of the same disk sdd, so they group into a single drive with
// several partition rows.
const Volume one = sized(makeVolume("/media/ada/ONE", "ONE", "sdd1", "sdd", "Ultra Fit"), 500 * GB, 100 * GB);
const Volume two = sized(makeVolume("/media/ada/TWO", "TWO", "sdd2", "sdd", "Ultra Fit"), 200 * GB, 50 * GB);
const Volume three = sized(makeVolume("/media/ada/THREE", "THREE", "sdd3", "sdd", "Ultra Fit"), 100 * GB, 5 * GB);
const Volume card = sized(makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc"), 32 * GB, 1 * GB);
const Volume other = sized(makeVolume("/media/ada/OTHER", "OTHER", "sde1", "sde"), 16 * GB, 1 * GB);

// Runs the volume through the model's own grouping, so the title agrees with the one in the
// button's object name.
QString titleOf(const Volume &v)
{
    return Drive::group({v}).first().title();
}

// The drive listings a test starts from and changes to.
struct Listing {
    QList<Volume> before;
    QList<Volume> after;
};

// The row delegate an item sits in: the ancestor whose name starts with `prefix`.
QQuickItem *rowOf(QQuickItem *item, const QString &prefix)
{
    // The search begins with the item itself and stops at the nearest match. A null item skips the
    // loop and gives null.
    for (; item; item = item->parentItem()) {
        if (item->objectName().startsWith(prefix))
            return item;
    }
    return nullptr;
}

// Replaces the paths instead of adding to them, so the count is exact: 2 gives file-0 and file-1.
HolderGroup withFiles(HolderGroup group, int files)
{
    group.paths.clear();
    for (int i = 0; i < files; ++i)
        group.paths << QStringLiteral("/media/ada/CARD/file-%1").arg(i);
    return group;
}

// Kind and pid are the same on every call, so two such holds differ only in their path. The rescan
// test relies on that to change a record without changing which hold it is.
SystemHold namespaceHold(const QString &path)
{
    SystemHold hold;
    hold.kind = SystemHold::Kind::otherNamespace;
    hold.path = path;
    hold.pid = 4242;
    return hold;
}

SystemHold swapHold()
{
    SystemHold hold;
    hold.kind = SystemHold::Kind::swapFile;
    hold.path = QStringLiteral("/media/ada/CARD/swapfile");
    return hold;
}

} // namespace

// Lets QTest carry a Listing through addColumn and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Listing)

class TestRowIdentity : public QObject {
    Q_OBJECT
    QTemporaryDir config;

    // The card refused as busy and held by `groups` (and the system's `holds`): the holders page.
    static void refuse(PopoverHarness &h, QList<HolderGroup> *groups, QList<SystemHold> *holds)
    {
        h.list({card});
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
        // The answers read through the pointers on each call, so a test that assigns to its list
        // changes what the next rescan finds.
        h.backend.holdersAnswer = [groups](const HoldTarget &) { return *groups; };
        h.backend.systemHoldsAnswer = [holds](const HoldTarget &) { return *holds; };
        // Covers the pids of all groups in these tests: editor 10, archiver 11, player 12.
        // Archiver is included although it appears only in a later rescan.
        h.backend.alive += {10, 11, 12};
        h.model->eject(h.model->drives().first());
        h.render();
        // The callers look for rows straight away, so a wrong page is reported here first.
        QCOMPARE(h.model->page(), Page::holders);
    }

    // The monitor's next full rescan (every fourth tick) and the page catching up.
    static void rescan(PopoverHarness &h)
    {
        // The fake clock moves, so the rescan happens without real waiting; render() then applies
        // the new lists to the items.
        h.clock.advance(2s);
        h.render();
    }

private slots:
    void initTestCase()
    {
        ModelHarness::isolatePreferences(config);
        Appearance::shared().force(false);
    }

    // The focused button is still the focused item after the update, in the same row item.
    void aFocusedDriveButtonKeepsTheFocus_data()
    {
        QTest::addColumn<Listing>("listing");
        QTest::addColumn<QString>("button");
        const QString eject = "eject." + titleOf(stick);
        QTest::newRow("eject, its size changes") << Listing{{stick}, {sized(stick, 64 * GB, 30 * GB)}} << eject;
        QTest::newRow("eject, a drive inserted before") << Listing{{stick}, {card, stick}} << eject;
        QTest::newRow("eject, the drive before leaves") << Listing{{card, stick}, {stick}} << eject;
        // Only TWO's used space changes, from 50 to 150 GB; the drive keeps both partitions.
        QTest::newRow("unmount, its partition's size changes")
            << Listing{{one, two}, {one, sized(two, 200 * GB, 150 * GB)}} << "unmount.TWO";
        QTest::newRow("unmount, a partition inserted before") << Listing{{two, three}, {one, two, three}} << "unmount.TWO";
    }
    void aFocusedDriveButtonKeepsTheFocus()
    {
        QFETCH(Listing, listing);
        QFETCH(QString, button);
        PopoverHarness h;
        h.list(listing.before);
        // Partition rows, and with them the unmount buttons, need the drive to be expanded. In the
        // rows without disk sdd this has no effect.
        h.model->setExpanded({QStringLiteral("sdd")});
        h.render();
        // A QPointer turns null when its item is destroyed, so a rebuilt row is noticed instead of
        // leaving a dangling pointer.
        QPointer<QQuickItem> item = h.find(button);
        QVERIFY2(item, qPrintable(button));
        QPointer<QQuickItem> row = rowOf(item, "drive.");
        // An item can have active focus only while its window is focused, so this wait comes
        // before focus is given.
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        item->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(item->hasActiveFocus());

        h.list(listing.after);
        h.render();
        // Proves that the update arrived; without it the identity checks could pass on an
        // unchanged page. For {one, two, three} the expected size is 1, for {card, stick} it is 2.
        QCOMPARE(h.model->drives().size(), Drive::group(listing.after).size());
        QVERIFY2(item && row, "the row was rebuilt");
        // The old item being alive is not enough: the name must still lead to it and not to a
        // newly made twin.
        QCOMPARE(h.find(button), item.data());
        QCOMPARE(rowOf(item, "drive."), row.data());
        QVERIFY(item->hasActiveFocus());
    }

    void aFocusedQuitButtonKeepsTheFocus_data()
    {
        QTest::addColumn<QList<HolderGroup>>("after");
        const HolderGroup editor = withFiles(makeGroup("editor", {10}), 1);
        // The test starts with player and editor, so player leaves in this row too, while editor
        // goes from one file to three.
        QTest::newRow("its files change") << QList<HolderGroup>{withFiles(editor, 3)};
        // Player is replaced by archiver, which again stands ahead of editor.
        QTest::newRow("a holder appears before it") << QList<HolderGroup>{makeGroup("archiver", {11}), editor};
        QTest::newRow("another holder leaves") << QList<HolderGroup>{editor};
    }
    void aFocusedQuitButtonKeepsTheFocus()
    {
        QFETCH(QList<HolderGroup>, after);
        PopoverHarness h;
        QList<HolderGroup> groups{makeGroup("player", {12}), withFiles(makeGroup("editor", {10}), 1)};
        QList<SystemHold> holds;
        refuse(h, &groups, &holds);
        QPointer<QQuickItem> quit = h.find("quit.editor");
        QVERIFY(PopoverHarness::shown(quit));
        QPointer<QQuickItem> row = rowOf(quit, "holder.");
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        quit->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(quit->hasActiveFocus());

        // Changes what the backend reports; the page learns of it only through the rescan on the
        // next line.
        groups = after;
        rescan(h);
        QCOMPARE(h.model->hold()->groups, after);
        QVERIFY2(quit && row, "the row was rebuilt");
        QCOMPARE(h.find("quit.editor"), quit.data());
        QCOMPARE(rowOf(quit, "holder."), row.data());
        QVERIFY(quit->hasActiveFocus());
    }

    // Space on Quit asks the application to quit; the rescans that follow keep the keyboard in
    // that row, where Force Quit will appear.
    void spaceOnQuitKeepsTheFocusInItsRow()
    {
        PopoverHarness h;
        QList<HolderGroup> groups{makeGroup("player", {12}), withFiles(makeGroup("editor", {10}), 1)};
        QList<SystemHold> holds;
        refuse(h, &groups, &holds);
        QPointer<QQuickItem> row = rowOf(h.find("quit.editor"), "holder.");
        QVERIFY(row);
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        h.find("quit.editor")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(h.view.get(), Qt::Key_Space);
        h.render();
        // Confirms that Space really pressed Quit, so the rescan below meets a row whose
        // application is already quitting.
        QCOMPARE(h.backend.terminated, QList<qint32>{10});

        // Both elements are copied from the old list before the assignment. Editor moves to the
        // front with two files and player goes last, so the row changes its place as well as its
        // content.
        groups = {withFiles(groups[1], 2), groups[0]};
        rescan(h);
        QVERIFY2(row, "the row was rebuilt");
        // Only the row is compared, because the Quit button may have given way to another control.
        // With no focused item rowOf returns null and the check fails.
        QCOMPARE(rowOf(h.view->activeFocusItem(), "holder."), row.data());
    }

    // A system hold's row stays when its own record or the list around it changes.
    void aSystemHoldRowSurvivesRescans()
    {
        PopoverHarness h;
        QList<HolderGroup> groups{makeGroup("editor", {10})};
        QList<SystemHold> holds{namespaceHold("/media/ada/CARD")};
        refuse(h, &groups, &holds);
        QPointer<QQuickItem> row = h.find("systemHold.otherNamespace");
        QPointer<QQuickItem> action = h.find("systemHold.action.otherNamespace");
        QVERIFY(PopoverHarness::shown(action));
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        action->forceActiveFocus(Qt::TabFocusReason);

        // Two changes at once: a swap file hold is inserted ahead, and the existing hold's path
        // grows from CARD to CARD/inner.
        holds = {swapHold(), namespaceHold("/media/ada/CARD/inner")};
        rescan(h);
        QCOMPARE(h.model->hold()->systemHolds, holds);
        QVERIFY(h.find("systemHold.swapFile"));
        QVERIFY2(row && action, "the row was rebuilt");
        QCOMPARE(h.find("systemHold.otherNamespace"), row.data());
        // The same item has to show the new record; a row that survived with its old title would
        // be no use.
        QVERIFY(row->property("hold").toMap().value("title").toString().contains("/media/ada/CARD/inner"));
        QVERIFY(action->hasActiveFocus());
    }

    // Press on a button, the model changes, release on the same button: that is a click.
    void aClickStraddlingAnUpdateStillClicks_data()
    {
        QTest::addColumn<Listing>("listing");
        // The used space goes from 10 to 40 GB between press and release, while the row stays
        // where it is.
        QTest::newRow("its own row changes") << Listing{{stick, card}, {sized(stick, 64 * GB, 40 * GB), card}};
        QTest::newRow("a row inserted before") << Listing{{stick}, {other, stick}};
    }
    void aClickStraddlingAnUpdateStillClicks()
    {
        QFETCH(Listing, listing);
        PopoverHarness h;
        h.list(listing.before);
        h.render();
        QQuickItem *eject = h.find("eject." + titleOf(stick));
        QVERIFY(PopoverHarness::shown(eject));
        QTest::mousePress(h.view.get(), Qt::LeftButton, {}, h.sceneRect(eject).center().toPoint());
        h.list(listing.after);
        h.render();
        QCOMPARE(h.model->drives().size(), Drive::group(listing.after).size());
        // Looked up again because an inserted row moves the button down; the release then goes to
        // its new centre. This also avoids using a pointer to an item that was destroyed.
        eject = h.find("eject." + titleOf(stick));
        QVERIFY(eject);
        QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, h.sceneRect(eject).center().toPoint());
        h.settle();
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        // With OTHER inserted at the top, the count alone would not tell which drive was ejected.
        QCOMPARE(h.backend.unmountCalls.first().volumes.first().mountPath, stick.mountPath);
    }

    void aQuitClickStraddlingARescanStillClicks()
    {
        PopoverHarness h;
        QList<HolderGroup> groups{withFiles(makeGroup("editor", {10}), 1)};
        QList<SystemHold> holds;
        refuse(h, &groups, &holds);
        QPointer<QQuickItem> quit = h.find("quit.editor");
        QVERIFY(PopoverHarness::shown(quit));
        QTest::mousePress(h.view.get(), Qt::LeftButton, {}, h.sceneRect(quit).center().toPoint());
        // The file count goes from 1 to 4 while the mouse button is down, so the row is updated in
        // the middle of the click.
        groups = {withFiles(groups.first(), 4)};
        rescan(h);
        QCOMPARE(h.model->hold()->groups, groups);
        quit = h.find("quit.editor");
        QVERIFY(quit);
        QTest::mouseRelease(h.view.get(), Qt::LeftButton, {}, h.sceneRect(quit).center().toPoint());
        h.settle();
        // Exactly one request for process 10: the click was neither lost in the update nor counted
        // twice.
        QCOMPARE(h.backend.terminated, QList<qint32>{10});
    }
};

QTEST_MAIN(TestRowIdentity)
#include "test_row_identity.moc"
