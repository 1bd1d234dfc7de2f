// The pages are shown on a model whose preferences live in a temporary folder, so a screenshot
// never changes the user's consent, settings or login item.
#include "screenshotrender.h"

#include "look/appearance.h"
#include "model/appmodel.h"
#include "model/demobackend.h"
#include "model/realbackend.h"
#include "popoverview.h"
#include "services/updatechecker.h"
#include "settingswindow.h"
#include "services/consent.h"
#include "services/prefs.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QQmlError>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

void waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<Drive> driveOfKind(const AppModel &model, DriveKind kind)
{
    for (const Drive &d : model.drives())
        if (d.kind() == kind)
            return d;
    return std::nullopt;
}

// The demonstration states: what a user sees after a click or two on the demo machine.
void stage(AppModel &model, const ScreenshotRequest &request)
{
    const QString &page = request.page;
    if (page == QLatin1String("drives")) {
        for (const Drive &d : model.drives())
            if (d.isMulti())
                model.setExpanded({d.key}); // as after one click on its chevron
    } else if (page == QLatin1String("holders")) {
        // The editor and the photo tool ignore quitting in the demo: one is offered a forced
        // quit, the other still waits, the indexer is a system service.
        model.forceAfter = 0.8;
        if (const auto usb = driveOfKind(model, DriveKind::usb))
            model.eject(*usb);
        waitUntil([&] { return model.hold() && !model.hold()->scanning; }, 5000);
        model.quitGroup(QStringLiteral("org.darktable.darktable"), false);
        waitUntil([&] { return model.hold() && model.hold()->quitting.size() == 1
                        && std::holds_alternative<QuitState::CanForce>(model.hold()->quitting.first().value); },
                  5000);
        model.quitGroup(QStringLiteral("org.gnome.TextEditor"), false);
    } else if (page == QLatin1String("writing")) {
        // Just after a copy to the card: its eject writes the data out first, with time left.
        if (const auto card = driveOfKind(model, DriveKind::card)) {
            model.eject(*card);
            waitUntil([&] { return model.writing().value(card->key).secondsLeft.has_value(); }, 5000);
        }
    } else if (page == QLatin1String("file")) {
        model.check(QUrl::fromLocalFile(QStringLiteral("/run/media/demo/PHOTOS/2026/notes.txt")));
        waitUntil([&] { return model.file() && !model.file()->scanning; }, 5000);
    } else if (page == QLatin1String("system")) {
        // Nothing but the system holds the installer image: the no-response page names it.
        if (const auto image = driveOfKind(model, DriveKind::diskImage))
            model.eject(*image);
        waitUntil([&] { return model.page() == Page::unknown && model.unknown() && !model.unknown()->working; }, 5000);
    } else if (page == QLatin1String("unknown")) {
        if (const auto share = driveOfKind(model, DriveKind::network))
            model.eject(*share);
        waitUntil([&] { return model.page() == Page::unknown && model.unknown() && !model.unknown()->working; },
                  20000);
        model.retryIn10();
        pause(2200);
    } else if (page != QLatin1String("settings")) {
        if (page == QLatin1String("consent") || page == QLatin1String("declined"))
            Consent::withdraw();
        model.setPageName(page);
    }
}

} // namespace

int renderScreenshot(const ScreenshotRequest &request)
{
    static const QStringList pages{QStringLiteral("drives"),  QStringLiteral("writing"), QStringLiteral("holders"), QStringLiteral("system"), QStringLiteral("file"),
                                   QStringLiteral("unknown"), QStringLiteral("consent"), QStringLiteral("declined"),
                                   QStringLiteral("welcome"), QStringLiteral("settings")};
    if (!pages.contains(request.page)) {
        std::fprintf(stderr, "vornik: unknown page \"%s\" (one of: %s)\n", qPrintable(request.page),
                     qPrintable(pages.join(QStringLiteral(", "))));
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Prefs::shared().registerDefaults();
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);

    Appearance::shared().force(request.theme == QLatin1String("dark"));

    DemoBackend demo;
    RealBackend real;
    SystemClock clock;
    Backend &backend = request.demo ? static_cast<Backend &>(demo) : real;
    AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
    model.refresh();
    waitUntil([&] { return model.loaded(); }, 10000);
    stage(model, request);

    UpdateChecker updates(clock);
    updates.stub = []() -> QCoro::Task<UpdateFeed::CheckOutcome> { co_return UpdateFeed::Result{UpdateFeed::UpToDate{}}; };
    std::unique_ptr<QQuickView> window;
    if (request.page == QLatin1String("settings")) {
        updates.checkManually();
        waitUntil([&] { return updates.status() == UpdateChecker::Status::upToDate; }, 5000);
        window = std::make_unique<SettingsWindow>(updates);
        window->resize(480, 600);
    } else {
        window = std::make_unique<PopoverView>(model);
    }
    if (!window->rootObject()) {
        QStringList errors;
        for (const QQmlError &e : window->errors())
            errors << e.toString();
        std::fprintf(stderr, "vornik: the pages did not load:\n%s\n", qPrintable(errors.join(QLatin1Char('\n'))));
        return 1;
    }
    QQuickView &view = *window;
    view.show();
    // Let layouts settle and the page's fade-in finish before the picture is taken.
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    view.grabWindow();
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(request.file)) {
        std::fprintf(stderr, "vornik: cannot write %s\n", qPrintable(request.file));
        return 1;
    }
    return 0;
}
