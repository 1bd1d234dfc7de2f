#include "autohide.h"

AutoHide::AutoHide(std::function<qint64()> now, QObject *parent)
    : QObject(parent)
    , m_now(std::move(now))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(hideDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &AutoHide::hideNow);
}

void AutoHide::shown()
{
    m_shownAt = m_now();
    m_focusLostWhileHeld = false;
    m_timer.stop();
}

void AutoHide::hidden(bool automatically)
{
    m_timer.stop();
    m_focusLostWhileHeld = false;
    m_autoHiddenAt = automatically ? m_now() : -1;
}

void AutoHide::focusLost()
{
    if (m_holds > 0) {
        m_focusLostWhileHeld = true;
        return;
    }
    if (m_shownAt >= 0 && m_now() - m_shownAt < settleMs)
        return;
    m_timer.start();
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
        m_timer.start();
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
