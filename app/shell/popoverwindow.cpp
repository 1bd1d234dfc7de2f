/*
 * Shows and hides one window in either of two modes, telling m_autoHide about showings, hidings,
 * focus changes and drags. A showing goes through present(), which positions the window only in
 * popover mode; Escape, the close button and hideNow lead to dismiss(). Hiding keeps the object,
 * so the same window can be presented again.
 */
#include "popoverwindow.h"

#include "model/appmodel.h"
#include "popoverplacement.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>

namespace {

qint64 monotonicMs()
{
    // Started by the first call, so a reading has meaning only against another reading.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

PopoverWindow::PopoverWindow(AppModel &model, Mode mode, QWindow *parent)
    : PopoverView(model, parent)
    , m_model(model)
    , m_mode(mode)
    , m_autoHide(monotonicMs)
{
    setTitle(QStringLiteral("Vornik"));
    setMode(mode);
    connect(&m_autoHide, &AutoHide::hideNow, this, [this] { dismiss(true); });
    // Focus counts only for a visible popover: a normal window may lie inactive behind others, and
    // one already hidden has no focus to lose.
    connect(this, &QWindow::activeChanged, this, [this] {
        if (m_mode != Mode::popover || !isVisible())
            return;
        if (isActive())
            m_autoHide.focusGained();
        else
            m_autoHide.focusLost();
    });
    // The signal is matched by name at run time, so no C++ type has to declare it here.
    if (QQuickItem *root = frame())
        connect(root, SIGNAL(dropTargetedChanged()), this, SLOT(dropTargetChanged()));
}

bool PopoverWindow::canPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void PopoverWindow::setMode(Mode mode)
{
    m_mode = mode;
    // Qt::Popup is never used: on Wayland it breaks, and everywhere it closes on the press that
    // starts a drag from the file manager.
    if (mode == Mode::popover)
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
}

void PopoverWindow::present(const QRect &icon, const QPoint &pointer)
{
    if (m_mode == Mode::popover && canPlaceWindows()) {
        PopoverPlacement::Request request;
        request.icon = icon;
        request.pointer = pointer;
        // A window without a size yet is placed as 360 by 400: above a bottom panel, an icon
        // centred at x 1000 gives x 820 before clamping.
        request.popover = size().isEmpty() ? QSize(360, 400) : size();
        const auto screens = QGuiApplication::screens();
        for (QScreen *screen : screens) {
            request.screens.append({screen->geometry(), screen->availableGeometry()});
            if (screen == QGuiApplication::primaryScreen())
                request.primary = int(request.screens.size()) - 1;
        }
        setPosition(PopoverPlacement::place(request));
    }
    show();
    raise();
    requestActivate();
    m_autoHide.shown();
}

void PopoverWindow::dismiss(bool automatically)
{
    // A repeated call stops here, so m_autoHide hears of one hiding, with the first call's
    // `automatically`.
    if (!isVisible())
        return;
    hide();
    m_autoHide.hidden(automatically);
}

void PopoverWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape dismisses a confirmation first, then the popover.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_model.confirm())
            m_model.cancelConfirm();
        else
            dismiss();
        event->accept();
        return;
    }
    PopoverView::keyPressEvent(event);
}

bool PopoverWindow::event(QEvent *event)
{
    // Closing the window (its close button in window mode) hides it; the application stays.
    if (event->type() == QEvent::Close) {
        event->ignore();
        dismiss();
        return true;
    }
    // Runs however the window came to be hidden, so no confirmation is left waiting at the next
    // showing.
    if (event->type() == QEvent::Hide)
        m_model.cancelConfirm();
    return PopoverView::event(event);
}

void PopoverWindow::dropTargetChanged()
{
    const bool targeted = frame() && frame()->property("dropTargeted").toBool();
    // Only a real change passes, which keeps hold() and release() in pairs.
    if (targeted == m_dragHeld)
        return;
    m_dragHeld = targeted;
    if (targeted) {
        m_autoHide.hold();
    } else {
        m_autoHide.release();
        // After a drop the answer is on the page: take the focus back so it stays.
        if (isVisible())
            requestActivate();
    }
}
