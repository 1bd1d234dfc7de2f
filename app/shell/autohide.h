// When the popover closes by itself: losing focus starts a short timer, which a drag over the
// popover, a drop being handled, an open dialog or menu, or regained focus cancel. A focus loss
// right after showing is ignored (the window manager is still settling), and a click on the tray
// icon just after an automatic hide means "close", not "open again": it was that click that
// took the focus.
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
    std::function<qint64()> m_now;
    QTimer m_timer;
    qint64 m_shownAt = -1;
    qint64 m_autoHiddenAt = -1;
    int m_holds = 0;
    bool m_focusLostWhileHeld = false;
};
