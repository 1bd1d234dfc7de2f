// When the popover closes by itself: losing focus starts a short timer, which a drag over the
// popover, a drop being handled, an open dialog or menu, or regained focus cancel. When the timer
// ends while a mouse button is held anywhere on the screen, the hide waits for the release: the
// press that starts a drag in a file manager takes the focus, and the drag may reach the popover
// long after. A focus loss right after showing is ignored (the window manager is still
// settling), but the focus is looked at once the settling ends, so a popover whose activation
// was refused still closes. A click on the tray icon just after an automatic hide means
// "close", not "open again": it was that click that took the focus.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class AutoHide : public QObject {
    Q_OBJECT

public:
    // `now` is a monotonic clock in milliseconds.
    explicit AutoHide(std::function<qint64()> now, QObject *parent = nullptr);

    static constexpr int hideDelayMs = 500;
    static constexpr int settleMs = 250;
    static constexpr int iconClickMs = 300;
    // How often a held button is looked at again once the hide is due.
    static constexpr int buttonPollMs = 100;

    // What the popover's surroundings say now: whether a mouse button is held (over any
    // window, not just ours) and whether the popover has the focus. Unset, no button is held
    // and the popover counts as focused.
    void setButtonHeld(std::function<bool()> held) { m_buttonHeld = std::move(held); }
    void setActive(std::function<bool()> active) { m_active = std::move(active); }

    void shown();
    void hidden(bool automatically);
    void focusLost();
    void focusGained();
    // Anything that must keep the popover open while it lasts: a drag over it, a drop being
    // handled, a dialog or a menu. Counted, so they may overlap.
    void hold();
    void release();

    // What a click on the tray icon does now.
    enum class IconClick { open, close, stayClosed };
    IconClick iconClicked(bool popoverShown) const;

    bool pending() const { return m_timer.isActive(); }

signals:
    void hideNow();

private:
    void start();
    void due();
    void settled();

    std::function<qint64()> m_now;
    std::function<bool()> m_buttonHeld = [] { return false; };
    std::function<bool()> m_active = [] { return true; };
    QTimer m_timer;
    QTimer m_settle;
    qint64 m_shownAt = -1;
    qint64 m_autoHiddenAt = -1;
    int m_holds = 0;
    bool m_focusLostWhileHeld = false;
};
