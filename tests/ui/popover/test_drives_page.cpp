// The popover frame and the drives page, rendered offscreen against the model on the fake backend.
#include "popoverharness.h"

#include <QMimeData>
#include <QUrl>

namespace {

// The LL makes the whole product 64-bit, and the unit is decimal, which is why 100 * GB is
// expected to read as "100 GB" further down.
constexpr qint64 GB = 1000LL * 1000 * 1000;

// Takes the volume by value and returns the altered copy, so the shared constants below stay as
// they are when a test resizes one of them. std::nullopt stands for a size that is not known.
Volume sized(Volume v, std::optional<qint64> total, std::optional<qint64> used)
{
    v.total = total;
    v.used = used;
    return v;
}

// Both sticks name sdb as their disk, so they group into one drive with two partitions. The card
// and the disk each have their own, so listing all four volumes gives three drives.
const Volume stickA = sized(makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit"), 500 * GB, 100 * GB);
const Volume stickB = sized(makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit"), 200 * GB, 50 * GB);
const Volume card = sized(makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc"), 64 * GB, 10 * GB);
const Volume disk = sized(makeVolume("/media/ada/DISK", "DISK", "sdd1", "sdd"), 1000 * GB, 10 * GB);

// Gets the title by grouping the volume on its own, so it suits drives with a single listed
// volume. Tests that list both partitions of sdb take the title from the model instead.
QString titleOf(const Volume &v)
{
    return Drive::group({v}).first().title();
}

// Goes through the property system because the items come from QML. The item must not be null, and
// a misspelt property gives an invalid colour, not an error.
QColor colour(QQuickItem *item, const char *property)
{
    return item->property(property).value<QColor>();
}

} // namespace

// Each test builds its own PopoverHarness, so model, backend and view start afresh. Only the
// preferences directory is shared, and as a member it lasts until the last test is done.
class TestDrivesPage : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        ModelHarness::isolatePreferences(config);
        // Pinned to light because the tests compare against literal colours such as #9A4A00, which
        // must not depend on the desktop's scheme.
        Appearance::shared().force(false);
    }

    // The total is 500 GB in each row, so 460 GB is 0.92 and orange, while 450 GB is exactly 0.9
    // and is not: the limit itself still counts as normal. 600 GB gives 1.2, more than the bar can
    // show.
    void usageBarTurnsOrangeOnlyAboveNineTenths_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<bool>("orange");
        QTest::newRow("0.92") << 460 * GB << true;
        QTest::newRow("exactly 0.9") << 450 * GB << false;
        QTest::newRow("half") << 250 * GB << false;
        QTest::newRow("over full") << 600 * GB << true;
    }
    void usageBarTurnsOrangeOnlyAboveNineTenths()
    {
        QFETCH(qint64, used);
        QFETCH(bool, orange);
        PopoverHarness h;
        h.list({sized(stickA, 500 * GB, used)});
        h.render();
        QQuickItem *bar = h.find("usage." + titleOf(stickA));
        QVERIFY(bar && PopoverHarness::shown(bar));
        QCOMPARE(bar->property("nearlyFull").toBool(), orange);
        QQuickItem *fill = PopoverHarness::findIn(bar, "usageFill");
        const QColor accent = Appearance::shared().accent();
        if (orange) {
            QCOMPARE(colour(fill, "color").name(), QColor("#E66100").name());
        } else {
            // name() leaves out the alpha, so the translucency of the normal fill gets its own
            // check, with a tolerance for the rounding of the stored value.
            QCOMPARE(colour(fill, "color").name(), accent.name());
            QVERIFY(qAbs(colour(fill, "color").alphaF() - 0.75) < 0.01);
        }
        // Matters for the 600 GB row, where a fill drawn at 1.2 times the bar would stick out of
        // it.
        QVERIFY(fill->width() <= bar->width());
    }

    void aVolumeWithoutSizesShowsItsKindAndAnEmptyBar()
    {
        PopoverHarness h;
        // With no total there is nothing to divide by: the fraction must come out as 0 and the
        // status line falls back to the kind of drive.
        h.list({sized(card, std::nullopt, std::nullopt)});
        h.render();
        const QString title = titleOf(card);
        QCOMPARE(h.find("drive.status." + title)->property("text").toString(), L10n::tr("kind.usb"));
        QQuickItem *bar = h.find("usage." + title);
        QCOMPARE(bar->property("fraction").toDouble(), 0.0);
        QCOMPARE(PopoverHarness::findIn(bar, "usageFill")->width(), 0.0);
    }

    void aHungVolumeWarnsAndItsEjectAsksToForce()
    {
        PopoverHarness h;
        Volume hung = card;
        hung.responsive = false;
        h.list({hung});
        h.render();
        const QString title = titleOf(hung);
        QQuickItem *status = h.find("drive.status." + title);
        QCOMPARE(status->property("text").toString(), L10n::tr("drive.noResponse"));
        QCOMPARE(colour(status, "color").name(), QColor("#9A4A00").name());

        h.click(h.find("eject." + title));
        QVERIFY(h.model->confirm().has_value());
        // The click may only raise the question. Nothing reaches the backend before the user has
        // answered.
        QVERIFY(h.backend.unmountCalls.isEmpty());
        h.render();
        QVERIFY(PopoverHarness::shown(h.find("confirm.card")));
    }

    void escapeCancelsTheConfirmationAndTheDimmedAreaIgnoresClicks()
    {
        PopoverHarness h;
        // This is still the volume constant from the top; the rectangle declared further down
        // takes over the name card from there on.
        Volume hung = card;
        hung.responsive = false;
        h.list({hung});
        h.render();
        h.click(h.find("eject." + titleOf(hung)));
        QVERIFY(h.model->confirm().has_value());
        h.render();

        // A click on the dimmed area, above the card.
        const QRectF card = h.sceneRect(h.find("confirm.card"));
        // Three pixels above the card's top edge and centred on it, so the click lands on the
        // dimmed area and not on the card.
        QTest::mouseClick(h.view.get(), Qt::LeftButton, {}, QPoint(int(card.center().x()), int(card.top()) - 3));
        h.settle();
        QVERIFY(h.model->confirm().has_value());

        // Focus arrives asynchronously, so wait for it before sending the key that the focused
        // window is to handle.
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        QTest::keyClick(h.view.get(), Qt::Key_Escape);
        h.settle();
        QVERIFY(!h.model->confirm().has_value());
        QVERIFY(h.backend.unmountCalls.isEmpty());
    }

    void ejectAllShowsProgressAndDisablesEveryEject()
    {
        PopoverHarness h;
        h.list({stickA, stickB, card, disk});
        h.render();
        // Set before the click, so that each unmount stays pending until the test answers it and
        // the state halfway through can be examined.
        h.backend.holdUnmounts = true;
        h.click(h.find("ejectAll"));
        // Three drives are to go but only one request is out: the next starts when the one before
        // it has been answered.
        QCOMPARE(h.backend.heldUnmounts.size(), 1);
        h.backend.heldUnmounts[0].answer({UnmountOutcome::ok(), std::nullopt});
        h.render();
        QCOMPARE(h.backend.heldUnmounts.size(), 2);

        QQuickItem *bar = h.find("bulkProgress");
        QVERIFY(PopoverHarness::shown(bar));
        // The bar counts finished drives, 1 of 3, while the text names the one in progress, 2 of
        // 3.
        QCOMPARE(bar->property("value").toDouble(), 1.0);
        QCOMPARE(bar->property("to").toDouble(), 3.0);
        QCOMPARE(h.find("bulkText")->property("text").toString(), L10n::tr("drives.ejectingAll", "2", "3"));
        QVERIFY(!PopoverHarness::shown(h.find("ejectAll")));

        // Opens the two-partition drive so that its unmount buttons are covered too. They may be
        // absent or disabled, but each drive's eject button has to exist and be disabled.
        h.model->setExpanded({"sdb"});
        h.render();
        for (const Drive &d : h.model->drives()) {
            QQuickItem *eject = h.find("eject." + d.title());
            QVERIFY2(eject && !eject->isEnabled(), qPrintable(d.title()));
        }
        for (const QString &name : {"ONE", "TWO"}) {
            QQuickItem *unmount = h.find(QStringLiteral("unmount.") + name);
            QVERIFY(!unmount || !unmount->isEnabled());
        }
    }

    void expandingATwoPartitionDriveShowsItsPartitions()
    {
        PopoverHarness h;
        h.list({stickA, stickB});
        h.render();
        const QString title = h.model->drives().first().title();
        QVERIFY(PopoverHarness::shown(h.find("usage." + title)));
        // While collapsed, the partition buttons cannot be found at all, unlike the usage bar,
        // which is merely checked for being shown.
        QVERIFY(!h.find("unmount.ONE"));

        h.click(h.find("expand." + title));
        // Expansion is remembered by disk name, not by title.
        QCOMPARE(h.model->expanded(), QSet<QString>{"sdb"});
        h.render();
        QVERIFY(!PopoverHarness::shown(h.find("usage." + title)));
        QCOMPARE(h.find("partition.size.ONE")->property("text").toString(),
                 L10n::tr("drive.usage", "100 GB", "500 GB"));
        QCOMPARE(h.find("partition.size.TWO")->property("text").toString(),
                 L10n::tr("drive.usage", "50 GB", "200 GB"));

        h.click(h.find("unmount.TWO"));
        QCOMPARE(h.backend.unmountCalls.size(), 1);
        // Only the clicked partition is passed on, and without eject, since ONE on the same disk
        // is to stay in use.
        QCOMPARE(h.backend.unmountCalls[0].volumes, QList<Volume>{stickB});
        QVERIFY(!h.backend.unmountCalls[0].eject);
    }

    // The German "Eject Disk" is too wide for one line: the button moves under the title and
    // the partitions below must move with it.
    void expandedPartitionsMakeRoomWhenTheEjectButtonMovesDown()
    {
        // Set before the harness is built so that the page renders in German, and put back after
        // rendering so that later tests see English.
        qputenv("LANGUAGE", "de");
        PopoverHarness h;
        h.model->setExpanded({"sdb"});
        h.list({stickA, stickB});
        const QString title = h.model->drives().first().title();
        h.render();
        qputenv("LANGUAGE", "en");
        QQuickItem *row = h.find("drive." + title);
        QQuickItem *eject = h.find("eject." + title);
        QQuickItem *one = h.find("unmount.ONE");
        QQuickItem *two = h.find("unmount.TWO");
        QVERIFY(row && eject && one && two);
        QVERIFY(!row->property("wide").toBool());
        const QRectF rowRect = h.sceneRect(row);
        for (QQuickItem *item : {eject, one, two, h.find("partition.size.ONE"), h.find("partition.size.TWO")})
            QVERIFY2(rowRect.contains(h.sceneRect(item)), qPrintable(item->objectName()));
        // From top to bottom: eject button, ONE, TWO, with no overlap. Together with the
        // containment check above, this means the row has grown by enough.
        QVERIFY(h.sceneRect(eject).bottom() <= h.sceneRect(one).top());
        QVERIFY(h.sceneRect(one).bottom() <= h.sceneRect(two).top());
        // A label squeezed by the layout would be lower than its text needs.
        QCOMPARE(h.find("partition.size.ONE")->height(), h.find("partition.size.ONE")->implicitHeight());
    }

    // Where the title does not fit on one line the eject button moves under it; a short title
    // keeps the button beside it. Hostile names never push anything out of the row.
    void layoutHoldsForAnyName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wide");
        QTest::newRow("short") << "KEY" << true;
        QTest::newRow("long words") << "The Quarterly Photography Archive Backup Disk of the Family" << false;
        QTest::newRow("300 characters") << QString(300, QChar('W')) << false;
        QTest::newRow("right to left") << QString::fromUtf8("גיבוי תמונות משפחתיות ישנות מהטיול לצפון") << false;
        QTest::newRow("replacement characters") << QString(40, QChar(0xFFFD)) + "<b>&amp;" << false;
    }
    void layoutHoldsForAnyName()
    {
        QFETCH(QString, name);
        QFETCH(bool, wide);
        PopoverHarness h;
        Volume v = makeVolume("/media/ada/x", name, "sde1", "sde");
        v.total = 32 * GB;
        v.used = 3 * GB;
        h.list({v});
        h.render();
        // Read back from the model, because the object names looked up below are built from the
        // drive's title and not from the volume's name.
        const QString title = h.model->drives().first().title();
        QQuickItem *row = h.find("drive." + title);
        QQuickItem *label = h.find("drive.title." + title);
        QQuickItem *eject = h.find("eject." + title);
        QVERIFY(row && label && eject);
        QCOMPARE(row->property("wide").toBool(), wide);
        QCOMPARE(label->property("text").toString(), title); // shown as written, never as markup

        // Scene coordinates make items with different parents comparable.
        const QRectF rowRect = h.sceneRect(row), labelRect = h.sceneRect(label), ejectRect = h.sceneRect(eject);
        QVERIFY(rowRect.right() <= h.root()->width() + 0.5);
        QVERIFY2(rowRect.contains(ejectRect), "the eject button is clipped");
        QVERIFY2(!labelRect.intersects(ejectRect), "the title overlaps the eject button");
        QVERIFY(labelRect.right() <= rowRect.right());
        // Beside the title, the button's centre must lie within the row's height. Under it, the
        // button may start no higher than the title's bottom edge.
        if (wide)
            QVERIFY(qAbs(ejectRect.center().y() - rowRect.center().y()) < rowRect.height() / 2);
        else
            QVERIFY(ejectRect.top() >= labelRect.bottom());
    }

    void droppingFilesChecksOnlyTheFirst()
    {
        PopoverHarness h;
        h.list({card});
        h.render();
        QTemporaryDir dir;
        // Real files are created, so both urls point to something that exists and the second is
        // ignored for its position alone.
        const QString first = dir.filePath("first.txt"), second = dir.filePath("second.txt");
        for (const QString &path : {first, second}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        drop(h, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QTRY_COMPARE(h.backend.scans.size(), 1);
        QCOMPARE(std::get<PathTarget>(h.backend.scans[0]).path, first);
        QTRY_COMPARE(h.model->page(), Page::file);
        // The highlight that goes with a drag must be gone after the drop.
        QVERIFY(!h.root()->property("dropTargeted").toBool());
    }

    void droppingTextDoesNothing()
    {
        PopoverHarness h;
        h.list({card});
        h.render();
        auto *mime = new QMimeData;
        mime->setText("just words");
        dropMime(h, mime);
        // Lets pending work run first; otherwise a scan that was merely late would go unnoticed.
        ModelHarness::drain();
        QVERIFY(h.backend.scans.isEmpty());
        QCOMPARE(h.model->page(), Page::drives);
    }

    void emptyAndLoadingStates()
    {
        PopoverHarness h;
        h.render();
        // Before any list has arrived the page shows loading. An empty list is an answer, so it
        // shows the empty state instead.
        QVERIFY(PopoverHarness::shown(h.find("drives.loading")));
        h.list({});
        h.render();
        QVERIFY(!PopoverHarness::shown(h.find("drives.loading")));
        QVERIFY(PopoverHarness::shown(h.find("drives.empty")));
        QVERIFY(!h.find("ejectAll")->isEnabled());
    }

    void footerActionsReachTheShell()
    {
        PopoverHarness h;
        h.list({card});
        h.render();
        QSignalSpy settings(h.view.get(), &PopoverView::openSettings);
        QSignalSpy choose(h.view.get(), &PopoverView::chooseFile);
        QSignalSpy quit(h.view.get(), &PopoverView::quitApp);
        h.click(h.find("settings"));
        h.click(h.find("checkFile"));
        h.click(h.find("quitApp"));
        // Exactly one signal each also rules out a button that sets off another's action.
        QCOMPARE(settings.size(), 1);
        QCOMPARE(choose.size(), 1);
        QCOMPARE(quit.size(), 1);
    }

private:
    // Hands the mime data over to dropMime, which deletes it.
    static void drop(PopoverHarness &h, const QList<QUrl> &urls)
    {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        dropMime(h, mime);
    }

    // A drag entering the popover's middle and dropped there, as the window system delivers it.
    static void dropMime(PopoverHarness &h, QMimeData *mime)
    {
        const QPoint at(h.root()->width() / 2, h.root()->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.view.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.view.get(), &move);
        QDropEvent dropEvent(at, Qt::CopyAction, mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(h.view.get(), &dropEvent);
        h.settle();
        // The drag events only point to the mime data and do not own it, so it has to outlive all
        // three and is freed here.
        delete mime;
    }
};

QTEST_MAIN(TestDrivesPage)
#include "test_drives_page.moc"
