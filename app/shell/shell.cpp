#include "shell.h"

#include "autohide.h"
#include "model/demobackend.h"
#include "model/realbackend.h"
#include "filechooser.h"
#include "mountwatcher.h"
#include "services/consent.h"
#include "services/l10n.h"
#include "services/links.h"
#include "services/prefs.h"
#include "services/telemetry.h"
#include "services/usage.h"
#include "trayicon.h"
#include "unmount/ejectwatcher.h"
#include "x11activation.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {

const QString trayWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

Shell::Shell(Options options, QObject *parent)
    : QObject(parent)
    , openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_options(options)
{
    connect(&m_chooser, &FileChooserProcess::finished, this, &Shell::fileChosen);
}

Shell::~Shell() = default;

void Shell::nameApplication()
{
    // Qt's StatusNotifierItem answers Title (shown in the panel's list of hidden items) with the
    // application name. The settings' paths are spelled out, not derived from it.
    QGuiApplication::setApplicationName(QStringLiteral("Vornik"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vornik"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vornik"));
}

bool Shell::underTests()
{
    return qEnvironmentVariableIsSet(testVariable);
}

void Shell::start()
{
    Prefs::shared().registerDefaults();
    if (underTests()) {
        buildMenu();
        return;
    }

    if (m_options.demo)
        m_backend = std::make_unique<DemoBackend>();
    else
        m_backend = std::make_unique<RealBackend>();
    m_model = std::make_unique<AppModel>(ModelEnvironment{
        *m_backend, m_clock,
        [this](const QString &body, const QMap<QString, QString> &info) { m_notifier.post(body, info); }});
    QPointer<Shell> self(this);
    m_model->isPopoverShown = [self] { return self && self->popoverShown(); };
    m_notifier.onOpen = [self](const Notifier::UserInfo &info) {
        if (self)
            self->openFromNotification(info, self->m_notifier.activationToken());
    };
    m_updates.onAvailable = [self](const QString &version) {
        if (self)
            self->m_notifier.post(L10n::tr(QStringLiteral("notify.update"), version), {{QStringLiteral("update"), version}});
    };

    buildMenu();
    updateIcon();

    // The popover is built when first shown: its QML engine and pages are most of the memory an
    // idle icon would otherwise hold all day.
    const bool trayless = m_options.noTray || !QSystemTrayIcon::isSystemTrayAvailable();
    if (!trayless)
        m_tray->show();

    // Mounts and unmounts refresh the list; the icon follows the list.
    m_mounts = std::make_unique<MountWatcher>();
    connect(m_mounts.get(), &MountWatcher::changed, m_model.get(), &AppModel::refresh);
    connect(m_model.get(), &AppModel::drivesChanged, this, &Shell::updateIcon);
    connect(m_model.get(), &AppModel::writingChanged, this, [this] {
        if (m_tray)
            m_tray->setWriting(m_model->writingText());
    });
    m_model->refresh();

    if (!m_options.demo) {
        m_ejects = std::make_unique<EjectWatcher>([self](const QString &bsd) {
            // Called on the watcher's thread: hop to the main thread before touching the model.
            QMetaObject::invokeMethod(qApp, [self, bsd] {
                if (self && self->m_model)
                    self->m_model->externalUnmountAttempt(bsd);
            });
        });
    }

    m_updates.startAutomatic();
    Telemetry::shared().start();
    connect(&Consent::instance(), &Consent::changed, this, &Shell::consentChanged);

    // A tray that appears later (the panel restarts, an extension is switched on) takes over.
    auto *trayWatcher = new QDBusServiceWatcher(trayWatcherService, QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForRegistration, this);
    connect(trayWatcher, &QDBusServiceWatcher::serviceRegistered, this, &Shell::trayAvailabilityChanged);

    if (trayless) {
        // Without a tray the window is the only way in.
        showPopover();
    } else if (!(Consent::isGiven() && Prefs::shared().boolValue(Prefs::seenWelcome))) {
        QTimer::singleShot(firstRunDelayMs, this, [self] {
            if (self)
                self->showPopover();
        });
    }
}

void Shell::buildMenu()
{
    m_tray = std::make_unique<TrayIcon>();
    connect(m_tray.get(), &TrayIcon::toggleRequested, this, [this] {
        m_lastPointer = QCursor::pos();
        togglePopover();
    });
    connect(m_tray.get(), &TrayIcon::openRequested, this, [this] { showPopover(); });
    connect(m_tray.get(), &TrayIcon::settingsRequested, this, &Shell::openSettings);
    connect(m_tray.get(), &TrayIcon::checkUpdatesRequested, this, &Shell::checkUpdatesItem);
    connect(m_tray.get(), &TrayIcon::quitRequested, this, &Shell::quitRequested);
}

void Shell::updateIcon()
{
    if (m_tray)
        m_tray->setDriveCount(m_model ? int(m_model->drives().size()) : 0);
}

Popover::Mode Shell::wantedMode(bool trayless) const
{
    const bool window = trayless || m_options.asWindow || Prefs::shared().boolValue(Prefs::showAsWindow)
                        || !Popover::canPlaceWindows();
    return window ? Popover::Mode::window : Popover::Mode::popover;
}

Pages *Shell::loadPages()
{
    QString error;
    Pages *pages = Pages::load(error);
    if (!pages)
        emit pagesFailed(error);
    return pages;
}

Popover *Shell::ensurePopover()
{
    if (m_popover || !m_model)
        return m_popover.get();
    Pages *pages = loadPages();
    if (!pages)
        return nullptr;
    // The shell owns the popover, so it outlives every call of these.
    const PageActions actions{[this] { openSettings(); }, [this] { chooseFile(); }, [this] { emit quitRequested(); }};
    QString errors;
    m_popover = pages->createPopover(*m_model, wantedMode(!m_tray || !m_tray->isVisible()), actions, errors);
    if (!m_popover)
        emit pagesFailed(errors);
    return m_popover.get();
}

bool Shell::popoverShown() const
{
    if (!m_popover || !m_popover->window()->isVisible())
        return false;
    // A normal window counts only while it is the active one; the popover stays above the
    // others, so being on screen is enough.
    if (m_popover->mode() == Popover::Mode::window)
        return m_popover->window()->isActive();
    return m_popover->window()->isExposed();
}

void Shell::showPopover(const QString &activationToken)
{
    if (!m_model)
        return;
    m_model->refresh();
    if (!Consent::isGiven()) {
        if (!m_model->locked())
            m_model->setPage(ModelTypes::Page::consent);
    } else if (m_model->page() != ModelTypes::Page::welcome && !Prefs::shared().boolValue(Prefs::seenWelcome)) {
        m_model->setPage(ModelTypes::Page::welcome);
    }
    if (Consent::isGiven())
        Usage::record(UsageEvent::open);
    // Built after the page is chosen, so the first frame is already the right page.
    if (!ensurePopover())
        return;
    const auto mode = wantedMode(!m_tray || !m_tray->isVisible());
    if (mode != m_popover->mode() && !m_popover->window()->isVisible())
        m_popover->setMode(mode);
    present(activationToken);
}

void Shell::present(const QString &activationToken)
{
    // Qt's Wayland plugin activates a window with the token in this variable (and then clears
    // it); without one the compositor may leave the window behind. Qt's tray item sets it too,
    // when the panel hands a token over before the click.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    m_popover->present(m_tray ? m_tray->geometry() : QRect(), m_lastPointer.isNull() ? QCursor::pos() : m_lastPointer);
}

void Shell::togglePopover(const QString &activationToken)
{
    if (!m_model)
        return;
    if (!m_popover) {
        showPopover(activationToken);
        return;
    }
    // A window left behind others comes to the front rather than closing.
    switch (m_popover->autoHide().iconClicked(popoverShown())) {
    case AutoHide::IconClick::open: showPopover(activationToken); break;
    case AutoHide::IconClick::close: closePopover(); break;
    case AutoHide::IconClick::stayClosed: break;
    }
}

void Shell::closePopover()
{
    if (m_popover)
        m_popover->dismiss();
}

void Shell::openSettings()
{
    if (!Consent::isGiven()) {
        showPopover();
        return;
    }
    closePopover();
    if (!m_settings) {
        Pages *pages = loadPages();
        if (!pages)
            return;
        m_settings = pages->createSettings(m_updates, [this] { emit quitRequested(); });
        m_settings->setTitle(L10n::tr(QStringLiteral("settings.title")));
    }
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
}

void Shell::checkUpdatesItem()
{
    if (!Consent::isGiven()) {
        showPopover();
        return;
    }
    openSettings();
    m_updates.checkManually();
}

void Shell::chooseFile()
{
    if (m_chooser.isRunning())
        return;
    m_chooserWasShown = m_popover && m_popover->window()->isVisible();
    // The chooser takes the focus; the popover stays until it has answered (a chooser that
    // cannot start answers at once, with nothing).
    if (m_popover)
        m_popover->autoHide().hold();
    m_chooser.start();
}

void Shell::fileChosen(const std::optional<QString> &path)
{
    if (!m_popover)
        return;
    // The chooser had the focus: the popover gets it back before the hold ends, or it would close
    // by itself just as the answer arrives.
    if ((path || m_chooserWasShown) && m_popover->window()->isVisible()) {
        present({});
        // Qt asks with the time of its last event, older than the chooser's focus: refused.
        X11Activation::activate(m_popover->window());
    }
    m_popover->autoHide().release();
    if (!path || !m_model)
        return;
    m_model->check(QUrl::fromLocalFile(*path));
    if (!popoverShown())
        showPopover();
}

void Shell::openFromNotification(const Notifier::UserInfo &userInfo, const QString &activationToken)
{
    if (userInfo.contains(QStringLiteral("update"))) {
        openUrl(Links::download());
        return;
    }
    const QString mount = userInfo.value(QStringLiteral("mount"));
    showPopover(activationToken);
    if (!mount.isEmpty() && m_model)
        m_model->showHolders(mount);
}

void Shell::consentChanged()
{
    if (!Consent::isGiven()) {
        if (m_settings)
            m_settings->hide();
        showPopover();
    } else {
        Telemetry::shared().start();
    }
}

void Shell::trayAvailabilityChanged()
{
    if (!m_tray || m_tray->isVisible() || m_options.noTray)
        return;
    m_tray->show();
    if (m_popover && m_popover->mode() != wantedMode(false)) {
        const bool shown = m_popover->window()->isVisible();
        m_popover->dismiss();
        m_popover->setMode(wantedMode(false));
        if (shown)
            showPopover();
    }
}
