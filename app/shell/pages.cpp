#include "pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QtGui/qguiapplication_platform.h>
#include <memory>
#include <xcb/xcb.h>

bool Popover::canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool Popover::pointerButtonHeld()
{
    // Qt knows only of presses on its own windows; the X server knows of all of them.
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t *connection = x11->connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen) {
            const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&free)> reply(
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr), &free);
            if (reply)
                return reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
        }
    }
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

QString Pages::libraryPath()
{
    const QString chosen = qEnvironmentVariable("VORNIK_PAGES_LIBRARY");
    if (!chosen.isEmpty())
        return chosen;
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vornik/plugins/vornik-pages.so"));
}

Pages *Pages::load(QString &error)
{
    static Pages *pages = nullptr;
    if (pages)
        return pages;
    // Every symbol is bound at once, so a library that does not match this executable fails here,
    // with the name of what is missing, rather than at some later click. It is never unloaded.
    QLibrary library(libraryPath());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    using Entry = Pages *();
    auto *entry = reinterpret_cast<Entry *>(library.resolve(entryPoint));
    if (!entry) {
        error = library.errorString();
        return nullptr;
    }
    pages = entry();
    return pages;
}
