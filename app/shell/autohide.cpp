#include "autohide.h"

AutoHide::AutoHide(std::function<qint64()> now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutoHide::due);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &AutoHide::settled);
}

void AutoHide::shown()
{
    m_shownAt = m_now();
    m_focusLostWhileHeld = false;
    m_timer.stop();
    m_settle.start();
}

void AutoHide::hidden(bool automatically)
{
    m_timer.stop();
    m_settle.stop();
    m_focusLostWhileHeld = false;
    m_autoHiddenAt = automatically ? m_now() : -1;
}

void AutoHide::focusLost()
{
    if (m_holds > 0) {
        m_focusLostWhileHeld = true;
        return;
    }
    // Ignored while settling: settled() looks at the focus once more.
    if (m_shownAt >= 0 && m_now() - m_shownAt < settleMs)
        return;
    start();
}

void AutoHide::focusGained()
{
    m_focusLostWhileHeld = false;
    m_timer.stop();
}

void AutoHide::hold()
{
    ++m_holds;
    if (m_timer.isActive())
        m_focusLostWhileHeld = true;
    m_timer.stop();
}

void AutoHide::release()
{
    if (m_holds == 0)
        return;
    // Focus that went elsewhere during the hold still counts once the hold ends.
    if (--m_holds == 0 && m_focusLostWhileHeld) {
        m_focusLostWhileHeld = false;
        start();
    }
}

AutoHide::IconClick AutoHide::iconClicked(bool popoverShown) const
{
    if (popoverShown)
        return IconClick::close;
    if (m_autoHiddenAt >= 0 && m_now() - m_autoHiddenAt < iconClickMs)
        return IconClick::stayClosed;
    return IconClick::open;
}

void AutoHide::start()
{
    m_timer.start(hideDelayMs);
}

void AutoHide::due()
{
    // A button held elsewhere may be a drag on its way to the popover: wait for the release.
    if (m_buttonHeld()) {
        m_timer.start(buttonPollMs);
        return;
    }
    emit hideNow();
}

void AutoHide::settled()
{
    // A window manager that refused the activation sends no focus loss at all.
    if (m_holds == 0 && !m_timer.isActive() && !m_active())
        start();
}
