// The popover's and the settings window's pages live in a library of their own
// (lib/vornik/plugins/vornik-pages.so, lib/ beside bin/), opened at their first showing: until
// then the tray icon has loaded neither Qt Quick nor QML, which are most of what it would
// otherwise hold all day. The library takes the application's own code (model, services,
// appearance) from the executable, which exports what it needs, so both work on the same objects.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class AppModel;
class AutoHide;
class QQuickItem;
class QWindow;
class UpdateChecker;
struct ScreenshotRequest;

// The popover as the shell sees it.
class Popover {
public:
    enum class Mode { popover, window };

    virtual ~Popover() = default;

    virtual QWindow *window() = 0;
    // The pages' root item; null when they failed to load.
    virtual QQuickItem *frame() const = 0;
    virtual Mode mode() const = 0;
    virtual void setMode(Mode mode) = 0;
    // Shows the popover at the icon's rectangle (when valid) or at the pointer.
    virtual void present(const QRect &icon, const QPoint &pointer) = 0;
    // Hides it; `automatically` when it closed by itself rather than on the user's word.
    virtual void dismiss(bool automatically = false) = 0;
    virtual AutoHide &autoHide() = 0;

    // Whether windows can be placed at all (not on Wayland).
    static bool canPlaceWindows();
    // Whether a mouse button is held over any window of the desktop, not only over ours.
    static bool pointerButtonHeld();
};

// What the pages ask of the application.
struct PageActions {
    std::function<void()> openSettings;
    std::function<void()> chooseFile;
    std::function<void()> quit;
};

class Pages {
public:
    virtual ~Pages() = default;

    // Null when the pages failed to load; `errors` then says why.
    virtual std::unique_ptr<Popover> createPopover(AppModel &model, Popover::Mode mode, const PageActions &actions,
                                                   QString &errors) = 0;
    // The settings window; `quit` is its Ctrl+Q.
    virtual std::unique_ptr<QWindow> createSettings(UpdateChecker &updates, const std::function<void()> &quit) = 0;
    // `vornik --screenshot`: 0 on success, else prints why and answers the exit status.
    virtual int renderScreenshot(const ScreenshotRequest &request) = 0;

    // The library, opened on the first call; null when it cannot be, `error` then says why.
    static Pages *load(QString &error);
    // Where the library is looked for: VORNIK_PAGES_LIBRARY when set (tests, which run from
    // elsewhere in the build tree), else lib/vornik/plugins beside the executable's folder.
    static QString libraryPath();
    // The name of the function the library exports, `Pages *()`.
    static constexpr const char *entryPoint = "vornikPages";
};
