// The running application on the demo drives, measured from inside:
//   activation N       N times: the popover closed, then shown; prints each time from the
//                      request to its next frame on screen, in milliseconds
//   refreshes N MS     N refreshes of the drive list, one every MS milliseconds; prints the
//                      resident memory (kB) after the first tenth, at half-time and at the end
#include "../residentmemory.h"
#include "appearance.h"
#include "popoverview.h"
#include "popoverwindow.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s activation N | refreshes N MS\n", argv[0]);
        return 2;
    }
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);
    Appearance::shared().force(false);
    PopoverView::prepareApplication();

    Shell shell(Shell::Options{true, true});
    shell.start();
    QTest::qWaitFor([&] { return shell.model()->loaded() && shell.popover()->isExposed(); }, 10000);
    const int n = args.at(2).toInt();

    if (args.at(1) == QLatin1String("activation")) {
        for (int i = 0; i < n; ++i) {
            shell.closePopover();
            QTest::qWait(150);
            bool framed = false;
            QElapsedTimer timer;
            auto connection = QObject::connect(shell.popover(), &QQuickWindow::frameSwapped, &app, [&] { framed = true; });
            timer.start();
            shell.showPopover();
            QTest::qWaitFor([&] { return framed; }, 5000);
            std::printf("%.1f\n", timer.nsecsElapsed() / 1e6);
            QObject::disconnect(connection);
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
