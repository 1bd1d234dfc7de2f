// Entry point of the tray application. Until the tray shell exists the popover opens as a small
// window on the real backend; `--screenshot` renders a page offscreen and exits.
#include "appearance.h"
#include "model/appmodel.h"
#include "model/demobackend.h"
#include "model/realbackend.h"
#include "popoverview.h"
#include "screenshot.h"
#include "shell/notifier.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {

struct Options {
    std::optional<ScreenshotRequest> screenshot;
    QString language;
    QString theme;
    bool demo = false;
};

// Read before the application object exists, since the screenshot mode picks the platform.
Options parse(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Render the popover to a PNG file and exit."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("page"), QStringLiteral("Page to render."), QStringLiteral("page"),
                      QStringLiteral("drives")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark."), QStringLiteral("theme")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("Language of the texts."), QStringLiteral("language")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Show a fixed demonstration set of drives.")});
    parser.process(args);

    Options options;
    options.language = parser.value(QStringLiteral("lang"));
    options.theme = parser.value(QStringLiteral("theme"));
    options.demo = parser.isSet(QStringLiteral("demo"));
    if (parser.isSet(QStringLiteral("screenshot"))) {
        options.screenshot = ScreenshotRequest{parser.value(QStringLiteral("screenshot")),
                                               parser.value(QStringLiteral("page")),
                                               options.theme.isEmpty() ? QStringLiteral("light") : options.theme,
                                               options.demo};
    }
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options = parse(argc, argv);
    if (options.screenshot)
        Screenshot::prepareEnvironment(options.language);
    else if (!options.language.isEmpty())
        qputenv("LANGUAGE", options.language.toUtf8());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vornik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vornik"));
    QApplication::setDesktopFileName(QStringLiteral("vornik"));
    if (options.screenshot)
        return Screenshot::render(*options.screenshot);

    if (options.theme.isEmpty())
        Appearance::shared().watchPortal();
    else
        Appearance::shared().force(options.theme == QLatin1String("dark"));
    PopoverView::prepareApplication();

    DemoBackend demo;
    RealBackend real;
    SystemClock clock;
    Notifier notifier;
    AppModel model(ModelEnvironment{options.demo ? static_cast<Backend &>(demo) : real, clock,
                                    [&notifier](const QString &body, const QMap<QString, QString> &info) {
                                        notifier.post(body, info);
                                    }});
    model.refresh();

    PopoverView view(model);
    if (!view.frame()) {
        std::fprintf(stderr, "vornik: the pages did not load:\n%s\n", qPrintable(view.loadErrors()));
        return 1;
    }
    view.setTitle(QStringLiteral("Vornik"));
    QObject::connect(&view, &PopoverView::quitApp, &app, &QApplication::quit);
    view.show();
    return app.exec();
}
