// The pages as a screen reader and the keyboard reach them: through the accessibility interfaces
// AT-SPI reads (names, roles, the Press and Toggle actions), Tab and Space, on the real QML over
// the model on the fake backend, and in the settings window.
#include "popoverharness.h"

#include "appservices.h"
#include "services/updatechecker.h"
#include "settingswindow.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QScopeGuard>

using namespace std::chrono_literals;

namespace {

// The LL suffix makes the product 64-bit; 2000 * GB would overflow an int.
constexpr qint64 GB = 1000LL * 1000 * 1000;

// Takes the volume by value, so the sizes go into a copy that is returned.
Volume sized(Volume v, qint64 total, qint64 used)
{
    v.total = total;
    v.used = used;
    return v;
}

// Two partitions of one stick, a card that stopped answering, and two more drives.
const Volume stickA = sized(makeVolume("/media/ada/ONE", "ONE", "sdb1", "sdb", "Ultra Fit"), 500 * GB, 100 * GB);
const Volume stickB = sized(makeVolume("/media/ada/TWO", "TWO", "sdb2", "sdb", "Ultra Fit"), 200 * GB, 50 * GB);
const Volume card = sized(makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc"), 64 * GB, 10 * GB);
const Volume disk = sized(makeVolume("/media/ada/DISK", "DISK", "sdd1", "sdd"), 1000 * GB, 10 * GB);
const Volume backup = sized(makeVolume("/media/ada/BACKUP", "BACKUP", "sde1", "sde"), 2000 * GB, 10 * GB);

// The container is always the card's partition, sdc1, so these holds only fit scenes that eject
// the card.
SystemHold holdOf(SystemHold::Kind kind, const QString &path)
{
    SystemHold hold;
    hold.kind = kind;
    hold.path = path;
    hold.device = QStringLiteral("loop7");
    hold.container = QStringLiteral("sdc1");
    return hold;
}

// One page in one state, in the popover or the settings window, with everything a control can
// change recorded: the model's published state, what the backend was asked, the signals to the
// shell, links opened and the stored switches.
struct Scene {
    // The stores the pages read when they are made, as a fresh user has them.
    static bool resetStores()
    {
        // The stores are shared by the whole process, so switches flipped in one Scene would
        // otherwise show up in the next.
        for (const char *flag : {"watchFinderEjects", "showAsWindow", "autoCheckUpdates"})
            AppServices::shared().setFlag(QString::fromLatin1(flag), false);
        AppServices::shared().setLogin(false);
        // The value carries nothing: it lets the reset run as the initializer of a member.
        return true;
    }

    // Builds the page called name and renders it. The harness gets (consent, seenWelcome): (false,
    // false) for "consent" and "declined", (true, false) for "welcome" and (true, true) for the
    // others. The spies are connected before the page is set up, so signals sent during setup
    // count as well.
    explicit Scene(const QString &name)
        : reset(resetStores())
        , harness(name != QLatin1String("consent") && name != QLatin1String("declined"), name != QLatin1String("welcome")
                                                                                            && name != QLatin1String("consent")
                                                                                            && name != QLatin1String("declined"))
        , updates(harness.clock)
        , quits(harness.view.get(), &PopoverView::quitApp)
        , settingsOpened(harness.view.get(), &PopoverView::openSettings)
        , filesChosen(harness.view.get(), &PopoverView::chooseFile)
    {
        PopoverHarness &h = harness;
        // Links are recorded instead of opened. The hook is shared by the process and captures
        // this Scene, so each new Scene puts its own in place.
        AppServices::shared().openUrl = [this](const QUrl &url) { opened << url.toString(); };
        AppServices::shared().requestNotificationPermission = [] {};
        // A fixed offline answer gives settings.checkNow the same outcome in each Scene, with no
        // network involved.
        updates.stub = []() -> QCoro::Task<UpdateFeed::CheckOutcome> { co_return UpdateFeed::FeedError::offline; };

        // A copy, because the other scenes need the card itself to stay responsive.
        Volume hung = card;
        hung.responsive = false;
        if (name == QLatin1String("drives")) {
            h.list({stickA, stickB, hung, disk});
            // Opens the stick with two partitions, so that unmount.ONE can be reached and
            // expand.Ultra Fit has something to close.
            h.model->setExpanded({"sdb"});
        } else if (name == QLatin1String("confirm")) {
            h.list({stickA, hung, disk});
            h.render();
            // The card does not respond, so its eject button asks for confirmation first, which is
            // the state wanted here.
            h.click(h.find("eject.CARD"));
        } else if (name == QLatin1String("holders")) {
            h.model->forceAfter = 1;
            h.list({card});
            // A busy answer to the unmount sends the model looking for what holds the card; the
            // two answers below supply programs and system holds.
            h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
            h.backend.holdersAnswer = [](const HoldTarget &) {
                return QList<HolderGroup>{makeGroup("Text Editor", {10}), makeGroup("Photos", {11}), makeGroup("Terminal", {12})};
            };
            h.backend.systemHoldsAnswer = [](const HoldTarget &) {
                return QList<SystemHold>{holdOf(SystemHold::Kind::nestedMount, "/media/ada/CARD/inner"),
                                         holdOf(SystemHold::Kind::diskImage, "/media/ada/CARD/installer.iso")};
            };
            // The same process ids as in the three groups above; a number changed there has to
            // change here too.
            h.backend.alive += {10, 11, 12};
            h.model->eject(h.model->drives().first());
            h.render();
            // The editor ignores quitting and is offered a forced quit; the terminal still waits.
            h.model->quitGroup(QStringLiteral("proc:Text Editor"), false);
            // Moves the harness's clock by hand, past the point where the forced quit is offered,
            // so the test need not wait for it.
            h.clock.advance(1500ms);
            h.render();
        } else if (name == QLatin1String("unknown")) {
            h.list({card});
            // A timeout, unlike busy, leaves the result of the unmount open, which leads to the
            // page with retry10 and forceEject.
            h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::timedOut(), card}; };
            h.model->eject(h.model->drives().first());
        } else if (name == QLatin1String("system")) {
            h.list({card});
            h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
            // Only system holds are set up here, no programs. Both are of one kind, so names built
            // from the kind alone would collide in the uniqueness test.
            h.backend.systemHoldsAnswer = [](const HoldTarget &) {
                return QList<SystemHold>{holdOf(SystemHold::Kind::nestedMount, "/media/ada/CARD/a"),
                                         holdOf(SystemHold::Kind::nestedMount, "/media/ada/CARD/b")};
            };
            h.model->eject(h.model->drives().first());
        } else if (name == QLatin1String("consent") || name == QLatin1String("declined") || name == QLatin1String("welcome")) {
            // "welcome" keeps its consent; the other two also lose the stored date, so that
            // nothing of an earlier consent remains.
            if (name != QLatin1String("welcome")) {
                Consent::withdraw();
                Prefs::shared().remove(Consent::dateKey);
            }
            // Goes straight to the page instead of clicking through the ones before it.
            h.model->setPageName(name);
        } else if (name == QLatin1String("settings")) {
            settings = std::make_unique<SettingsWindow>(updates);
            settings->show();
        } else {
            // qFail records the failure but does not leave the constructor, so a misspelt scene
            // still gets rendered and the test function runs on.
            QTest::qFail(qPrintable("no such scene: " + name), __FILE__, __LINE__);
        }
        h.render();
    }

    // The popover exists in the "settings" scene too, but clicks and lookups must then go to the
    // settings window. The cast gives both branches a common type.
    QQuickWindow *window() const { return settings ? static_cast<QQuickWindow *>(settings.get()) : harness.view.get(); }
    QQuickItem *root() const { return settings ? settings->content() : harness.root(); }
    QQuickItem *find(const QString &name) const { return PopoverHarness::findIn(root(), name); }

    // A confirmation's id is new each time it is asked.
    static QVariant withoutId(QVariant confirm)
    {
        // A null value is returned as it is, so that "no confirmation" stays distinct from a
        // confirmation whose map has lost its id.
        QVariantMap map = confirm.toMap();
        map.remove(QStringLiteral("id"));
        return confirm.isNull() ? confirm : QVariant(map);
    }

    // QJsonDocument turns a QVariantList into a JSON array, which keeps the process ids and their
    // order in the state.
    static QVariantList numbers(const QList<qint32> &list)
    {
        QVariantList out;
        for (qint32 n : list)
            out << n;
        return out;
    }

    // Puts everything recorded into one line of JSON. QVariantMap sorts its keys, so equal states
    // give equal strings, and a failed comparison prints both in full. Unmounts, releases and
    // signals enter as counts, quit processes by their ids.
    QString state() const
    {
        const AppModel &m = *harness.model;
        QVariantMap s{{"page", m.pageName()},
                      {"confirm", withoutId(m.property("confirm"))},
                      {"expanded", m.property("expanded")},
                      {"hold", m.property("hold")},
                      {"unknown", m.property("unknown")},
                      {"ejecting", m.property("ejecting")},
                      {"unmounts", harness.backend.unmountCalls.size()},
                      {"terminated", numbers(harness.backend.terminated)},
                      {"killed", numbers(harness.backend.killed)},
                      {"released", harness.backend.released.size()},
                      {"consent", Consent::isGiven()},
                      {"quits", quits.size()},
                      {"settings", settingsOpened.size()},
                      {"files", filesChosen.size()},
                      {"opened", opened},
                      {"login", AppServices::shared().loginEnabled()},
                      {"update", int(updates.status())}};
        // Must name the same switches as resetStores(): one missing there leaks between Scenes,
        // one missing here changes unnoticed.
        for (const char *flag : {"watchFinderEjects", "showAsWindow", "autoCheckUpdates"})
            s.insert(QString::fromLatin1(flag), AppServices::shared().flag(QString::fromLatin1(flag)));
        return QString::fromUtf8(QJsonDocument::fromVariant(s).toJson(QJsonDocument::Compact));
    }

    // Members are initialised in the order they are declared, not that of the initializer list.
    // This one has to stay ahead of harness, or the pages would read the stores before the reset.
    // Likewise updates needs the harness's clock, and the spies need its view.
    bool reset;
    PopoverHarness harness;
    UpdateChecker updates;
    // Null except in the "settings" scene. Declared after updates, which it was built on, so it is
    // destroyed first.
    std::unique_ptr<SettingsWindow> settings;
    QSignalSpy quits;
    QSignalSpy settingsOpened;
    QSignalSpy filesChosen;
    QStringList opened;
};

// The roles counted as controls; a control of another role would escape the naming checks.
bool pressable(QAccessibleInterface *iface)
{
    const QAccessible::Role role = iface->role();
    return role == QAccessible::Button || role == QAccessible::Link || role == QAccessible::CheckBox;
}

// Every interface below the window, as AT-SPI lists them.
void walk(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth = 0)
{
    // A failing QVERIFY2 only returns from this call, not from the test, so the caller has to ask
    // QTest::currentTestFailed() afterwards.
    QVERIFY2(depth < 64, "the accessibility tree has a cycle");
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child)
            continue;
        out << child;
        walk(child, out, depth + 1);
    }
}

// Gives role number, name and objectName, such as 43 "Eject BACKUP" (eject.BACKUP), to find the
// item behind a problem. Name and objectName go into one arg() call, so a percent sign in the name
// is not taken for a placeholder.
QString describe(QAccessibleInterface *iface)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(int(iface->role()))
        .arg(iface->text(QAccessible::Name), iface->object() ? iface->object()->objectName() : QString());
}

// Each name must have a branch in Scene's constructor; adding one here puts that page through the
// naming test.
const QStringList scenes{"drives", "confirm", "holders", "unknown", "system", "consent", "declined", "welcome", "settings"};

} // namespace

// Each test builds its own Scene, finds controls by objectName and drives them by mouse, key or
// accessibility action. What happened is read from the Scene's state, the model, the fake backend
// or the window's focus.
class TestAccessibility : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        // Has to come before the first Scene, which writes to the stores as soon as it is made.
        ModelHarness::isolatePreferences(config);
        Appearance::shared().force(false);
    }

    // What a screen reader or voice control does (the AT-SPI action) has the effect of a click.
    void theAccessibleActionDoesWhatAClickDoes_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        const QString press = QAccessibleActionInterface::pressAction();
        // Check boxes are tried with both actions where a row says so: welcome.login has to react
        // to Toggle and to Press just as it does to a click.
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QList<std::tuple<const char *, const char *, QString>> rows{
            {"drives", "eject.DISK", press},
            {"drives", "eject.CARD", press},
            {"drives", "expand.Ultra Fit", press},
            {"drives", "unmount.ONE", press},
            {"drives", "ejectAll", press},
            {"drives", "checkFile", press},
            {"drives", "settings", press},
            {"drives", "quitApp", press},
            {"confirm", "confirm.cancel", press},
            {"confirm", "confirm.ok", press},
            {"holders", "back", press},
            {"holders", "quit.Photos", press},
            {"holders", "force.Text Editor", press},
            {"holders", "systemHold.action.diskImage", press},
            {"holders", "retry", press},
            {"unknown", "retry10", press},
            {"unknown", "forceEject", press},
            {"consent", "consent.privacy", press},
            {"consent", "consent.agree", press},
            {"consent", "consent.decline", press},
            {"declined", "declined.quit", press},
            {"declined", "declined.back", press},
            {"welcome", "welcome.login", toggle},
            {"welcome", "welcome.login", press},
            {"welcome", "start", press},
            {"settings", "settings.watch", toggle},
            {"settings", "settings.asWindow", press},
            {"settings", "settings.autoUpdate", toggle},
            {"settings", "settings.checkNow", press},
        };
        // The action belongs in the row's name, since the two welcome.login rows differ in nothing
        // else.
        for (const auto &[scene, control, action] : rows)
            QTest::addRow("%s: %s, %s", scene, control, qPrintable(action)) << scene << control << action;
    }
    // Runs the scene twice from the same start, once with a click and once with the action, and
    // compares the two end states. Comparing whole states also catches an action that does
    // something extra.
    void theAccessibleActionDoesWhatAClickDoes()
    {
        QFETCH(QString, scene);
        QFETCH(QString, control);
        QFETCH(QString, action);

        // The strings outlive the block, the first Scene does not: it must be gone before the
        // second resets the shared stores and installs its own hooks.
        QString before, clicked;
        {
            Scene s(scene);
            QQuickItem *item = s.find(control);
            QVERIFY2(item && PopoverHarness::shown(item) && item->isEnabled(), qPrintable(control));
            before = s.state();
            // Out of the scrolled part's view a click would land on what covers it.
            item->forceActiveFocus(Qt::OtherFocusReason);
            // Lets the scrolling caused by the focus finish, since the click position is worked
            // out from where the item is then.
            s.harness.render();
            QTest::mouseClick(s.window(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            s.harness.render();
            clicked = s.state();
        }
        // Without this, a control that does nothing either way would pass the comparison below.
        QVERIFY2(clicked != before, "the click changed nothing: the row shows nothing");

        Scene s(scene);
        QQuickItem *item = s.find(control);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        QVERIFY(iface && iface->actionInterface());
        // Checked separately because doAction() returns nothing: an action the control does not
        // offer would only show up as a puzzling state difference.
        QVERIFY2(iface->actionInterface()->actionNames().contains(action), qPrintable(iface->actionInterface()->actionNames().join(", ")));
        iface->actionInterface()->doAction(action);
        s.harness.render();
        QCOMPARE(s.state(), clicked);
    }

    // What AT-SPI lists of each page: only what is shown, each control with a name of its own
    // ("Eject BACKUP", not one "Eject" per drive) that says more than its short label.
    void everyListedControlIsShownAndNamedUniquely_data()
    {
        QTest::addColumn<QString>("scene");
        for (const QString &scene : scenes)
            QTest::newRow(qPrintable(scene)) << scene;
    }
    // Collects all problems of a page before failing, so that one run reports the complete list.
    void everyListedControlIsShownAndNamedUniquely()
    {
        QFETCH(QString, scene);
        Scene s(scene);
        // Replaces the scene's list with one that holds more drives and a responsive card, giving
        // several eject buttons whose names must differ.
        if (scene == QLatin1String("drives"))
            s.harness.list({stickA, stickB, card, disk, backup});
        s.harness.render();

        QList<QAccessibleInterface *> all;
        walk(QAccessible::queryAccessibleInterface(s.window()), all);
        // Leaves when walk() has failed, since the list is then incomplete.
        if (QTest::currentTestFailed())
            return;
        QHash<QString, QString> names;
        QStringList problems;
        int controls = 0;
        for (QAccessibleInterface *iface : all) {
            // Interfaces that do not belong to a Quick item have no visibility to check and are
            // passed over.
            auto *item = qobject_cast<QQuickItem *>(iface->object());
            if (!item)
                continue;
            // Qt lists every text, hidden or not, marked invisible when hidden, which screen readers
            // skip; anything else hidden must not be listed at all.
            if (!PopoverHarness::shown(item)) {
                // Compared by class name, as QQuickText is private to Qt Quick and has no public
                // header.
                if (!item->inherits("QQuickText"))
                    problems << "listed while hidden: " + describe(iface);
                else if (!iface->state().invisible)
                    problems << "hidden but not marked so: " + describe(iface);
                continue;
            }
            if (!pressable(iface))
                continue;
            ++controls;
            const QString name = iface->text(QAccessible::Name);
            if (name.trimmed().isEmpty())
                problems << "no name: " + describe(iface);
            else if (names.contains(name))
                problems << "the same name twice: " + describe(iface) + " and " + names.value(name);
            // Stored for unnamed controls too, but those are reported by the first branch, so they
            // never count as duplicates.
            names.insert(name, describe(iface));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Keeps the loop from passing on a page where no controls were listed at all.
        QVERIFY(controls >= 2);

        if (scene == QLatin1String("drives")) {
            QVERIFY2(names.contains(L10n::tr("a11y.eject", "BACKUP")), qPrintable(names.keys().join(", ")));
            // The visible label stays the short one; only the accessible name carries the drive.
            QCOMPARE(s.find("eject.BACKUP")->property("text").toString(), L10n::tr("action.eject"));
        } else if (scene == QLatin1String("holders")) {
            QVERIFY2(names.contains(L10n::tr("a11y.quit", "Photos")), qPrintable(names.keys().join(", ")));
            QVERIFY2(names.contains(L10n::tr("a11y.forceQuit", "Text Editor")), qPrintable(names.keys().join(", ")));
        } else if (scene == QLatin1String("confirm")) {
            // The card is announced as a dialog with its question.
            const QVariantMap confirm = s.harness.model->property("confirm").toMap();
            // This card is the dialog's interface and hides the Volume of the same name within the
            // block.
            QAccessibleInterface *card = QAccessible::queryAccessibleInterface(s.find("confirm.card"));
            QVERIFY(card && all.contains(card));
            QCOMPARE(card->role(), QAccessible::Dialog);
            QCOMPARE(card->text(QAccessible::Name), confirm.value("title").toString());
            QCOMPARE(card->text(QAccessible::Description), confirm.value("message").toString());
        }
    }

    // An open confirmation keeps the keyboard: it starts on Cancel, Tab and Backtab go round its
    // two buttons and never to the page under it, and closing it gives the focus back.
    void theKeyboardStaysInAnOpenConfirmation_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("opener");
        QTest::newRow("force eject of a drive") << "drives" << "eject.CARD";
        QTest::newRow("force quit") << "holders" << "force.Text Editor";
        QTest::newRow("forced eject, no response") << "unknown" << "forceEject";
    }
    // Opens the confirmation with Space on the opener, goes round its buttons in both directions,
    // then dismisses it and checks that nothing was ejected or killed.
    void theKeyboardStaysInAnOpenConfirmation()
    {
        QFETCH(QString, scene);
        QFETCH(QString, opener);
        Scene s(scene);
        QQuickWindow *window = s.window();
        // Activation arrives asynchronously, and key focus cannot be relied on until the window
        // has it.
        QTRY_VERIFY(QGuiApplication::focusWindow() == window);
        QQuickItem *start = s.find(opener);
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        s.harness.render();
        QVERIFY(s.harness.model->confirm().has_value());
        const auto focused = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
        QCOMPARE(focused(), QStringLiteral("confirm.cancel"));
        // visualFocus is true only for focus that came by keyboard, so Cancel also has to show
        // where the focus is.
        QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());

        QStringList forward, backward;
        // Four steps are two full rounds of the two buttons. Starting on Cancel they give ok,
        // cancel, ok, cancel and end on Cancel again, so the way back starts from the same place
        // and expects the same list.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            forward << focused();
        }
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(window, Qt::Key_Backtab);
            backward << focused();
        }
        const QStringList round{"confirm.ok", "confirm.cancel", "confirm.ok", "confirm.cancel"};
        QCOMPARE(forward, round);
        QCOMPARE(backward, round);

        // Space presses the focused card button, not the one underneath.
        const int unmounts = s.harness.backend.unmountCalls.size();
        // Focus is on Cancel here. The "holders" and "unknown" scenes have already made an unmount
        // call, hence the comparison with the count taken before rather than with zero.
        QTest::keyClick(window, Qt::Key_Space);
        s.harness.render();
        QVERIFY(!s.harness.model->confirm().has_value());
        QCOMPARE(s.harness.backend.unmountCalls.size(), unmounts);
        QVERIFY(s.harness.backend.killed.isEmpty());
        QCOMPARE(focused(), opener);
    }

    // A control focused from the keyboard draws a ring in the focus colour around it, light and
    // dark; a click focuses without one.
    void keyboardFocusShowsARing_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        const QList<std::pair<const char *, const char *>> rows{
            {"drives", "eject.DISK"},        {"holders", "force.Text Editor"}, {"holders", "back"},
            {"consent", "consent.privacy"},  {"consent", "consent.agree"},     {"welcome", "welcome.login"},
            {"drives", "settings"},
        };
        // Seven controls in two appearances make 14 rows.
        for (bool dark : {false, true})
            for (const auto &[scene, control] : rows)
                QTest::addRow("%s: %s, %s", scene, control, dark ? "dark" : "light") << scene << control << dark;
    }
    // Reads the ring's colour from its border and looks for it in a picture of the window, so a
    // ring that is visible but covered or clipped fails too.
    void keyboardFocusShowsARing()
    {
        QFETCH(QString, scene);
        QFETCH(QString, control);
        QFETCH(bool, dark);
        Appearance::shared().force(dark);
        // Goes back to light even when a check returns early; otherwise the tests after this one
        // would run dark.
        auto light = qScopeGuard([] { Appearance::shared().force(false); });
        Scene s(scene);
        QQuickWindow *window = s.window();
        QTRY_VERIFY(QGuiApplication::focusWindow() == window);
        QQuickItem *item = s.find(control);
        QVERIFY(item);
        QQuickItem *ring = PopoverHarness::findIn(item, "focusRing");
        QVERIFY2(ring, "no focus ring in the control");

        item->forceActiveFocus(Qt::TabFocusReason);
        s.harness.render();
        QVERIFY(PopoverHarness::shown(ring));
        // The ring's outer edge, halfway down its left side, is drawn in the focus colour.
        auto *pen = ring->property("border").value<QObject *>();
        QVERIFY(pen);
        const QColor focus = pen->property("color").value<QColor>();
        const qreal dpr = window->devicePixelRatio();
        // Sum of the three channel differences, from 0 for equal colours to 765 for black against
        // white.
        const auto distance = [&](const QColor &c) {
            return std::abs(c.red() - focus.red()) + std::abs(c.green() - focus.green()) + std::abs(c.blue() - focus.blue());
        };
        // The closest to the focus colour across the ring's left side, halfway down (its edge is
        // smoothed), once the page has faded in.
        const auto drawn = [&] {
            const QImage shot = window->grabWindow();
            // Taken anew for each picture, because the ring may still move while the page settles.
            const QRectF r = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
            QColor best;
            for (int dx = 0; dx < 4; ++dx) {
                // The picture is in device pixels, the rectangle in logical ones: with a ratio of
                // 2, a left edge at 10 and dx 1 this reads column 22.
                const QColor c = shot.pixelColor(int((r.left() + dx) * dpr), int(r.center().y() * dpr));
                // best starts out invalid, so the first pixel is taken whatever its colour.
                if (!best.isValid() || distance(c) < distance(best))
                    best = c;
            }
            return best;
        };
        // Takes new pictures until one matches. Less than 24 in total allows about 8 per channel,
        // enough for smoothing.
        QTRY_VERIFY2(distance(drawn()) < 24, qPrintable(drawn().name() + " drawn where the ring is, not " + focus.name()));

        // Focus from a click: no ring.
        // (pressed, and released away from it so that nothing is clicked).
        item->setFocus(false);
        s.harness.render();
        QVERIFY(!item->hasActiveFocus());
        // The press alone moves the focus; letting go at (1, 1) keeps the control from acting,
        // which could replace the page and the ring with it.
        QTest::mousePress(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(1, 1));
        s.harness.render();
        QVERIFY(item->hasActiveFocus());
        QVERIFY(!PopoverHarness::shown(ring));
    }

    // Tab through a list taller than the popover: each control it reaches is scrolled into
    // view, going down and coming back up.
    void tabScrollsTheFocusedControlIntoView()
    {
        Scene s("drives");
        QList<Volume> many;
        // Device letters run from sdf to sds, one disk per volume, so the list shows 14 separate
        // drives rather than partitions of a few.
        for (int i = 0; i < 14; ++i)
            many << sized(makeVolume(QStringLiteral("/media/ada/V%1").arg(i), QStringLiteral("VOLUME%1").arg(i),
                                     QStringLiteral("sd%1").arg(QChar('f' + i)) + "1", QStringLiteral("sd%1").arg(QChar('f' + i))),
                          64 * GB, 10 * GB);
        s.harness.list(many);
        s.harness.render();
        QQuickWindow *window = s.window();
        QTRY_VERIFY(QGuiApplication::focusWindow() == window);
        QQuickItem *scroll = s.find("scroll");
        // If the list fitted, nothing would need scrolling and the checks below would prove
        // nothing.
        QVERIFY(scroll && scroll->property("scrolls").toBool());
        // The scrolling item stays where it is while its content moves, so measuring it once is
        // enough.
        const QRectF viewport = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));

        s.find("eject.VOLUME0")->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        int scrolledDown = 0;
        for (int step = 0; step < 40; ++step) {
            // Twenty steps down are more than the 13 needed to get from VOLUME0 to VOLUME13;
            // twenty back return the focus to where it began.
            QTest::keyClick(window, step < 20 ? Qt::Key_Tab : Qt::Key_Backtab);
            s.harness.render();
            QQuickItem *item = window->activeFocusItem();
            QVERIFY(item);
            if (!item->objectName().startsWith(QLatin1String("eject.")))
                continue; // the footer, outside the scrolled part
            reached << item->objectName();
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // The whole button has to be inside, not just a part of it.
            QVERIFY2(viewport.contains(r), qPrintable(item->objectName() + " is out of view"));
            // Keeps the furthest position, as the list is back near its top when the loop ends.
            scrolledDown = std::max(scrolledDown, int(scroll->property("contentY").toReal()));
        }
        QVERIFY(reached.contains("eject.VOLUME13"));
        QVERIFY(scrolledDown > 0);
        QCOMPARE(reached.last(), QStringLiteral("eject.VOLUME0"));
    }

    // The settings window answers the keys of any window: Ctrl+W and Escape close it, Ctrl+Q
    // quits the application.
    void theSettingsWindowClosesAndQuitsByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false << true;
        // The counter-check: the plain letter must neither close the window nor quit.
        QTest::newRow("W alone") << int(Qt::Key_W) << int(Qt::NoModifier) << false << false;
    }
    // Sends one key to the settings window and checks both effects in each row, so a key that
    // closes must not also quit, and the other way round.
    void theSettingsWindowClosesAndQuitsByKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QFETCH(bool, quits);
        Scene s("settings");
        // A spy of its own: the Scene's quits listens to the popover's signal, not to this
        // window's.
        QSignalSpy quit(s.settings.get(), &SettingsWindow::quitApp);
        s.settings->requestActivate();
        QTRY_VERIFY(QGuiApplication::focusWindow() == s.settings.get());
        QTest::keyClick(s.settings.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        s.harness.render();
        QCOMPARE(!s.settings->isVisible(), closes);
        // Compares the count, so a shortcut that fires twice fails as well.
        QCOMPARE(quit.size(), quits ? 1 : 0);
    }
};

// The generated .moc is included below because the Q_OBJECT class is defined in this source file,
// not in a header.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
