// The popover on a tiling Wayland desktop, as a user meets it: sway on its headless backend with
// swaybar as the tray, run as an ordinary user. A click on the icon of the real vornik (swaybar
// calls the item's Activate) must open a floating window of the page's own size with all of the
// page on screen, not a tile stretched over the workspace; a second click closes it. Then a
// popover window of the test's own follows its page as it grows and shrinks, still floating. A
// screenshot of the desktop is kept in the test's folder (or in VORNIK_SCREENSHOT_DIR) for a look.
#include "model/appmodel.h"
#include "model/clock.h"
#include "model/demobackend.h"
#include "popoverwindow.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "testuser.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <memory>

namespace {

// A process run as the test user with exactly this environment.
std::unique_ptr<QProcess> startAsUser(const QStringList &environment, const QStringList &command, const QString &log)
{
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(log);
    process->setStandardErrorFile(log, QIODevice::Append);
    process->start(QStringLiteral("runuser"),
                   QStringList{"-u", TestUser::name, "--", "env", "-i"} + environment + command);
    return process;
}

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonObject r = value.toObject();
    return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt());
}

// A window in sway's tree with what the test looks at.
struct Window {
    bool found = false;
    bool floating = false;
    QRect rect;      // on the output, border and title included
    QRect content;   // the client's own surface, within `rect`
    QRect workspace; // what a tile would have filled
};

// The first window titled Vornik whose process `ours` tells apart.
void findWindow(const QJsonObject &node, const std::function<bool(qint64)> &ours, const QRect &workspace,
                bool floating, Window &window)
{
    const QRect area = node.value("type").toString() == QLatin1String("workspace") ? rectOf(node.value("rect")) : workspace;
    if (node.value("name").toString() == QLatin1String("Vornik") && node.contains("pid")
        && ours(node.value("pid").toInteger())) {
        window = {true, floating, rectOf(node.value("rect")), rectOf(node.value("window_rect")), area};
        return;
    }
    for (const QJsonValue child : node.value("nodes").toArray())
        findWindow(child.toObject(), ours, area, false, window);
    for (const QJsonValue child : node.value("floating_nodes").toArray())
        findWindow(child.toObject(), ours, area, true, window);
}

// sway and swaybar on a session bus of their own, as the test user, before the application
// object exists (it connects to this sway).
class SwayDesktop {
public:
    ~SwayDesktop()
    {
        stop(m_sway);
        QDBusConnection::disconnectFromBus(QStringLiteral("sway-session"));
        stop(m_bus);
    }

    // Why the desktop cannot be had here; empty when it can.
    QString unavailable()
    {
        if (geteuid() != 0)
            return QStringLiteral("runs sway and vornik as an ordinary user, which needs root to start");
        for (const char *tool : {"sway", "swaybar", "swaymsg", "grim", "dbus-daemon", "runuser"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(tool);
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so")))
            return QStringLiteral("Qt's Wayland platform plugin is not installed (qt6-wayland)");
        if (!getpwnam(TestUser::name))
            TestSupport::run(QStringLiteral("useradd"), {"--create-home", "--shell", "/bin/sh", TestUser::name});
        if (!m_folder.isValid() || !TestUser::ownFolder(m_folder))
            return QStringLiteral("the test user could not be created");
        return {};
    }

    // Empty when sway and its bar run; else what failed.
    QString start()
    {
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        runtime = m_folder.filePath(QStringLiteral("run"));
        QDir().mkdir(runtime);
        // The test (root) may call on the user's bus too, as the panel would.
        const QString busConfig = write(QStringLiteral("bus.conf"),
                                        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                                                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                                       "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                                                       "<listen>unix:path=%1/bus</listen>"
                                                       "<policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n")
                                            .arg(runtime));
        const QString swayConfig = write(QStringLiteral("sway.conf"), QStringLiteral("output HEADLESS-1 resolution 1280x800\n"
                                                                                     "bar {\n    position top\n    tray_output *\n}\n"));
        // Agreed and welcomed already, so the icon's click opens the drives page.
        qputenv("XDG_CONFIG_HOME", m_folder.filePath(QStringLiteral("config")).toLocal8Bit());
        Prefs::shared().registerDefaults();
        Consent::give(QDateTime::currentDateTime());
        Prefs::shared().setValue(Prefs::seenWelcome, true);
        Prefs::shared().sync();
        if (TestSupport::run(QStringLiteral("chown"), {"-R", QStringLiteral("%1:").arg(TestUser::name), m_folder.path()}).exitCode != 0)
            return QStringLiteral("chown failed");
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        busAddress = QStringLiteral("unix:path=%1/bus").arg(runtime);
        m_bus = startAsUser({}, {"dbus-daemon", "--nofork", QStringLiteral("--config-file=") + busConfig}, path("bus.log"));
        if (!waitFor([&] { return QFile::exists(runtime + QStringLiteral("/bus")); }, 10000)
            || !QDBusConnection::connectToBus(busAddress, QStringLiteral("sway-session")).isConnected())
            return QStringLiteral("the session bus did not start: ") + path("bus.log");

        m_sway = startAsUser(session() + QStringList{"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
                             {"sway", "-c", swayConfig}, path("sway.log"));
        const QStringList sockets{QStringLiteral("sway-ipc.*.sock")};
        if (!waitFor([&] { return !QDir(runtime).entryList(sockets, QDir::System).isEmpty(); }, 15000))
            return QStringLiteral("sway did not start: ") + path("sway.log");
        swaySocket = runtime + QLatin1Char('/') + QDir(runtime).entryList(sockets, QDir::System).first();
        // swaybar is the watcher and the host of status items.
        if (!waitFor([&] { return bus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value(); },
                     15000))
            return QStringLiteral("swaybar did not become the tray: ") + path("sway.log");
        return {};
    }

    QString path(const char *name) const { return m_folder.filePath(QString::fromLatin1(name)); }
    QDBusConnection bus() const { return QDBusConnection(QStringLiteral("sway-session")); }

    // The session's environment for a program of the user's.
    QStringList session() const
    {
        return {QStringLiteral("HOME=") + m_folder.path(), QStringLiteral("PATH=/usr/bin:/bin"),
                QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress,
                QStringLiteral("WAYLAND_DISPLAY=wayland-1"), QStringLiteral("LANGUAGE=en"),
                QStringLiteral("XDG_CONFIG_HOME=") + m_folder.filePath(QStringLiteral("config"))};
    }

    Window window(const std::function<bool(qint64)> &ours) const
    {
        const auto tree = TestUser::run({"env", QStringLiteral("SWAYSOCK=") + swaySocket, "swaymsg", "--raw", "-t", "get_tree"}, 10000);
        Window w;
        if (tree.exitCode == 0)
            findWindow(QJsonDocument::fromJson(tree.out).object(), ours, {}, false, w);
        return w;
    }

    QString runtime;
    QString busAddress;
    QString swaySocket;

private:
    QString write(const QString &name, const QString &text)
    {
        QFile file(m_folder.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        return file.fileName();
    }

    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_bus, m_sway;
};

} // namespace

class TestSwayPopover : public QObject {
    Q_OBJECT

public:
    explicit TestSwayPopover(SwayDesktop &desktop) : desktop(desktop) {}

private:
    SwayDesktop &desktop;
    std::unique_ptr<QProcess> vornik;
    std::unique_ptr<QProcess> accessibility;

    Window vorniksWindow() const
    {
        return desktop.window([](qint64 pid) { return pid != QCoreApplication::applicationPid(); });
    }
    Window ourWindow() const
    {
        return desktop.window([](qint64 pid) { return pid == QCoreApplication::applicationPid(); });
    }

    // The items swaybar's watcher has registered ("service" or "service/path").
    QStringList items() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = desktop.bus().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
    }

    // What swaybar sends on a left click.
    bool activate(const QString &item)
    {
        const int slash = item.indexOf(QLatin1Char('/'));
        QDBusMessage call = QDBusMessage::createMethodCall(
            slash < 0 ? item : item.left(slash), slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash),
            QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        call << 1200 << 10;
        return desktop.bus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // The page is drawn down to its footer: its last rows are not the desktop's plain grey.
    void checkScreenshot(const Window &w)
    {
        const QString shot = qEnvironmentVariable("VORNIK_SCREENSHOT_DIR", desktop.path("")) + QStringLiteral("/sway-popover.png");
        QFile::remove(shot);
        const auto grim = TestUser::run({"env", QStringLiteral("XDG_RUNTIME_DIR=") + desktop.runtime, "WAYLAND_DISPLAY=wayland-1",
                                         "grim", desktop.path("shot.png")});
        QCOMPARE(grim.exitCode, 0);
        QVERIFY(QFile::copy(desktop.path("shot.png"), shot));
        const QImage image(shot);
        QVERIFY(!image.isNull());
        const QRgb background = image.pixel(image.width() - 5, image.height() - 5);
        const QRect footer(w.rect.left() + w.content.left(), w.rect.top() + w.content.bottom() - 40, w.content.width(), 36);
        int drawn = 0;
        for (int y = footer.top(); y <= footer.bottom(); ++y)
            for (int x = footer.left(); x <= footer.right(); ++x)
                drawn += image.pixel(x, y) != background;
        QVERIFY2(drawn > footer.width() * footer.height() / 2, qPrintable(shot));
        qInfo("screenshot: %s", qPrintable(shot));
    }

private slots:
    void cleanupTestCase()
    {
        stop(vornik);
        stop(accessibility);
    }

    void theIconOpensAFloatingWindowOfThePagesOwnSize()
    {
        // The accessibility bus, so the page can be used as a screen reader does: a floating
        // window on a desktop without input devices gets no pointer.
        accessibility = startAsUser(desktop.session(), {ACCESSIBILITY_LAUNCHER, "--launch-immediately"}, desktop.path("a11y.log"));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.bus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(), 10000);
        vornik = startAsUser(desktop.session() + QStringList{"QT_QPA_PLATFORM=wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"},
                             {TestUser::reachable(VORNIK), "--demo"}, desktop.path("vornik.log"));
        QTRY_VERIFY_WITH_TIMEOUT(!items().isEmpty(), 20000);
        QVERIFY(!vorniksWindow().found); // agreed and welcomed: nothing opens by itself

        QVERIFY(activate(items().first()));
        Window w;
        QTRY_VERIFY_WITH_TIMEOUT((w = vorniksWindow()).found, 10000);
        QVERIFY2(w.floating, "the window is tiled over the workspace");
        // The page is 360 points wide; its height is its own, well short of the workspace's.
        QTRY_COMPARE_WITH_TIMEOUT((w = vorniksWindow()).content.width(), 360, 5000);
        QVERIFY2(w.content.height() >= 200 && w.content.height() < w.workspace.height() - 100,
                 qPrintable(QStringLiteral("%1 px high in a %2 px workspace").arg(w.content.height()).arg(w.workspace.height())));
        QVERIFY2(w.workspace.contains(w.rect), "part of the window is off the workspace");
        checkScreenshot(w);

        // The page is used: its partitions opened, the window grows with it and stays afloat.
        const int closedHeight = w.content.height();
        const auto pressed = TestUser::run(QStringList{"env"} + desktop.session()
                                           + QStringList{"/usr/bin/python3", TestUser::reachable(DRIVER), "press", "Show partitions of BACKUP"},
                                           30000);
        QVERIFY2(pressed.exitCode == 0, pressed.out.constData());
        QTRY_VERIFY_WITH_TIMEOUT((w = vorniksWindow()).content.height() > closedHeight, 5000);
        QVERIFY(w.floating);
        QVERIFY2(w.workspace.contains(w.rect), "part of the window is off the workspace");

        QVERIFY(activate(items().first()));
        QTRY_VERIFY_WITH_TIMEOUT(!vorniksWindow().found, 10000);
    }

    // Opened partitions, a banner or the holders page change the page's height: the window
    // follows and stays afloat.
    void theWindowFollowsItsPage()
    {
        QVERIFY(!PopoverWindow::canPlaceWindows());
        DemoBackend backend;
        SystemClock clock;
        AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
        PopoverWindow window(model, PopoverWindow::Mode::window);
        QQuickItem *page = window.frame();
        QVERIFY2(page, qPrintable(window.loadErrors()));
        page->setHeight(300);
        window.present({}, {});
        Window w;
        QTRY_VERIFY_WITH_TIMEOUT((w = ourWindow()).found, 10000);
        QVERIFY2(w.floating, "the window is tiled over the workspace");
        for (int height : {300, 520, 240}) {
            page->setHeight(height);
            QTRY_COMPARE_WITH_TIMEOUT((w = ourWindow()).content.size(), QSize(360, height), 5000);
            QVERIFY(w.floating);
        }
        window.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!ourWindow().found, 5000);
    }
};

int main(int argc, char *argv[])
{
    SwayDesktop desktop;
    if (const QString why = desktop.unavailable(); !why.isEmpty()) {
        std::printf("SKIP   : TestSwayPopover %s\n", qPrintable(why));
        return 0;
    }
    if (const QString failure = desktop.start(); !failure.isEmpty()) {
        std::printf("FAIL!  : TestSwayPopover %s\n", qPrintable(failure));
        return 1;
    }
    // This process is a Wayland client of the same sway.
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("WAYLAND_DISPLAY", (desktop.runtime + QStringLiteral("/wayland-1")).toLocal8Bit());
    qputenv("LANGUAGE", "en");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    PopoverView::prepareApplication();
    TestSwayPopover test(desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "test_sway_popover.moc"
