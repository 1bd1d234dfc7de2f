// The popover on a tiling Wayland desktop, as a user meets it: sway on its headless backend with
// swaybar as the tray, and the real vornik on the demonstration drives, both run as an ordinary
// user. A click on the icon (swaybar calls the item's Activate) must open a floating window of
// the page's own size with all of the page on screen, not a tile stretched over the workspace;
// a second click closes it. A screenshot of the desktop is kept in the test's folder (or in
// VORNIK_SCREENSHOT_DIR) for a look.
#include "services/consent.h"
#include "services/prefs.h"
#include "testuser.h"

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
#include <QStandardPaths>
#include <QTest>
#include <memory>

namespace {

// A process run as the test user with exactly this environment, stopped with the test.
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

// A container of sway's tree with the fields the test looks at.
struct Window {
    bool found = false;
    bool floating = false;
    QRect rect;      // on the output, border included
    QRect content;   // the client's own surface
    QRect workspace; // what a tile would have filled
};

void findWindow(const QJsonObject &node, const QRect &workspace, bool floating, Window &window)
{
    QRect area = workspace;
    if (node.value("type").toString() == QLatin1String("workspace")) {
        const QJsonObject r = node.value("rect").toObject();
        area = QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt());
    }
    if (node.value("name").toString() == QLatin1String("Vornik") && node.contains("pid")) {
        const QJsonObject r = node.value("rect").toObject(), c = node.value("window_rect").toObject();
        window = {true, floating,
                  QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()),
                  QRect(c.value("x").toInt(), c.value("y").toInt(), c.value("width").toInt(), c.value("height").toInt()),
                  area};
        return;
    }
    for (const QJsonValue child : node.value("nodes").toArray())
        findWindow(child.toObject(), area, false, window);
    for (const QJsonValue child : node.value("floating_nodes").toArray())
        findWindow(child.toObject(), area, true, window);
}

} // namespace

class TestSwayPopover : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString runtime;
    QString busAddress;
    QString swaySocket;
    std::unique_ptr<QProcess> bus, sway, vornik;

    QStringList session() const
    {
        return {QStringLiteral("HOME=") + folder.path(), QStringLiteral("PATH=/usr/bin:/bin"),
                QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress,
                QStringLiteral("WAYLAND_DISPLAY=wayland-1"), QStringLiteral("LANGUAGE=en")};
    }

    Window window()
    {
        const auto tree = TestUser::run(
            {"env", QStringLiteral("SWAYSOCK=") + swaySocket, "swaymsg", "--raw", "-t", "get_tree"}, 10000);
        Window w;
        if (tree.exitCode == 0)
            findWindow(QJsonDocument::fromJson(tree.out).object(), {}, false, w);
        return w;
    }

    QDBusConnection trayBus() const { return QDBusConnection(QStringLiteral("sway-session")); }

    // The items swaybar's watcher has registered ("service" or "service/path").
    QStringList items() const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = trayBus().call(get, QDBus::Block, 5000);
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
        return trayBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("runs sway and vornik as an ordinary user, which needs root to start");
        for (const char *tool : {"sway", "swaybar", "swaymsg", "grim", "dbus-daemon", "runuser"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/bootstrap installs it)").arg(tool)));
        const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
        if (!QFile::exists(plugins + QStringLiteral("/platforms/libqwayland-generic.so")))
            QSKIP("Qt's Wayland platform plugin is not installed (qt6-wayland)");
        if (!getpwnam(TestUser::name))
            TestSupport::run(QStringLiteral("useradd"), {"--create-home", "--shell", "/bin/sh", TestUser::name});
        QVERIFY(folder.isValid());
        if (!TestUser::ownFolder(folder))
            QSKIP("the test user could not be created");
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        runtime = folder.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkdir(runtime));

        // A session bus of the user's own; this test (root) may call on it too, as a panel would.
        QFile busConfig(folder.filePath(QStringLiteral("bus.conf")));
        QVERIFY(busConfig.open(QIODevice::WriteOnly));
        busConfig.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                                       "<listen>unix:path=%1/bus</listen>"
                                       "<policy context=\"default\"><allow user=\"*\"/></policy></busconfig>\n")
                            .arg(runtime)
                            .toUtf8());
        busConfig.close();

        QFile swayConfig(folder.filePath(QStringLiteral("sway.conf")));
        QVERIFY(swayConfig.open(QIODevice::WriteOnly));
        swayConfig.write("output HEADLESS-1 resolution 1280x800\n"
                         "bar {\n    position top\n    tray_output *\n}\n");
        swayConfig.close();

        // Agreed and welcomed already, so the icon's click opens the drives page.
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
        Prefs::shared().registerDefaults();
        Consent::give(QDateTime::currentDateTime());
        Prefs::shared().setValue(Prefs::seenWelcome, true);
        Prefs::shared().sync();
        QVERIFY(TestSupport::run(QStringLiteral("chown"), {"-R", QStringLiteral("%1:").arg(TestUser::name), folder.path()})
                    .exitCode == 0);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        busAddress = QStringLiteral("unix:path=%1/bus").arg(runtime);
        bus = startAsUser({}, {"dbus-daemon", "--nofork", QStringLiteral("--config-file=") + busConfig.fileName()},
                          folder.filePath(QStringLiteral("bus.log")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime + QStringLiteral("/bus")), 10000);
        QVERIFY(QDBusConnection::connectToBus(busAddress, QStringLiteral("sway-session")).isConnected());

        sway = startAsUser(session() + QStringList{"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                                   "WLR_LIBINPUT_NO_DEVICES=1"},
                           {"sway", "-c", swayConfig.fileName()}, folder.filePath(QStringLiteral("sway.log")));
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(runtime).entryList({"sway-ipc.*.sock"}, QDir::System).isEmpty(), 15000);
        swaySocket = runtime + QLatin1Char('/') + QDir(runtime).entryList({"sway-ipc.*.sock"}, QDir::System).first();
        // swaybar is the watcher and the host of status items.
        QTRY_VERIFY_WITH_TIMEOUT(trayBus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")),
                                 15000);
    }

    void cleanupTestCase()
    {
        stop(vornik);
        stop(sway);
        QDBusConnection::disconnectFromBus(QStringLiteral("sway-session"));
        stop(bus);
    }

    void theIconOpensAFloatingWindowOfThePagesOwnSize()
    {
        vornik = startAsUser(session() + QStringList{"QT_QPA_PLATFORM=wayland",
                                                     QStringLiteral("XDG_CONFIG_HOME=") + folder.filePath("config")},
                             {VORNIK, "--demo"}, folder.filePath(QStringLiteral("vornik.log")));
        QTRY_VERIFY_WITH_TIMEOUT(!items().isEmpty(), 20000);
        QVERIFY(!window().found); // agreed and welcomed: nothing opens by itself

        QVERIFY(activate(items().first()));
        Window w;
        QTRY_VERIFY_WITH_TIMEOUT((w = window()).found, 10000);
        QVERIFY2(w.floating, "the window is tiled over the workspace");
        // The page is 360 points wide; its height is its own, well short of the workspace's.
        QTRY_COMPARE_WITH_TIMEOUT((w = window()).content.width(), 360, 5000);
        QVERIFY2(w.content.height() >= 200 && w.content.height() < w.workspace.height() - 100,
                 qPrintable(QStringLiteral("%1 px high in a %2 px workspace").arg(w.content.height()).arg(w.workspace.height())));
        QVERIFY2(w.workspace.contains(w.rect), "part of the window is off the workspace");

        const QString shots = qEnvironmentVariable("VORNIK_SCREENSHOT_DIR", folder.path());
        const QString shot = shots + QStringLiteral("/sway-popover.png");
        QFile::remove(shot);
        const auto grim = TestUser::run({"env", QStringLiteral("XDG_RUNTIME_DIR=") + runtime, "WAYLAND_DISPLAY=wayland-1",
                                         "grim", folder.filePath(QStringLiteral("shot.png"))});
        QCOMPARE(grim.exitCode, 0);
        QVERIFY(QFile::copy(folder.filePath(QStringLiteral("shot.png")), shot));
        // The page is drawn, down to its footer: its last rows are not the desktop's plain grey.
        const QImage image(shot);
        QVERIFY(!image.isNull());
        const QRgb desktop = image.pixel(image.width() - 5, image.height() - 5);
        const QRect footer(w.rect.left() + w.content.left(), w.rect.top() + w.content.top() + w.content.height() - 40,
                           w.content.width(), 36);
        int drawn = 0;
        for (int y = footer.top(); y <= footer.bottom(); ++y)
            for (int x = footer.left(); x <= footer.right(); ++x)
                drawn += image.pixel(x, y) != desktop;
        QVERIFY2(drawn > footer.width() * footer.height() / 2, qPrintable(shot));
        qInfo("screenshot: %s", qPrintable(shot));

        // A second click closes it.
        QVERIFY(activate(items().first()));
        QTRY_VERIFY_WITH_TIMEOUT(!window().found, 10000);
    }
};

QTEST_GUILESS_MAIN(TestSwayPopover)
#include "test_sway_popover.moc"
