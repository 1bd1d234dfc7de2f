#include "popoverview.h"

#include "appiconprovider.h"
#include "model/appmodel.h"
#include "look/symbols.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>
#include <utility>

Q_IMPORT_QML_PLUGIN(Vornik_UiPlugin)

PopoverView::PopoverView(AppModel &model, QWindow *parent)
    : QQuickView(parent)
{
    setResizeMode(QQuickView::SizeViewToRootObject);
    setColor(Qt::transparent);
    engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine()->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
    setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vornik/Ui/PopoverRoot.qml")));
    if (QQuickItem *root = rootObject()) {
        connect(root, SIGNAL(openSettings()), this, SIGNAL(openSettings()));
        connect(root, SIGNAL(chooseFile()), this, SIGNAL(chooseFile()));
        connect(root, SIGNAL(quitApp()), this, SIGNAL(quitApp()));
    }
}

QString PopoverView::loadErrors() const
{
    QStringList lines;
    for (const QQmlError &e : errors())
        lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}

void PopoverView::prepareApplication()
{
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    // Fusion draws with the desktop's palette, which Appearance keeps on the scheme's side.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    Symbols::installFallbackTheme();
    // A small, mostly still popover: the software scene graph draws it in time and spares the
    // tens of megabytes and the wake-ups of a GPU context. QT_QUICK_BACKEND still overrides it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
