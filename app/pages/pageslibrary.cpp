// The pages library's one entry point, which the shell resolves by name when it opens the library.
#include "pages.h"
#include "popoverwindow.h"
#include "screenshotrender.h"
#include "settingswindow.h"

namespace {

class PagesLibrary final : public Pages {
public:
    // Runs once, when vornikPages() first builds the object, and so before it can create a window.
    PagesLibrary() { PopoverView::prepareApplication(); }

    std::unique_ptr<Popover> createPopover(AppModel &model, Popover::Mode mode, const PageActions &actions,
                                           QString &errors) override
    {
        auto popover = std::make_unique<PopoverWindow>(model, mode);
        if (!popover->frame()) {
            // The messages are copied out before returning, because the popover that holds them is
            // destroyed here.
            errors = popover->loadErrors();
            return nullptr;
        }
        // With the popover as context object, the connections end together with it.
        QObject::connect(popover.get(), &PopoverView::openSettings, popover.get(), actions.openSettings);
        QObject::connect(popover.get(), &PopoverView::chooseFile, popover.get(), actions.chooseFile);
        QObject::connect(popover.get(), &PopoverView::quitApp, popover.get(), actions.quit);
        return popover;
    }

    std::unique_ptr<QWindow> createSettings(UpdateChecker &updates, const std::function<void()> &quit) override
    {
        auto settings = std::make_unique<SettingsWindow>(updates);
        QObject::connect(settings.get(), &SettingsWindow::quitApp, settings.get(), quit);
        return settings;
    }

    // The leading :: picks the free function; without it the method would call itself.
    int renderScreenshot(const ScreenshotRequest &request) override { return ::renderScreenshot(request); }
};

} // namespace

// C linkage keeps the name unmangled, so it can be found by name. The object stays the library's
// own: later calls return the same pointer, and callers must not delete it.
extern "C" Q_DECL_EXPORT Pages *vornikPages()
{
    static PagesLibrary pages;
    return &pages;
}
