// The application shell on a real X server (Xvfb) and a private session bus whose tray host is
// the test: the status icon registers and follows the drives, activation toggles the popover,
// first run opens the consent page by itself, Escape and focus loss close the popover in the
// right order, notification clicks are routed, activation tokens reach the window, a window left
// behind others lets results be notified, the file chooser never waits on a dead share, and under
// a test runner nothing but the menu exists. The demonstration drives stand in for the system's.
#include "look/appearance.h"
#include "autohide.h"
#include "filechooser.h"
#include "desktopsession.h"
#include "fakenotifications.h"
#include "hungmount.h"
#include "services/consent.h"
#include "services/l10n.h"
#include "services/links.h"
#include "services/prefs.h"
#include "volumes/pathchecks.h"
#include "shell.h"
#include "traywatcher.h"
#include "trayicon.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using ModelTypes::Page;

namespace {

struct ToolTip {
    QString title;
    QString text;
};

QVariant itemProperty(const QString &item, const QString &name)
{
    const int slash = item.indexOf(QLatin1Char('/'));
    const QString service = slash < 0 ? item : item.left(slash);
    // Over the host's own connection, as a panel would ask, and without blocking: the item
    // answers from this thread's event loop.
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    QDBusPendingCall pending = QDBusConnection(QStringLiteral("trayhost")).asyncCall(get, 5000);
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, 6000);
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// An a(iiay) array of pixmaps (ARGB32, network byte order): the largest, as an image.
QImage largestPixmap(const QDBusArgument &arg)
{
    QImage best;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray data;
        arg.beginStructure();
        arg >> w >> h >> data;
        arg.endStructure();
        if (w <= best.width() || data.size() != w * h * 4)
            continue;
        QImage image(w, h, QImage::Format_ARGB32);
        for (int i = 0; i < w * h; ++i) {
            const auto *p = reinterpret_cast<const uchar *>(data.constData()) + 4 * i;
            image.setPixel(i % w, i / w, qRgba(p[1], p[2], p[3], p[0]));
        }
        best = image;
    }
    arg.endArray();
    return best;
}

ToolTip toolTipOf(const QString &item)
{
    // (s a(iiay) s s): icon name, pixmaps, title, text
    const auto arg = itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    ToolTip tip;
    QString iconName;
    arg.beginStructure();
    arg >> iconName;
    largestPixmap(arg);
    arg >> tip.title >> tip.text;
    arg.endStructure();
    return tip;
}

QImage iconOf(const QString &item)
{
    return largestPixmap(itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
}

bool hasDot(const QImage &image)
{
    const int s = image.width();
    for (int y = s - s / 5; y < s; ++y)
        for (int x = s - s / 5; x < s; ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                return true;
    return false;
}

void call(const QString &item, const QString &method, const QVariantList &args)
{
    const int slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage message = QDBusMessage::createMethodCall(slash < 0 ? item : item.left(slash),
                                                          QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.kde.StatusNotifierItem"), method);
    message.setArguments(args);
    QDBusConnection(QStringLiteral("trayhost")).send(message);
}

// The mean colour of the symbol's opaque pixels: light on a dark panel, dark on a light one.
int inkLightness(const QImage &image)
{
    int sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200) {
                sum += QColor(image.pixel(x, y)).lightness();
                ++count;
            }
    return count ? sum / count : -1;
}

QList<Drive> drivesOfKind(AppModel &model, DriveKind kind)
{
    QList<Drive> found;
    for (const Drive &d : model.drives())
        if (d.kind() == kind)
            found << d;
    return found;
}

void agreed(bool consent, bool seenWelcome)
{
    if (consent)
        Consent::give(QDateTime::currentDateTime());
    else
        Consent::withdraw();
    Prefs::shared().setValue(Prefs::seenWelcome, seenWelcome);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

public:
    TestShell(TrayWatcher &watcher, FakeNotifications &notifications)
        : watcher(watcher)
        , notifications(notifications)
    {
    }

private:
    TrayWatcher &watcher;
    FakeNotifications &notifications;

    // A started shell on the demo drives, and its status item as the host sees it.
    QString startShell(Shell &shell)
    {
        const int before = int(watcher.items().size());
        shell.start();
        if (!QTest::qWaitFor([&] { return watcher.items().size() > before; }, 10000))
            return {};
        return watcher.items().constLast();
    }

private slots:
    void underATestRunnerOnlyTheMenuExists()
    {
        qputenv(Shell::testVariable, "1");
        Shell shell(Shell::Options{true});
        shell.start();
        qunsetenv(Shell::testVariable);
        QVERIFY(!shell.model());
        QVERIFY(!shell.popover());
        QVERIFY(shell.tray() && !shell.tray()->isVisible());
        QTest::qWait(500);
        QVERIFY(watcher.items().isEmpty());
    }

    void firstLaunchOpensTheConsentPageByItself()
    {
        agreed(false, false);
        Shell shell(Shell::Options{true});
        QVERIFY(!startShell(shell).isEmpty());
        QVERIFY(!shell.popoverShown()); // not at once: 0.6 s later
        QTRY_VERIFY_WITH_TIMEOUT(shell.popoverShown(), 5000);
        QCOMPARE(shell.model()->page(), Page::consent);
        QCOMPARE(shell.popover()->mode(), Popover::Mode::popover);
        QVERIFY(shell.popover()->window()->flags().testFlag(Qt::FramelessWindowHint));
    }

    // Until the first click the icon holds no pages: no popover, no Qt Quick window (and so no
    // QML engine). The click builds them and opens on the drives page; later clicks reuse them.
    void anIdleIconHoldsNoPagesUntilTheFirstClick()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true});
        const QString item = startShell(shell);
        QVERIFY(!item.isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        QTest::qWait(Shell::firstRunDelayMs + 200);
        QVERIFY(!shell.popover());
        for (QWindow *window : QGuiApplication::allWindows())
            QVERIFY2(!qobject_cast<QQuickWindow *>(window), qPrintable(window->objectName()));

        call(item, "Activate", {0, 0});
        QTRY_VERIFY(shell.popoverShown());
        QCOMPARE(shell.model()->page(), Page::drives);
        QVERIFY(shell.popover()->frame());
        QTRY_VERIFY(shell.popover()->frame()->findChild<QQuickItem *>(QStringLiteral("page.drives")));
        Popover *built = shell.popover();
        QTest::qWait(AutoHide::settleMs);
        call(item, "Activate", {0, 0});
        QTRY_VERIFY(!shell.popoverShown());
        QTest::qWait(AutoHide::iconClickMs);
        call(item, "Activate", {0, 0});
        QTRY_VERIFY(shell.popoverShown());
        QCOMPARE(shell.popover(), built);
    }

    // The application itself, as a panel's session starts it: until the first click it has
    // loaded neither the pages library nor Qt Quick; the click loads both, the library found
    // beside the executable as in an installed system.
    void theApplicationLoadsThePagesAtTheFirstClick()
    {
        agreed(true, true);
        Prefs::shared().sync();
        const qsizetype before = watcher.items().size();
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VORNIK_PAGES_LIBRARY"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VORNIK), {QStringLiteral("--demo")});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(watcher.items().size() > before, 10000);
        const QString item = watcher.items().constLast();
        const auto mapped = [&](const char *name) {
            QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
        };
        QTest::qWait(Shell::firstRunDelayMs + 500);
        QVERIFY(mapped("libQt6Core.so"));
        QVERIFY(!mapped("vornik-pages.so"));
        QVERIFY(!mapped("libQt6Quick.so"));
        QVERIFY(!mapped("libQt6Qml.so"));

        call(item, "Activate", {0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(mapped("vornik-pages.so"), 10000);
        QVERIFY(mapped("libQt6Quick.so"));
        QCOMPARE(app.state(), QProcess::Running);
    }

    void activationTogglesThePopoverAndTheIconFollowsTheDrives()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true});
        const QString item = startShell(shell);
        QVERIFY(!item.isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        const int drives = int(shell.model()->drives().size());
        QCOMPARE(drives, 4);
        QTRY_COMPARE(toolTipOf(item).title, QStringLiteral("Vornik — ") + L10n::trn("status.drives", 4, "4"));
        QVERIFY(hasDot(iconOf(item)));

        QTest::qWait(500); // no first-run opening on a known setup
        QVERIFY(!shell.popoverShown());
        call(item, "Activate", {0, 0});
        QTRY_VERIFY(shell.popoverShown());
        QCOMPARE(shell.model()->page(), Page::drives);
        QTest::qWait(AutoHide::settleMs);
        call(item, "Activate", {0, 0});
        QTRY_VERIFY(!shell.popoverShown());

        // The demo's card still has a copy to write: while its eject writes it out, the tooltip
        // says so; cancelled, it no longer does.
        const QList<Drive> listed = shell.model()->drives(); // ejecting changes the model's list
        for (const Drive &d : listed)
            if (d.kind() == DriveKind::card)
                shell.model()->ejectDrive(d.key);
        QTRY_VERIFY(toolTipOf(item).title.contains(QStringLiteral("\nEOS_DIGITAL: Writing ")));
        for (const Drive &d : listed)
            if (d.kind() == DriveKind::card)
                shell.model()->cancelEject(d.key);
        QTRY_COMPARE(toolTipOf(item).title, QStringLiteral("Vornik — ") + L10n::trn("status.drives", 4, "4"));

        // One drive fewer: the text follows (the share that does not answer, forced away).
        for (const Drive &d : listed)
            if (d.kind() == DriveKind::network)
                shell.model()->askForceEjectDrive(d.key);
        shell.model()->confirmAccepted();
        QTRY_COMPARE(toolTipOf(item).title, QStringLiteral("Vornik — ") + L10n::trn("status.drives", 3, "3"));
    }

    void escapeDismissesTheConfirmationFirstThenThePopover()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true});
        QVERIFY(!startShell(shell).isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        shell.showPopover();
        QTRY_VERIFY(shell.popover()->window()->isExposed());
        const QList<Drive> listed = shell.model()->drives();
        for (const Drive &d : listed)
            if (d.kind() == DriveKind::network)
                shell.model()->askForceEjectDrive(d.key);
        QVERIFY(shell.model()->confirm());
        QTest::keyClick(shell.popover()->window(), Qt::Key_Escape);
        QVERIFY(!shell.model()->confirm());
        QVERIFY(shell.popoverShown());
        QTest::keyClick(shell.popover()->window(), Qt::Key_Escape);
        QVERIFY(!shell.popoverShown());
    }

    void losingFocusClosesThePopoverButNotDuringADrag()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true});
        QVERIFY(!startShell(shell).isEmpty());
        QWindow elsewhere;
        elsewhere.resize(200, 200);
        elsewhere.setPosition(0, 500);
        elsewhere.show();

        shell.showPopover();
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QTest::qWait(AutoHide::settleMs);
        elsewhere.requestActivate();
        QTRY_VERIFY(!shell.popoverShown());

        // A drag from another application over the popover keeps it open.
        QTest::qWait(AutoHide::iconClickMs);
        shell.showPopover();
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QTest::qWait(AutoHide::settleMs);
        QQuickItem *frame = shell.popover()->frame();
        frame->setProperty("dropTargeted", true);
        elsewhere.requestActivate();
        QTRY_VERIFY(!shell.popover()->window()->isActive());
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QVERIFY(shell.popoverShown());
        // The drop lands: the popover takes the focus back and stays.
        frame->setProperty("dropTargeted", false);
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QVERIFY(shell.popoverShown());
    }

    void notificationClicksAreRouted()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true});
        QVERIFY(!startShell(shell).isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        QList<QUrl> opened;
        shell.openUrl = [&opened](const QUrl &url) { opened << url; };

        shell.openFromNotification({{"update", "2.0"}});
        QCOMPARE(opened, QList<QUrl>{Links::download()});
        QVERIFY(!shell.popoverShown());

        shell.openFromNotification({{"mount", "/run/media/demo/PHOTOS"}});
        QTRY_VERIFY(shell.popoverShown());
        QTRY_COMPARE(shell.model()->page(), Page::holders);
        QVERIFY(shell.model()->hold());
    }

    void theTrayItemIsTitledWithTheDisplayName()
    {
        Shell::nameApplication();
        agreed(true, true);
        Shell shell(Shell::Options{true});
        const QString item = startShell(shell);
        QVERIFY(!item.isEmpty());
        QCOMPARE(itemProperty(item, QStringLiteral("Title")).toString(), QStringLiteral("Vornik"));
    }

    // A live switch between light and dark redraws the symbol in the panel's new ink.
    void theIconFollowsALiveLightDarkSwitch()
    {
        qputenv("XDG_CURRENT_DESKTOP", "KDE"); // a panel that follows the scheme
        agreed(true, true);
        Appearance::shared().force(false);
        Shell shell(Shell::Options{true});
        const QString item = startShell(shell);
        QVERIFY(!item.isEmpty());
        QTRY_VERIFY(inkLightness(iconOf(item)) >= 0 && inkLightness(iconOf(item)) < 100);
        Appearance::shared().force(true);
        QTRY_VERIFY(inkLightness(iconOf(item)) > 160);
        Appearance::shared().force(false);
        QTRY_VERIFY(inkLightness(iconOf(item)) < 100);
        Appearance::shared().force(std::nullopt);
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }

    // In window mode a window left behind another is not what the user sees: a refused eject is
    // notified, and a click on the icon brings the window to the front rather than closing it.
    void aWindowLeftBehindOthersIsNotShown()
    {
        agreed(true, true);
        Shell shell(Shell::Options{true, false, true});
        QVERIFY(!startShell(shell).isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        QWindow elsewhere;
        elsewhere.resize(300, 300);
        elsewhere.show();

        shell.showPopover();
        QCOMPARE(shell.popover()->mode(), Popover::Mode::window);
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QVERIFY(shell.popoverShown());
        elsewhere.requestActivate();
        QTRY_VERIFY(elsewhere.isActive());
        QVERIFY(shell.popover()->window()->isVisible());
        QVERIFY(!shell.popoverShown());

        notifications.received.clear();
        const QList<Drive> usb = drivesOfKind(*shell.model(), DriveKind::usb);
        QVERIFY(!usb.isEmpty());
        shell.model()->ejectDrive(usb.first().key);
        QTRY_COMPARE(shell.model()->page(), Page::holders);
        QTRY_COMPARE(notifications.received.size(), 1);

        shell.togglePopover();
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QVERIFY(shell.popoverShown());
    }

    // The XDG activation token of the click or launch reaches the variable Qt's Wayland plugin
    // activates the window with (on X11 nothing takes it, so it stays to be seen).
    void activationTokensReachTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("notification click") << "notification";
        QTest::newRow("tray click") << "tray";
        QTest::newRow("second launch's toggle") << "toggle";
    }

    void activationTokensReachTheWindow()
    {
        QFETCH(QString, how);
        agreed(true, true);
        Shell shell(Shell::Options{true});
        const QString item = startShell(shell);
        QVERIFY(!item.isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        qunsetenv("XDG_ACTIVATION_TOKEN");
        const QString token = QStringLiteral("token-") + how;

        if (how == QLatin1String("notification")) {
            notifications.received.clear();
            shell.model()->ejectDrive(drivesOfKind(*shell.model(), DriveKind::usb).first().key);
            QTRY_COMPARE(notifications.received.size(), 1);
            const uint id = notifications.received.first().id;
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                             QStringLiteral("org.freedesktop.Notifications"),
                                                             QStringLiteral("ActivationToken"));
            signal << id << token;
            QVERIFY(QDBusConnection(QStringLiteral("notifications")).send(signal));
            notifications.emitActionInvoked(id, QStringLiteral("default"));
        } else if (how == QLatin1String("tray")) {
            call(item, "ProvideXdgActivationToken", {token});
            call(item, "Activate", {0, 0});
        } else {
            shell.togglePopover(token);
        }
        QTRY_VERIFY(shell.popoverShown());
        QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), token);
        qunsetenv("XDG_ACTIVATION_TOKEN");
    }

    // The chooser asks whether the entry under the cursor is a folder off the GUI thread: on a
    // share whose server died the answer never comes, and the chooser carries on.
    void theFileChooserNeverWaitsOnADeadShare()
    {
        QString why;
        const auto share = HungMount::start(QStringLiteral("sshfs"), &why, HungMount::State::alive);
        if (!share)
            QSKIP(qPrintable(why));
        QTemporaryDir local;
        QVERIFY(QDir(local.path()).mkdir(QStringLiteral("folder")));
        QFile file(local.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        share->die();

        FileChooserDialog dialog;
        bool sawDeadShare = false, sawFolder = false, sawFile = false;
        QTimer::singleShot(0, this, [&] {
            // Whatever fails below, the dialog closes, so exec() returns.
            const auto closing = qScopeGuard([&] {
                if (dialog.isVisible())
                    dialog.reject();
            });
            QTRY_VERIFY(dialog.isVisible());
            emit dialog.currentChanged(share->mountPoint() + QStringLiteral("/folder"));
            // The GUI thread runs on: the deadline passes and the mode is left alone.
            QTest::qWait(int(PathChecks::deadline * 1000) + 500);
            sawDeadShare = dialog.fileMode() == QFileDialog::ExistingFile;
            emit dialog.currentChanged(local.filePath(QStringLiteral("folder")));
            QTRY_VERIFY((sawFolder = dialog.fileMode() == QFileDialog::Directory));
            emit dialog.currentChanged(file.fileName());
            QTRY_VERIFY((sawFile = dialog.fileMode() == QFileDialog::ExistingFile));
            // Typed, as selectFile() leaves a focused name field alone.
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(file.fileName());
            QTRY_COMPARE(dialog.selectedFiles(), QStringList{file.fileName()});
            QMetaObject::invokeMethod(&dialog, "accept");
            QTRY_VERIFY(!dialog.isVisible());
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(sawDeadShare);
        QVERIFY(sawFolder);
        QVERIFY(sawFile);
        QCOMPARE(dialog.selectedFiles(), QStringList{file.fileName()});
    }

    // "Check a File…" opens the chooser as a process of its own: the tray runs on while it is
    // open (a dead share can freeze only the chooser), the popover waits for it, and after a
    // choice the popover has the focus again and shows the file's page.
    void theFileChooserIsAProcessOfItsOwn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QTemporaryDir local;
        QFile file(local.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        agreed(true, true);
        Shell shell(Shell::Options{true});
        shell.fileChooser().program = QStringLiteral(VORNIK);
        QVERIFY(!startShell(shell).isEmpty());
        QTRY_VERIFY(shell.model()->loaded());
        shell.showPopover();
        QTRY_VERIFY(shell.popover()->window()->isActive());

        QSignalSpy answered(&shell.fileChooser(), &FileChooserProcess::finished);
        shell.chooseFile();
        QVERIFY(shell.fileChooser().isRunning());
        // The chooser's window, found and typed into as a user would: the path, then Return.
        const auto xdotool = [](const QStringList &arguments) {
            QProcess run;
            run.start(QStringLiteral("xdotool"), arguments);
            return run.waitForFinished(10000) && run.exitCode() == 0;
        };
        const auto chooserWindow = [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                     L10n::tr(QStringLiteral("file.panelMessage"))});
            search.waitForFinished(10000);
            return QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').first().trimmed();
        };
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = chooserWindow()).isEmpty(), 15000);
        // The tray's own event loop is not inside the dialog.
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QVERIFY(shell.popover()->window()->isVisible());
        QVERIFY(answered.isEmpty());
        // On a loaded machine the first keys can reach the window before its field has the
        // focus: the path is typed again, over what is there, until the chooser answers.
        for (int attempt = 0; attempt < 3 && answered.isEmpty(); ++attempt) {
            QVERIFY(xdotool({QStringLiteral("windowfocus"), window}));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
            QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file.fileName()}));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
            answered.wait(10000);
        }
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().first().value<std::optional<QString>>(), std::optional<QString>(file.fileName()));
        QTRY_COMPARE(shell.model()->page(), Page::file);
        QTRY_VERIFY(shell.popover()->window()->isActive());
        QTest::qWait(2 * AutoHide::hideDelayMs);
        QVERIFY(shell.popoverShown());
    }
};

int main(int argc, char *argv[])
{
    // Our own X server, session bus and settings, before the application exists.
    DesktopSession session;
    if (const QString why = session.start(); !why.isEmpty()) {
        std::printf("SKIP   : TestShell %s\n", qPrintable(why));
        return 0;
    }
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qunsetenv(Shell::testVariable);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TrayWatcher watcher;
    if (!watcher.start(session.busAddress())) {
        std::printf("FAIL!  : TestShell cannot register the tray host\n");
        return 1;
    }
    FakeNotifications notifications(QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("notifications")));
    if (!notifications.registerOnBus()) {
        std::printf("FAIL!  : TestShell cannot register the notification service\n");
        return 1;
    }
    TestShell test(watcher, notifications);
    return QTest::qExec(&test, argc, argv);
}

#include "test_shell.moc"
