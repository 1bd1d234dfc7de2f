/*
 * Shows the settings page in a window that remembers its place. The constructor loads the page and
 * restores the stored geometry; the page is refreshed whenever the window is shown or the
 * application becomes active, and the geometry is stored on hide or close.
 */
#include "settingswindow.h"

#include "services/l10n.h"
#include "services/updatechecker.h"
#include "services/prefs.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
const auto geometryKey = QStringLiteral("settingsWindow.geometry");
}

SettingsWindow::SettingsWindow(UpdateChecker &updates, QWindow *parent)
    : QQuickView(parent)
{
    setTitle(L10n::tr(QStringLiteral("settings.title")));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(QSize(420, 360));
    engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    setInitialProperties({{QStringLiteral("updates"), QVariant::fromValue(&updates)}});
    setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vornik/Ui/SettingsView.qml")));
    // The root is null when the page failed to load.
    if (QQuickItem *root = rootObject()) {
        connect(root, SIGNAL(closeRequested()), this, SLOT(close()));
        connect(root, SIGNAL(quitRequested()), this, SIGNAL(quitApp()));
    }

    const QRect saved = Prefs::shared().value(geometryKey).toRect();
    // With nothing stored the rectangle is empty, and one below the minimum size is refused too:
    // 400 by 500 opens as 480 by 600.
    if (saved.width() >= 420 && saved.height() >= 360)
        setGeometry(saved);
    else
        resize(480, 600);
    // Picks up what changed while another application was in front.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            refreshContent();
    });
}

void SettingsWindow::present()
{
    show();
    raise();
    requestActivate();
}

bool SettingsWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show: refreshContent(); break;
    case QEvent::Hide:
    case QEvent::Close: saveGeometry(); break;
    default: break;
    }
    // The base class still has to handle the event, or the window would not draw or close
    // properly.
    return QQuickView::event(event);
}

void SettingsWindow::refreshContent()
{
    if (QQuickItem *root = rootObject())
        QMetaObject::invokeMethod(root, "refresh");
}

void SettingsWindow::saveGeometry()
{
    Prefs::shared().setValue(geometryKey, geometry());
}
