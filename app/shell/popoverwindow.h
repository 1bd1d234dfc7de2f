// The popover as a window of its own: frameless, above other windows and without a taskbar entry,
// placed against the tray icon; or, on Wayland, without a tray or when the user asks for it, a
// small normal window. It closes by itself when it loses the focus (AutoHide), and Escape
// closes it once no confirmation is left to dismiss.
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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private slots:
    void dropTargetChanged();

private:
    AppModel &m_model;
    Mode m_mode;
    AutoHide m_autoHide;
    bool m_dragHeld = false;
};
