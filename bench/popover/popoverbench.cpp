// One cold start of the popover on the demo drives: the time from creating its QML to the first
// frame on screen, and the resident memory once that frame is shown. `--bare` measures a Qt Quick
// window with one label instead, the floor any Qt Quick popover starts from. `--release` then
// lets the window go again (hidden, deleted, the heap trimmed) and adds what stays resident.
// `--qml FILE` measures that document instead (with the pages' module importable), to weigh one
// import or one part of the popover against the bare window.
// Prints one line: "<milliseconds> <resident kB>[ <resident kB before> <resident kB after release>]".
#include "../residentmemory.h"
#include "look/appearance.h"
#include "model/appmodel.h"
#include "model/demobackend.h"
#include "popoverview.h"
#include "model/clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const bool bare = app.arguments().contains(QStringLiteral("--bare"));
    const bool release = app.arguments().contains(QStringLiteral("--release"));
    const qsizetype qmlAt = app.arguments().indexOf(QStringLiteral("--qml"));
    const QString qml = qmlAt > 0 ? app.arguments().value(qmlAt + 1) : QString();
    PopoverView::prepareApplication();
    Appearance::shared().force(false);

    DemoBackend backend;
    SystemClock clock;
    AppModel model(ModelEnvironment{backend, clock, [](const QString &, const QMap<QString, QString> &) {}});
    model.refresh();
    // The drives are listed before the popover opens, as in the running application.
    QElapsedTimer wait;
    wait.start();
    while (!model.loaded() && wait.elapsed() < 5000)
        app.processEvents(QEventLoop::AllEvents, 50);
    const qint64 before = residentKilobytes();

    QTemporaryFile bareFile(QDir::tempPath() + QStringLiteral("/bare-XXXXXX.qml"));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QQuickView> view;
    if (bare) {
        bareFile.open();
        bareFile.write("import QtQuick.Controls\nLabel { text: \"Hello\" }\n");
        bareFile.flush();
        view = std::make_unique<QQuickView>();
        view->setSource(QUrl::fromLocalFile(bareFile.fileName()));
    } else if (!qml.isEmpty()) {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        view->setSource(QUrl::fromLocalFile(qml));
    } else {
        view = std::make_unique<PopoverView>(model);
    }
    qint64 firstFrame = -1;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, &app, [&] {
        if (firstFrame >= 0)
            return;
        firstFrame = timer.elapsed();
        // Let the frame settle so memory counts what the shown popover keeps.
        QTimer::singleShot(200, &app, [&] {
            std::printf("%lld %lld", firstFrame, residentKilobytes());
            if (release) {
                view->hide();
                view.reset();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                malloc_trim(0);
                std::printf(" %lld %lld", before, residentKilobytes());
            }
            std::printf("\n");
            app.quit();
        });
    });
    if (view->status() == QQuickView::Error) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    view->show();
    QTimer::singleShot(10000, &app, [&] {
        std::fprintf(stderr, "no frame within 10 s\n");
        app.exit(1);
    });
    return app.exec();
}
