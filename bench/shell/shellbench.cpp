// The running application on the demo drives, measured from inside:
//   activation N       N times: the popover closed, then shown; prints each time from the
//                      request to its next frame on screen, in milliseconds
//   first-open N       with a tray: the icon idle a second after the drives are listed, then
//                      clicked; prints the first click's time to the popover's first frame, then
//                      N later clicks' (each after the popover was closed), in milliseconds
//   refreshes N MS     N refreshes of the drive list, one every MS milliseconds; prints the
//                      resident memory (kB) after the first tenth, at half-time and at the end
//   tray-host          the desktop's side for a `vornik` started beside it on the same session
//                      bus: a tray watcher and, in XDG_CONFIG_HOME, a configuration past the
//                      first run; prints "ready", then the tray item's bus name once it
//                      registers, and waits
#include "../residentmemory.h"
#include "look/appearance.h"
#include "autohide.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "shell.h"
#include "trayicon.h"
#include "traywatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>

namespace {

// Milliseconds from calling `open` to the popover's next frame; -1 when none came.
double timeToFrame(Shell &shell, const std::function<void()> &open)
{
    QElapsedTimer timer;
    timer.start();
    open();
    if (!shell.popover())
        return -1;
    // A frame needs the event loop, so watching after a first open has built the window misses
    // none. By the signal's name: this program does not link Qt Quick, so the first open pays
    // for loading it, as the application's does.
    QSignalSpy frames(shell.popover()->window(), SIGNAL(frameSwapped()));
    const bool ok = QTest::qWaitFor([&] { return !frames.isEmpty(); }, 5000);
    const double ms = timer.nsecsElapsed() / 1e6;
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool host = argc > 1 && qstrcmp(argv[1], "tray-host") == 0;
    QTemporaryDir config;
    if (!host)
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    if (args.size() < (host ? 2 : 3)) {
        std::fprintf(stderr, "usage: %s activation N | first-open N | refreshes N MS | tray-host\n", argv[0]);
        return 2;
    }
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);

    if (host || args.at(1) == QLatin1String("first-open")) {
        static TrayWatcher watcher;
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty() || !watcher.start(address)) {
            std::fprintf(stderr, "no session bus for the tray watcher\n");
            return 1;
        }
        if (host) {
            Prefs::shared().sync();
            std::printf("ready\n");
            std::fflush(stdout);
            QObject::connect(&watcher, &TrayWatcher::itemRegistered, &app, [](const QString &item) {
                std::printf("%s\n", qPrintable(item));
                std::fflush(stdout);
            });
            return app.exec();
        }
    }
    Appearance::shared().force(false);

    if (args.at(1) == QLatin1String("first-open")) {
        Shell shell(Shell::Options{true});
        shell.start();
        if (!QTest::qWaitFor([&] { return shell.model()->loaded() && shell.tray()->isVisible(); }, 10000))
            return 1;
        // The icon idle, as it is before anyone clicks it.
        QTest::qWait(1000);
        std::printf("%.1f\n", timeToFrame(shell, [&] { shell.togglePopover(); }));
        for (int i = 0; i < args.at(2).toInt(); ++i) {
            QTest::qWait(AutoHide::settleMs);
            shell.closePopover();
            QTest::qWait(AutoHide::iconClickMs);
            std::printf("%.1f\n", timeToFrame(shell, [&] { shell.togglePopover(); }));
        }
        return 0;
    }

    Shell shell(Shell::Options{true, true});
    shell.start();
    if (!QTest::qWaitFor([&] { return shell.model()->loaded() && shell.popover() && shell.popover()->window()->isExposed(); },
                         10000)) {
        std::fprintf(stderr, "the popover did not show\n");
        return 1;
    }
    const int n = args.at(2).toInt();

    if (args.at(1) == QLatin1String("activation")) {
        for (int i = 0; i < n; ++i) {
            shell.closePopover();
            QTest::qWait(150);
            std::printf("%.1f\n", timeToFrame(shell, [&] { shell.showPopover(); }));
        }
        return 0;
    }
    const int interval = args.value(3, QStringLiteral("2000")).toInt();
    qint64 early = -1, half = -1;
    for (int i = 1; i <= n; ++i) {
        shell.model()->refresh();
        QTest::qWait(interval);
        if (i == std::max(1, n / 10))
            early = residentKilobytes();
        if (i == std::max(1, n / 2))
            half = residentKilobytes();
    }
    std::printf("%lld %lld %lld\n", early, half, residentKilobytes());
    return 0;
}
