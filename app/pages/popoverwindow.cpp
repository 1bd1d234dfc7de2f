#include "popoverwindow.h"

#include "model/appmodel.h"
#include "monotonicms.h"
#include "popoverplacement.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>
#include <cmath>

PopoverWindow::PopoverWindow(AppModel &model, Mode mode, QWindow *parent)
    : PopoverView(model, parent)
    , m_model(model)
    , m_mode(mode)
    , m_autoHide(monotonicMs)
{
    setTitle(QStringLiteral("Vornik"));
    setMode(mode);
    m_autoHide.setButtonHeld(&PopoverWindow::pointerButtonHeld);
    m_autoHide.setActive([this] { return m_mode != Mode::popover || !isVisible() || isActive(); });
    connect(&m_autoHide, &AutoHide::hideNow, this, [this] {
        if (m_mode == Mode::popover)
            dismiss(true);
    });
    connect(this, &QWindow::activeChanged, this, [this] {
        if (m_mode != Mode::popover || !isVisible())
            return;
        if (isActive())
            m_autoHide.focusGained();
        else
            m_autoHide.focusLost();
    });
    if (QQuickItem *root = frame()) {
        connect(root, SIGNAL(dropTargetedChanged()), this, SLOT(dropTargetChanged()));
        // The view has resized itself to the page by then (SizeViewToRootObject).
        connect(root, &QQuickItem::widthChanged, this, &PopoverWindow::followPage);
        connect(root, &QQuickItem::heightChanged, this, &PopoverWindow::followPage);
    }
    followPage();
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
    m_icon = icon;
    m_pointer = pointer;
    place();
    show();
    raise();
    requestActivate();
    m_autoHide.shown();
}

QSize PopoverWindow::pageSize() const
{
    const QQuickItem *root = frame();
    return root ? QSize(int(std::ceil(root->width())), int(std::ceil(root->height()))) : QSize();
}

void PopoverWindow::followPage()
{
    const QSize page = pageSize();
    if (page.isEmpty())
        return;
    if (!canPlaceWindows()) {
        // A tiling compositor (sway) floats a toplevel whose least and largest sizes agree,
        // instead of stretching it over the workspace. Qt's Wayland window clamps a resize to
        // the old bounds, so the bounds move first and the size follows.
        setMinimumSize(page);
        setMaximumSize(page);
        resize(page);
        return;
    }
    // The view grows downwards from its corner: the popover is placed again so the edge at
    // the icon stays where it is.
    if (isVisible())
        place();
}

void PopoverWindow::place()
{
    if (m_mode != Mode::popover || !canPlaceWindows())
        return;
    PopoverPlacement::Request request;
    request.icon = m_icon;
    request.pointer = m_pointer;
    // The page's size, which the window may not have taken yet.
    const QSize page = pageSize();
    request.popover = !page.isEmpty() ? page : size().isEmpty() ? QSize(360, 400) : size();
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        request.screens.append({screen->geometry(), screen->availableGeometry()});
        if (screen == QGuiApplication::primaryScreen())
            request.primary = int(request.screens.size()) - 1;
    }
    setPosition(PopoverPlacement::place(request));
}

void PopoverWindow::dismiss(bool automatically)
{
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
    if (event->type() == QEvent::Hide)
        m_model.cancelConfirm();
    // Any drag over the window keeps it open, whatever it carries: the drop area's own hold
    // covers only files.
    if (event->type() == QEvent::DragEnter && !std::exchange(m_dragInside, true))
        m_autoHide.hold();
    const bool handled = PopoverView::event(event);
    if ((event->type() == QEvent::DragLeave || event->type() == QEvent::Drop) && std::exchange(m_dragInside, false))
        m_autoHide.release();
    return handled;
}

void PopoverWindow::dropTargetChanged()
{
    const bool targeted = frame() && frame()->property("dropTargeted").toBool();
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
