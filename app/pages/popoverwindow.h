// The popover as a window of its own: frameless, above other windows and without a taskbar entry,
// placed against the tray icon and kept there as the page grows; or, on Wayland, without a tray
// or when the user asks for it, a small normal window of the page's own size. It closes by itself
// when it loses the focus (AutoHide), and Escape closes it once no confirmation is left to
// dismiss.
#pragma once

#include "autohide.h"
#include "pages.h"
#include "popoverview.h"

class PopoverWindow : public PopoverView, public Popover {
    Q_OBJECT

public:
    PopoverWindow(AppModel &model, Mode mode, QWindow *parent = nullptr);

    QWindow *window() override { return this; }
    QQuickItem *frame() const override { return PopoverView::frame(); }
    Mode mode() const override { return m_mode; }
    void setMode(Mode mode) override;
    void present(const QRect &icon, const QPoint &pointer) override;
    void dismiss(bool automatically = false) override;
    AutoHide &autoHide() override { return m_autoHide; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private slots:
    void dropTargetChanged();

private:
    QSize pageSize() const;
    void followPage();
    void place();

    AppModel &m_model;
    Mode m_mode;
    AutoHide m_autoHide;
    bool m_dragHeld = false;
    bool m_dragInside = false;
    // Where the last present() anchored the popover, for placing it again as it grows.
    QRect m_icon;
    QPoint m_pointer;
};
