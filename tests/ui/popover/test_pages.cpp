// The holders, file and no-response pages, onboarding and the settings window, rendered offscreen
// against the model on the fake backend.
#include "popoverharness.h"

#include "appservices.h"
#include "services/updatechecker.h"
#include "settingswindow.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace std::chrono_literals;

namespace {

// The volume the tests below list, refuse and eject: partition sdc1 on disk sdc, mounted at
// /media/ada/CARD.
const Volume card = makeVolume("/media/ada/CARD", "CARD", "sdc1", "sdc");

// The card refused as busy, held by the given groups, all alive.
void refuseWith(PopoverHarness &h, const QList<HolderGroup> &groups)
{
    h.list({card});
    // The answers must be in place before eject() below, because that call is what asks for them.
    // A busy outcome sends the model looking for holders.
    h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::busy(), card}; };
    // The groups are captured by value, so the answer stays valid after this function returns and
    // can be asked again on a retry or rescan.
    h.backend.holdersAnswer = [groups](const HoldTarget &) { return groups; };
    for (const HolderGroup &g : groups)
        for (const qint32 pid : g.pids())
            h.backend.alive += pid;
    // By the time render() is done the refusal has been handled. With at least one group the
    // holders page is up; with an empty list it is the unknown page instead.
    h.model->eject(h.model->drives().first());
    h.render();
}

// Looks the item up afresh on each call, so it can be used again after a render that added or
// replaced items.
bool shown(PopoverHarness &h, const QString &name)
{
    return PopoverHarness::shown(h.find(name));
}

// A missing item gives an empty string, so a comparison with the expected text fails with a
// readable message instead of dereferencing null.
QString text(PopoverHarness &h, const QString &name)
{
    QQuickItem *item = h.find(name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

// Each test builds its own harness and fake backend, but Prefs, Consent and AppServices are shared
// by the whole process. A test that depends on them has to set them first and must not leave
// behind anything that refers to its own locals.
class TestPages : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    // Runs once, before the first harness exists. The temporary directory takes the place of the
    // user's configuration, which is also where the login item test below puts its blocking file.
    void initTestCase()
    {
        ModelHarness::isolatePreferences(config);
        Appearance::shared().force(false);
    }

    void whileScanningOnlyTheScanningLineShows()
    {
        PopoverHarness h;
        h.list({card});
        // Set before the holders are asked for, so the scan stays unanswered and the page can be
        // examined in its scanning state.
        h.backend.holdScans = true;
        h.model->showHolders(card.mountPath);
        h.render();
        QCOMPARE(h.model->page(), Page::holders);
        QVERIFY(shown(h, "scanning"));
        QVERIFY(!shown(h, "header.subtitle"));
        QVERIFY(!shown(h, "retry"));
        // Here the row must not exist at all, which is stricter than not being shown.
        QVERIFY(!h.find("holder.editor"));
    }

    void retryOnTheHoldersPageEjectsAgain()
    {
        PopoverHarness h;
        refuseWith(h, {makeGroup("editor", {10})});
        QCOMPARE(h.model->page(), Page::holders);
        QCOMPARE(text(h, "header.subtitle"), L10n::trn("holders.count", 1));
        QVERIFY(shown(h, "retry"));
        h.click(h.find("retry"));
        // The first call is the eject inside refuseWith, the second comes from the click on retry.
        QCOMPARE(h.backend.unmountCalls.size(), 2);
    }

    void anEmptyHoldersPageShowsCountZeroAndRetry()
    {
        // The model moves on from an empty list at once; the page alone must still read right.
        PopoverHarness h;
        h.list({card});
        // The page is built straight from its QML file, because an eject refused without holders
        // would lead to the unknown page and never show this one.
        QQmlComponent component(h.view->engine(), QUrl("qrc:/qt/qml/Vornik/Ui/HoldersPage.qml"));
        // Takes the place of the record the model would supply: no groups, and neither a scan nor
        // a retry under way.
        const QVariantMap info{{"title", "CARD"}, {"groups", QVariantList{}}, {"scanning", false},
                               {"retrying", false}, {"quitting", QVariantMap{}}};
        // The pointer owns the page, since setParentItem() below sets only the visual parent.
        // Being declared after the harness, the page is destroyed before the engine and window it
        // uses.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"model", QVariant::fromValue(h.model.get())}, {"info", info}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *page = qobject_cast<QQuickItem *>(object.get());
        // Without a visual parent in the window the page would be neither laid out nor reachable
        // by the click further down.
        page->setParentItem(h.root());
        h.render();
        auto *subtitle = PopoverHarness::findIn(page, "header.subtitle");
        QVERIFY(subtitle && PopoverHarness::shown(subtitle));
        QCOMPARE(subtitle->property("text").toString(), L10n::trn("holders.count", 0));
        auto *retry = PopoverHarness::findIn(page, "retry");
        QVERIFY(retry && PopoverHarness::shown(retry));
        h.click(retry);
        QCOMPARE(h.backend.unmountCalls.size(), 0); // nothing to retry: the model has no holders page
    }

    void anEmptyFilePageOffersToCheckAgain()
    {
        PopoverHarness h;
        h.list({card});
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        // Opening for writing creates the empty file, and the temporary QFile closes it again at
        // the end of the statement.
        QFile(path).open(QIODevice::WriteOnly);
        h.model->check(QUrl::fromLocalFile(path));
        // The scan finishes through the event loop, so the test waits both for the file record to
        // exist and for its scanning flag to clear.
        QTRY_VERIFY(h.model->file() && !h.model->file()->scanning);
        h.render();
        QVERIFY(shown(h, "file.none"));
        QVERIFY(!shown(h, "header.subtitle"));
        QVERIFY(!shown(h, "retry"));
        h.click(h.find("file.again"));
        // One scan came from check() and the second from the button. The next line makes sure the
        // repeat asked about the same path.
        QTRY_COMPARE(h.backend.scans.size(), 2);
        QCOMPARE(std::get<PathTarget>(h.backend.scans[1]).path, path);
    }

    void aSystemServiceShowsItsRoleAndCannotBeQuit()
    {
        PopoverHarness h;
        // The third argument makes the indexer a system service. Its row gets a role label and no
        // Quit button, yet it still counts as a holder, hence the 2 in the subtitle.
        refuseWith(h, {makeGroup("indexer", {20}, SystemRole::spotlight), makeGroup("editor", {10})});
        QVERIFY(shown(h, "role.spotlight"));
        QVERIFY(!shown(h, "quit.indexer"));
        QVERIFY(shown(h, "quit.editor"));
        QCOMPARE(text(h, "header.subtitle"), L10n::trn("holders.count", 2));
        h.click(h.find("quit.editor"));
        // Comparing the whole list also proves that process 20, the system service, was left
        // alone.
        QCOMPARE(h.backend.terminated, QList<qint32>{10});
        h.render();
        QVERIFY(shown(h, "quitting.editor"));
        QVERIFY(!shown(h, "quit.editor"));
    }

    void processesTheScanCouldNotInspectAreCountedBelowTheList()
    {
        PopoverHarness h;
        // Has to be set before refuseWith, which runs the scan that reports this number.
        h.backend.unreadable = 3;
        refuseWith(h, {makeGroup("editor", {10})});
        QVERIFY(shown(h, "uninspectable"));
        QCOMPARE(text(h, "uninspectable"), L10n::trn("holders.uninspectable", 3));
        // The line above compares the page with the translation table; this literal also pins the
        // English wording and its plural form.
        QCOMPARE(text(h, "uninspectable"), "3 processes could not be inspected");

        // A second harness with the backend's default count shows that the line is absent when
        // every process could be inspected.
        PopoverHarness all;
        refuseWith(all, {makeGroup("editor", {10})});
        QVERIFY(!shown(all, "uninspectable"));
    }

    void quittingTurnsIntoForceQuitAndForcingShowsOnlyASpinner()
    {
        PopoverHarness h;
        // Lowers the waiting time before force quitting is offered, so that advancing the fake
        // clock by 1500 ms is enough to pass it.
        h.model->forceAfter = 1;
        const HolderGroup editor = makeGroup("editor", {10});
        refuseWith(h, {editor});
        h.click(h.find("quit.editor"));
        h.clock.advance(1500ms);
        h.render();
        QVERIFY(shown(h, "force.editor"));
        QVERIFY(!shown(h, "quitting.editor"));
        h.click(h.find("force.editor"));
        // The click on Force Quit only opens a confirmation. Process 10 is killed after confirm.ok
        // is clicked.
        QVERIFY(h.model->confirm());
        h.render();
        h.click(h.find("confirm.ok"));
        QCOMPARE(h.backend.killed, QList<qint32>{10});
        h.render();
        QVERIFY(shown(h, "forcing.editor"));
        // The row shows one state at a time: quit, quitting, force, forcing. Reaching the last
        // must hide the other three.
        for (const char *gone : {"quit.editor", "quitting.editor", "force.editor"})
            QVERIFY2(!shown(h, gone), gone);
    }

    void theNoResponsePageCountsDownAndRetriesAtOnceWhenClicked()
    {
        PopoverHarness h;
        h.list({card});
        // A timeout, unlike a busy refusal, says nothing about holders, so the model goes to the
        // unknown page.
        h.backend.unmountAnswer = [](const UnmountCall &) { return UnmountResult{UnmountOutcome::timedOut(), card}; };
        h.model->eject(h.model->drives().first());
        h.render();
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.find("unknown.symbol")->property("symbol").toString(), "wifi.exclamationmark");
        QCOMPARE(text(h, "retry10"), L10n::tr("action.retry10"));
        QVERIFY(shown(h, "forceEject"));

        // Starts the countdown at 10. One second on the fake clock takes it to 9, without any real
        // waiting.
        h.click(h.find("retry10"));
        h.render();
        QCOMPARE(text(h, "countdown"), L10n::tr("unknown.retryingIn", "10"));
        h.clock.advance(1s);
        h.render();
        QCOMPARE(text(h, "countdown"), L10n::tr("unknown.retryingIn", "9"));

        // Set before the click so that the second unmount stays unanswered; otherwise the retrying
        // state would be over before it could be checked.
        h.backend.holdUnmounts = true;
        h.click(h.find("countdown"));
        // The first attempt was the eject above. The second starts at the click, with 9 seconds
        // still on the countdown.
        QCOMPARE(h.backend.unmountCalls.size(), 2);
        h.render();
        QVERIFY(shown(h, "retrying"));
        for (const char *gone : {"countdown", "retry10", "forceEject"})
            QVERIFY2(!shown(h, gone), gone);
    }

    void aBusyRefusalWithoutHoldersShowsTheQuestionMark()
    {
        PopoverHarness h;
        // Busy, but with no group to blame: the model shows the unknown page, with a different
        // symbol from the timeout case.
        refuseWith(h, {});
        QCOMPARE(h.model->page(), Page::unknown);
        QCOMPARE(h.find("unknown.symbol")->property("symbol").toString(), "questionmark.circle");
        h.click(h.find("forceEject"));
        // Forcing is not carried out by the click itself; it first asks for confirmation.
        QVERIFY(h.model->confirm());
    }

    void decliningAndGoingBackStoresNothing()
    {
        // With (false, false) the harness opens on the consent page, with (true, false) on the
        // welcome page.
        PopoverHarness h(false, false);
        QCOMPARE(h.model->page(), Page::consent);
        QVERIFY(!shown(h, "footer"));
        h.click(h.find("consent.decline"));
        QCOMPARE(h.model->page(), Page::declined);
        h.render();
        h.click(h.find("declined.back"));
        QCOMPARE(h.model->page(), Page::consent);
        QVERIFY(Consent::level() < 1);
        // The date is checked as well as the level, since a stored date alone would already be a
        // trace of the visit.
        QVERIFY(!Prefs::shared().contains(Consent::dateKey));
    }

    void returnTriggersEachOnboardingPagesDefault()
    {
        PopoverHarness h(false, false);
        // Key events reach the page's items only once the window has the focus, which the platform
        // grants asynchronously.
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        QTest::keyClick(h.view.get(), Qt::Key_Return);
        QCOMPARE(h.model->page(), Page::welcome);
        QVERIFY(Consent::isGiven());

        int asked = 0;
        // Replaces the shared hook with a counter, so that leaving the welcome page can be seen to
        // ask for permission exactly once.
        AppServices::shared().requestNotificationPermission = [&asked] { ++asked; };
        h.render();
        QTest::keyClick(h.view.get(), Qt::Key_Return);
        QCOMPARE(h.model->page(), Page::drives);
        QVERIFY(Prefs::shared().boolValue(Prefs::seenWelcome));
        QCOMPARE(asked, 1);
        // The counter lambda refers to a local variable while AppServices outlives this test, so
        // the hook is replaced before that variable goes away.
        AppServices::shared().requestNotificationPermission = [] {};

        // The first half of the test stored consent, which has to be taken back before a harness
        // can start without it.
        Consent::withdraw();
        PopoverHarness declined(false, false);
        declined.model->setPageName("declined");
        declined.render();
        // Quit is observed as a signal from the view, so the test process itself keeps running.
        QSignalSpy quit(declined.view.get(), &PopoverView::quitApp);
        QTRY_VERIFY(QGuiApplication::focusWindow() == declined.view.get());
        QTest::keyClick(declined.view.get(), Qt::Key_Return);
        QCOMPARE(quit.size(), 1);
    }

    // Return presses the focused button; only with none focused does the page's default act.
    // Consent is stored only when "Agree" itself is pressed.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("focused"); // empty: nothing focused
        QTest::addColumn<QString>("reached");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("quits");
        // With nothing focused the consent page's default acts, giving the same result as pressing
        // Agree itself.
        QTest::newRow("consent, nothing focused") << "consent" << "" << "welcome" << true << false;
        QTest::newRow("consent, Agree") << "consent" << "consent.agree" << "welcome" << true << false;
        QTest::newRow("consent, No Thanks") << "consent" << "consent.decline" << "declined" << false << false;
        QTest::newRow("declined, Quit") << "declined" << "declined.quit" << "declined" << false << true;
        QTest::newRow("declined, Back") << "declined" << "declined.back" << "consent" << false << false;
        // Return does not flip a focused switch: the page's default runs and leads on to the
        // drives page. Consent is true here because the harness starts with it.
        QTest::newRow("welcome, the login switch") << "welcome" << "welcome.login" << "drives" << true << false;
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, page);
        QFETCH(QString, focused);
        QFETCH(QString, reached);
        QFETCH(bool, consent);
        QFETCH(bool, quits);
        // The welcome page comes after consent, so only its row starts with consent given.
        const bool welcome = page == QLatin1String("welcome");
        // Preferences persist from row to row, and the Agree rows store both consent and its date.
        // Clearing them keeps a later row from passing or failing on old values.
        Consent::withdraw();
        Prefs::shared().remove(Consent::dateKey);
        PopoverHarness h(welcome, false);
        h.model->setPageName(page);
        h.render();
        QSignalSpy quit(h.view.get(), &PopoverView::quitApp);
        QTRY_VERIFY(QGuiApplication::focusWindow() == h.view.get());
        if (!focused.isEmpty()) {
            QQuickItem *item = h.find(focused);
            QVERIFY2(item, qPrintable(focused));
            item->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(item->hasActiveFocus());
        }
        // Return on the welcome page asks for notification permission, so the hook is a harmless
        // stub here.
        AppServices::shared().requestNotificationPermission = [] {};
        QTest::keyClick(h.view.get(), Qt::Key_Return);
        QCOMPARE(h.model->pageName(), reached);
        QCOMPARE(Consent::isGiven(), consent);
        // The date has to be present exactly when consent is, in the refusing rows as well as in
        // the agreeing ones.
        QCOMPARE(Prefs::shared().contains(Consent::dateKey), consent);
        QCOMPARE(quit.size(), quits ? 1 : 0);
    }

    void aLoginItemThatCannotBeWrittenStaysOffWithTheReasonInRed()
    {
        PopoverHarness h(true, false);
        QCOMPARE(h.model->page(), Page::welcome);
        // The autostart folder's place is taken by a file: the entry cannot be written.
        QFile blocker(config.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        h.render();
        QQuickItem *toggle = h.find("welcome.login");
        QVERIFY(!toggle->property("checked").toBool());
        h.click(toggle);
        h.render();
        // The switch follows what was really written, not the click, so it has to be off again
        // after the failure.
        QVERIFY(!toggle->property("checked").toBool());
        QQuickItem *error = h.find("login.error");
        QVERIFY(PopoverHarness::shown(error));
        // Only the first ten characters are compared, because the reason filled into the message
        // depends on the system.
        QVERIFY(error->property("text").toString().startsWith(L10n::tr("login.error", "").left(10)));
        // Both sides go through QColor::name(), so the letter case of the hex digits does not
        // matter.
        QCOMPARE(error->property("color").value<QColor>().name(), QColor("#C01C28").name());
        // The directory is shared by the whole class; left in place, the file would block the
        // autostart folder for later tests too.
        QFile::remove(blocker.fileName());
    }

    void theCheckButtonWaitsForTheCheckAndAFailureShowsInRed()
    {
        ModelHarness h;
        UpdateChecker updates(h.clock);
        Pending<UpdateFeed::CheckOutcome> answer;
        // The lambda's copy of the answer shares its state with the local one, which is why
        // answering below completes the check. The coroutine reads its capture from the closure
        // held in the stub, so the stub must not be replaced while a check is pending.
        updates.stub = [answer]() mutable -> QCoro::Task<UpdateFeed::CheckOutcome> {
            co_return co_await answer.future();
        };
        // Declared after the checker it refers to, so the window is destroyed first.
        SettingsWindow window(updates);
        window.show();
        QQuickItem *check = PopoverHarness::findIn(window.content(), "settings.checkNow");
        QVERIFY(check && check->isEnabled());
        // This window is no PopoverHarness view, so the button's centre is converted to window
        // coordinates by hand.
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          check->mapToScene(QPointF(check->width() / 2, check->height() / 2)).toPoint());
        ModelHarness::settle();
        QCOMPARE(updates.status(), UpdateChecker::Status::checking);
        // While disabled, the button cannot start a second check on top of the pending one.
        QVERIFY(!check->isEnabled());

        answer.answer(UpdateFeed::FeedError::offline);
        ModelHarness::settle();
        QCOMPARE(updates.status(), UpdateChecker::Status::failed);
        QVERIFY(check->isEnabled());
        QQuickItem *status = PopoverHarness::findIn(window.content(), "update.status");
        QVERIFY(status && PopoverHarness::shown(status));
        QCOMPARE(status->property("text").toString(), L10n::tr("update.offline"));
        QCOMPARE(status->property("color").value<QColor>().name(), QColor("#C01C28").name());
        QCOMPARE(PopoverHarness::findIn(window.content(), "settings.version")->property("text").toString(),
                 L10n::tr("settings.version", UpdateChecker::currentVersion(), UpdateChecker::currentBuild()));
    }

    // A desktop entry's Icon= can name anything: a missing theme icon, a file that is no image,
    // a path that does not exist. The row then shows the generic program icon at the same size.
    void aBrokenIconFallsBackToTheProgramIcon_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::newRow("unknown theme name") << "no-such-icon-anywhere";
        QTest::newRow("missing file") << "/nonexistent/icons/app.png";
        // A file that does exist and can be read but does not decode as an image, unlike the
        // missing file above.
        QTest::newRow("not an image") << QString(VORNIK_SOURCE_DIR "/README.md");
        QTest::newRow("empty") << "";
        QTest::newRow("relative path") << "../../icons/app.svg";
    }
    void aBrokenIconFallsBackToTheProgramIcon()
    {
        QFETCH(QString, icon);
        PopoverHarness h;
        h.backend.iconAnswer = icon;
        refuseWith(h, {makeGroup("editor", {10})});
        QQuickItem *appIcon = h.find("holder.icon.editor");
        QVERIFY(appIcon);
        // Loading an icon can fail later than the render, so the test waits for the fallback to
        // appear.
        QTRY_VERIFY(PopoverHarness::shown(PopoverHarness::findIn(appIcon, "appIconFallback")));
        QCOMPARE(appIcon->width(), 32.0);
        // The fallback must also stay within its row, which a wrong size or position would break.
        QVERIFY(h.sceneRect(h.find("holder.editor")).contains(h.sceneRect(appIcon)));
    }

    void hostileNamesAndPathsKeepTheRowInShape_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("4,000 characters") << QString(4000, QChar('n')) << "/media/ada/CARD/" + QString(4000, QChar('p'));
        QTest::newRow("newline in the path") << "editor" << "/media/ada/CARD/two\nlines.txt";
        QTest::newRow("markup") << "<b>bold</b> & co" << "/media/ada/CARD/<i>x</i>";
    }
    void hostileNamesAndPathsKeepTheRowInShape()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        PopoverHarness h;
        HolderGroup g = makeGroup(name, {10});
        g.paths = {path};
        refuseWith(h, {g});
        // Object names contain the holder's name unchanged, so the lookup works with 4,000
        // characters or markup in it.
        QQuickItem *row = h.find("holder." + name);
        QQuickItem *label = h.find("holder.name." + name);
        QQuickItem *pathText = h.find("holder.path." + name);
        QQuickItem *quit = h.find("quit." + name);
        QVERIFY(row && label && pathText && quit);
        const QRectF rowRect = h.sceneRect(row);
        // The half pixel allows for rounding in the layout. A long name must be cut short rather
        // than widen the row past the window.
        QVERIFY(rowRect.right() <= h.root()->width() + 0.5);
        QVERIFY(rowRect.contains(h.sceneRect(quit)));
        QVERIFY(!h.sceneRect(label).intersects(h.sceneRect(quit)));
        // The path with a newline would give 2 lines if it were shown as it is; the row must keep
        // it to one.
        QCOMPARE(pathText->property("lineCount").toInt(), 1);
        QCOMPARE(pathText->property("path").toString(), path); // the tooltip keeps it whole
        QCOMPARE(label->property("lineCount").toInt(), 1);
    }
};

// Supplies main() with the application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPages)
#include "test_pages.moc"
