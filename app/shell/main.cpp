// Entry point of the tray application: one instance per user (a second launch shows or toggles
// the running one's popover); `--screenshot` renders a page offscreen and exits.
#include "filechooser.h"
#include "look/appearance.h"
#include "look/symbols.h"
#include "pages.h"
#include "screenshot.h"
#include "shell.h"
#include "singleinstance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>

namespace {

struct Options {
    std::optional<ScreenshotRequest> screenshot;
    QString language;
    QString theme;
    bool demo = false;
    bool toggle = false;
    bool noTray = false;
    bool asWindow = false;
    bool chooseFile = false;
};

// Qt's own options (Qt 6.4's QGuiApplication, QApplication and xcb plugin), taken here only so the
// parser lets them through: the application object reads and removes them itself. A session
// manager restarts a program with `-session ID`; users pass `-platform`, `-style`, `-reverse`.
void acceptQtOptions(QCommandLineParser &parser)
{
    static const char *const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                            "qwindowgeometry", "qwindowtitle", "qwindowicon", "geometry",
                                            "title", "icon", "session", "style", "stylesheet", "qmljsdebugger",
                                            "display", "name", "visual"};
    static const char *const switches[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : switches) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Read before the application object exists, since the screenshot mode picks the platform. A
// wrong option ends the program with a message, as a command-line tool's does.
Options parse(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // X11's options are words after one dash ("-session"), not bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    acceptQtOptions(parser);
    parser.setApplicationDescription(
        QStringLiteral("Ejects external drives from the tray, and names the programs that keep one busy."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("screenshot"), QStringLiteral("Render the popover to a PNG file and exit."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("page"), QStringLiteral("Page to render."), QStringLiteral("page"),
                      QStringLiteral("drives")});
    parser.addOption({QStringLiteral("theme"), QStringLiteral("light or dark."), QStringLiteral("theme")});
    parser.addOption({QStringLiteral("lang"), QStringLiteral("Language of the texts."), QStringLiteral("language")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Show a fixed demonstration set of drives.")});
    parser.addOption({QStringLiteral("toggle"),
                      QStringLiteral("Open the popover, or close it when it is open (for a keyboard shortcut).")});
    parser.addOption({QStringLiteral("no-tray"), QStringLiteral("Run without a tray icon, in a normal window.")});
    parser.addOption({QStringLiteral("window"), QStringLiteral("Show the popover as a normal window.")});
    // The running instance's "Check a File…" dialog, in a process of its own.
    QCommandLineOption chooseFile(QStringLiteral("choose-file"));
    chooseFile.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(chooseFile);
    if (!parser.parse(args) || parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"))) {
        // Qt words the help, the version and the errors, naming the program from an application
        // object: a plain one, since none of these needs a display. It exits.
        QCoreApplication::setApplicationName(QStringLiteral("vornik"));
        QCoreApplication::setApplicationVersion(QStringLiteral(VORNIK_VERSION));
        QCoreApplication app(argc, argv);
        parser.process(app);
    }
    const auto fail = [](const QString &message) {
        std::fprintf(stderr, "vornik: %s\nTry 'vornik --help' for the options.\n", qPrintable(message));
        std::exit(1);
    };
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    const QString theme = parser.value(QStringLiteral("theme"));
    if (!theme.isEmpty() && theme != QLatin1String("light") && theme != QLatin1String("dark"))
        fail(QStringLiteral("unknown theme '%1' (light or dark)").arg(theme));

    Options options;
    options.language = parser.value(QStringLiteral("lang"));
    options.theme = parser.value(QStringLiteral("theme"));
    options.demo = parser.isSet(QStringLiteral("demo"));
    options.toggle = parser.isSet(QStringLiteral("toggle"));
    options.noTray = parser.isSet(QStringLiteral("no-tray"));
    options.asWindow = parser.isSet(QStringLiteral("window"));
    options.chooseFile = parser.isSet(QStringLiteral("choose-file"));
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
    Shell::nameApplication();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vornik"), QIcon(QStringLiteral(":/icons/vornik.svg"))));
    if (options.screenshot) {
        QString error;
        Pages *pages = Pages::load(error);
        if (!pages) {
            std::fprintf(stderr, "vornik: the pages did not load:\n%s\n", qPrintable(error));
            return 1;
        }
        return pages->renderScreenshot(*options.screenshot);
    }
    if (options.chooseFile)
        return runFileChooser();

    // The login item is the one way Vornik starts with a session: a session manager's restart
    // would race it for the instance (the loser opening the popover at login) or bring Vornik
    // back to a user who switched the login item off. So a restart ends here, quietly, and the
    // running instance asks not to be restarted at all.
    if (app.isSessionRestored())
        return 0;
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &app,
                     [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); });

    // The demonstration runs beside a real instance; everything else is the one instance.
    SingleInstance instance;
    if (!options.demo && !instance.claim()) {
        // The launcher's activation token lets the running instance's window come to the front.
        if (SingleInstance::forward(options.toggle, qEnvironmentVariable("XDG_ACTIVATION_TOKEN")))
            return 0;
        std::fprintf(stderr, "vornik: another instance holds the session bus name but does not answer\n");
        return 1;
    }

    if (options.theme.isEmpty())
        Appearance::shared().watchPortal();
    else
        Appearance::shared().force(options.theme == QLatin1String("dark"));
    // The tray icon's glyph comes from the icon theme too.
    Symbols::installFallbackTheme();
    QApplication::setQuitOnLastWindowClosed(false);

    Shell shell(Shell::Options{options.demo, options.noTray, options.asWindow});
    QObject::connect(&shell, &Shell::quitRequested, &app, &QApplication::quit);
    QObject::connect(&instance, &SingleInstance::showRequested, &shell, &Shell::showPopover);
    QObject::connect(&instance, &SingleInstance::toggleRequested, &shell, &Shell::togglePopover);
    // The pages are built at the first showing, at start or much later: either way a build whose
    // pages cannot load ends with their errors rather than an empty window.
    bool pagesFailed = false;
    QObject::connect(&shell, &Shell::pagesFailed, &app, [&pagesFailed](const QString &errors) {
        std::fprintf(stderr, "vornik: the pages did not load:\n%s\n", qPrintable(errors));
        pagesFailed = true;
        QApplication::exit(1);
    });
    shell.start();
    if (pagesFailed)
        return 1;
    return app.exec();
}
