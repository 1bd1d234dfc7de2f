// The popover as a window of its own: frameless, above other windows and without a taskbar entry,
// placed against the tray icon and kept there as the page grows; or, on Wayland, without a tray
// or when the user asks for it, a small normal window of the page's own size. It closes by itself
// when it loses the focus (AutoHide), and Escape closes it once no confirmation is left to
// dismiss.
#pragma once

#include "autohide.h"
#include "popoverview.h"

class PopoverWindow : public PopoverView {
    Q_OBJECT

public:
    enum class Mode { popover, window };

    PopoverWindow(AppModel &model, Mode mode, QWindow *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Shows the popover at the icon's rectangle (when valid) or at the pointer.
    void present(const QRect &icon, const QPoint &pointer);
    // Hides it; `automatically` when it closed by itself rather than on the user's word.
    void dismiss(bool automatically = false);
    AutoHide &autoHide() { return m_autoHide; }

    // Whether windows can be placed at all (not on Wayland).
    static bool canPlaceWindows();
    // Whether a mouse button is held over any window of the desktop, not only over ours.
    static bool pointerButtonHeld();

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
