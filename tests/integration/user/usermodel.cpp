// The tray's model as an ordinary desktop user runs it, for the tests that must not be root:
//   vornik-user-model eject DRIVE   lists, ejects DRIVE, reports what the user saw
//   vornik-user-model watch DRIVE   watches other programs' ejects, reports the first notice
// Every page shown is written as "page NAME", a banner as "banner KIND TEXT", a notification
// as "notice BODY", and at the end of an eject "listed yes|no". At a terminal, polkit's
// password prompt comes up there (no desktop agent runs in the tests).
#include "model/appmodel.h"
#include "model/realbackend.h"
#include "services/consent.h"
#include "services/prefs.h"
#include "unmount/ejectwatcher.h"

#include "ttyagent.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdio>

namespace {

void say(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

bool isListed(const AppModel &model, const QString &key)
{
    for (const Drive &d : model.drives()) {
        if (d.key == key)
            return true;
    }
    return false;
}

std::optional<Drive> listedDrive(AppModel &model, const QString &key)
{
    model.refresh();
    if (!QTest::qWaitFor([&] { return isListed(model, key); }, 10000))
        return std::nullopt;
    for (const Drive &d : model.drives()) {
        if (d.key == key)
            return d;
    }
    return std::nullopt;
}

int eject(AppModel &model, const QString &key)
{
    const auto drive = listedDrive(model, key);
    if (!drive) {
        say(QStringLiteral("error %1 is not listed").arg(key));
        return 1;
    }
    const TtyAgent agent;
    model.eject(*drive);
    // An authentication may take as long as the person at the prompt needs.
    if (!QTest::qWaitFor([&] { return model.ejecting().isEmpty(); }, 120000)) {
        say(QStringLiteral("error the eject did not end"));
        return 1;
    }
    QTest::qWait(1000); // a page or banner that follows the answer
    model.refresh();
    QTest::qWait(1000);
    say(QStringLiteral("listed %1").arg(isListed(model, key) ? "yes" : "no"));
    return 0;
}

int watch(AppModel &model, const QString &key, const int &notices)
{
    if (!listedDrive(model, key)) {
        say(QStringLiteral("error %1 is not listed").arg(key));
        return 1;
    }
    EjectWatcher watcher([&model](const QString &bsd) {
        QMetaObject::invokeMethod(&model, [&model, bsd] { model.externalUnmountAttempt(bsd); }, Qt::QueuedConnection);
    });
    if (!QTest::qWaitFor([&] { return watcher.isWatching(); }, 10000)) {
        say(QStringLiteral("error not watching"));
        return 1;
    }
    say(QStringLiteral("watching"));
    return QTest::qWaitFor([&] { return notices > 0; }, 60000) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || (args[0] != QLatin1String("eject") && args[0] != QLatin1String("watch"))) {
        QTextStream(stderr) << "usage: vornik-user-model eject|watch DRIVE\n";
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("LANGUAGE", "en");
    Consent::give(QDateTime::currentDateTime());
    Prefs::shared().setValue(Prefs::seenWelcome, true);
    Prefs::shared().setValue(Prefs::watchFinderEjects, true);

    RealBackend backend;
    SystemClock clock;
    int notices = 0;
    AppModel model(ModelEnvironment{backend, clock, [&notices](const QString &body, const QMap<QString, QString> &) {
                                        ++notices;
                                        say(QStringLiteral("notice ") + body);
                                    }});
    model.isPopoverShown = [] { return false; };
    QObject::connect(&model, &AppModel::pageChanged, [&model] { say(QStringLiteral("page ") + model.pageName()); });
    QObject::connect(&model, &AppModel::bannerChanged, [&model] {
        if (const auto &banner = model.banner())
            say(QStringLiteral("banner %1 %2").arg(QVariant::fromValue(banner->kind).toString(), banner->text));
    });
    if (args[0] == QLatin1String("eject"))
        return eject(model, args[1]);
    return watch(model, args[1], notices);
}
