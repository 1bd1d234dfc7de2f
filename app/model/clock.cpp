#include "clock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <utility>

struct CancelToken::Shared {
    bool cancelled = false;
    std::vector<std::weak_ptr<SleepState>> sleeps;
};

CancelToken::CancelToken() : m_shared(std::make_shared<Shared>()) {}

bool CancelToken::isCancelled() const
{
    return m_shared->cancelled;
}

void CancelToken::attach(const std::shared_ptr<SleepState> &sleep) const
{
    std::erase_if(m_shared->sleeps, [](const auto &weak) { return weak.expired(); });
    m_shared->sleeps.push_back(sleep);
}

void CancelToken::cancel() const
{
    if (m_shared->cancelled)
        return;
    m_shared->cancelled = true;
    // Without an application (static destruction) the sleep's clock wakes it as it goes away.
    if (!QCoreApplication::instance()) {
        m_shared->sleeps.clear();
        return;
    }
    for (const auto &weak : m_shared->sleeps) {
        // Queued: the cancelled task resumes after the canceller has finished what it is doing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [weak] {
                if (auto state = weak.lock())
                    Clock::finish(state, false);
            },
            Qt::QueuedConnection);
    }
    m_shared->sleeps.clear();
}

Clock::~Clock()
{
    close(); // a no-op for the clocks here, which close while now() still works
}

void Clock::close()
{
    m_closed = true;
    // A woken flow may end others, which frees their frames but never adds a sleep here.
    const auto sleeps = std::exchange(m_sleeps, {});
    for (const auto &state : sleeps)
        finish(state, false);
}

void Clock::track(const std::shared_ptr<SleepState> &state)
{
    std::erase_if(m_sleeps, [](const auto &s) { return s->finished; });
    m_sleeps.push_back(state);
}

Clock::Sleep Clock::sleep(std::chrono::milliseconds duration, const CancelToken &token)
{
    return Sleep(this, duration, token);
}

void Clock::finish(const std::shared_ptr<SleepState> &state, bool elapsed)
{
    if (state->finished || !state->waiter)
        return;
    state->finished = true;
    state->elapsed = elapsed;
    state->waiter.resume();
}

void SystemClock::arm(const std::shared_ptr<SleepState> &state, std::chrono::milliseconds duration)
{
    std::weak_ptr<SleepState> weak = state;
    // Precise: Qt makes waits of 2 s and more coarse, which may end up to 5 % early.
    QTimer::singleShot(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer, QCoreApplication::instance(), [weak] {
        if (auto alive = weak.lock())
            Clock::finish(alive, true);
    });
}

void VirtualClock::arm(const std::shared_ptr<SleepState> &state, std::chrono::milliseconds duration)
{
    m_pending.push_back({m_now.addMSecs(std::max<qint64>(duration.count(), 0)), m_order++, state});
}

void VirtualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    for (;;) {
        std::erase_if(m_pending, [](const Pending &p) { return p.state.expired() || p.state.lock()->finished; });
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
            return a.wakeAt != b.wakeAt ? a.wakeAt < b.wakeAt : a.order < b.order;
        });
        if (next == m_pending.end() || next->wakeAt > target)
            break;
        const Pending due = *next;
        m_pending.erase(next);
        m_now = std::max(m_now, due.wakeAt);
        if (auto state = due.state.lock())
            Clock::finish(state, true); // may arm further sleeps, which this loop then sees
    }
    m_now = target;
}

qsizetype VirtualClock::pendingSleeps() const
{
    return std::count_if(m_pending.begin(), m_pending.end(),
                         [](const Pending &p) { return !p.state.expired() && !p.state.lock()->finished; });
}
