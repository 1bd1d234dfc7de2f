// The application's shell: starts the parts in order, owns them for the life of the process, and
// connects the tray icon, the popover, the settings window, the file chooser, mount changes,
// other programs' ejects and notification clicks to the model.
#pragma once

#include "filechooser.h"
#include "model/appmodel.h"
#include "model/clock.h"
#include "pages.h"
#include "services/notifier.h"
#include "services/updatechecker.h"

#include <QObject>
#include <QPointer>
#include <memory>

class Backend;
class EjectWatcher;
class MountWatcher;
class QWindow;
class SingleInstance;
class TrayIcon;

class Shell : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool demo = false;     // the demonstration drives instead of the system's
        bool noTray = false;   // behave as on a desktop without a tray
        bool asWindow = false; // the popover as a normal window
    };

    explicit Shell(Options options, QObject *parent = nullptr);
    ~Shell() override;

    // The test-runner switch: with it set only the menu is built (no model, icon or timers).
    static bool underTests();
    static inline const char *const testVariable = "VORNIK_TEST_CONFIGURATION";
    // How long the first run waits before opening the popover by itself.
    static constexpr int firstRunDelayMs = 600;

    // The application's names: the tray's StatusNotifierItem shows the application name as its
    // Title, so it is the name users read.
    static void nameApplication();

    void start();

    // `activationToken`: the XDG activation token of the click or launch that asked (empty when
    // none came); on Wayland it lets the window come to the front.
    void showPopover(const QString &activationToken = {});
    void togglePopover(const QString &activationToken = {});
    void closePopover();
    void openSettings();
    void checkUpdatesItem();
    void chooseFile();
    void openFromNotification(const Notifier::UserInfo &userInfo, const QString &activationToken = {});

    AppModel *model() const { return m_model.get(); }
    // Null until the popover is first shown: an idle tray icon holds no pages.
    Popover *popover() const { return m_popover.get(); }
    TrayIcon *tray() const { return m_tray.get(); }
    // Whether the user can see the popover now: a normal window left behind others is open but
    // unseen, so results are notified.
    bool popoverShown() const;
    // "Check a File…" runs its chooser in a process of its own.
    FileChooserProcess &fileChooser() { return m_chooser; }
    // Opening a link (the download page); tests replace it.
    std::function<void(const QUrl &)> openUrl;

signals:
    void quitRequested();
    // The pages could not be loaded or built (a broken install); `errors` says why, for the terminal.
    void pagesFailed(const QString &errors);

private:
    void buildMenu();
    void updateIcon();
    void consentChanged();
    void trayAvailabilityChanged();
    Popover::Mode wantedMode(bool trayless) const;
    // The pages library, opened at the first popover or settings window; null, with pagesFailed
    // emitted, when it cannot be.
    Pages *loadPages();
    // The popover, built at its first showing; null when its pages failed to load.
    Popover *ensurePopover();
    void present(const QString &activationToken);
    void fileChosen(const std::optional<QString> &path);

    Options m_options;
    SystemClock m_clock;
    Notifier m_notifier;
    UpdateChecker m_updates{m_clock};
    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<Popover> m_popover;
    std::unique_ptr<QWindow> m_settings;
    std::unique_ptr<MountWatcher> m_mounts;
    std::unique_ptr<EjectWatcher> m_ejects;
    QPoint m_lastPointer;
    FileChooserProcess m_chooser;
    bool m_chooserWasShown = false;
};
