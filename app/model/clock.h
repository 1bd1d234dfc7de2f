// Time for everything that waits: the model's banners, monitor and countdown, the update and
// statistics schedules. Production uses the wall clock and Qt timers; tests use VirtualClock
// and advance it, so a ten-second countdown is tested exactly and in milliseconds.
#pragma once

#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

// One pending sleep: resumed exactly once, by its timer or by a cancellation.
struct SleepState {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool elapsed = false;
};

// Cooperative cancellation shared by a task and whoever may stop it. Cancelling wakes the task's
// pending sleep (from the event loop, never inside the canceller's own call) with "cancelled";
// when no event loop runs any more, the sleep's clock wakes it as it goes away.
class CancelToken {
public:
    CancelToken();
    void cancel() const;
    bool isCancelled() const;
    void attach(const std::shared_ptr<SleepState> &sleep) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Every sleep is woken exactly once, so no suspended flow is ever left behind: by its time, by its
// token, or with "not elapsed" when its clock goes away. A woken flow that sees "not elapsed"
// must return at once without touching its owner, which may be gone by then (owners cancel
// their tokens in their destructors); the frame itself stays valid, so reading the result is
// safe, and the flow's end frees its frame.
class Clock {
public:
    virtual ~Clock();
    virtual QDateTime now() const = 0;

    class Sleep;
    // `co_await clock.sleep(d, token)` is true when the time passed and false when the token
    // was (or becomes) cancelled first.
    Sleep sleep(std::chrono::milliseconds duration, const CancelToken &token = CancelToken());

    // Resumes a sleep once; later calls for the same sleep do nothing.
    static void finish(const std::shared_ptr<SleepState> &state, bool elapsed);

protected:
    virtual void arm(const std::shared_ptr<SleepState> &state, std::chrono::milliseconds duration) = 0;
    // Wakes every pending sleep with "not elapsed"; later sleeps return at once. A derived clock
    // calls it first in its destructor, so that a woken flow may still ask now().
    void close();

private:
    bool closed() const { return m_closed; }
    void track(const std::shared_ptr<SleepState> &state);

    bool m_closed = false;
    // The clock owns its pending sleeps: a flow suspended in one has no other owner.
    std::vector<std::shared_ptr<SleepState>> m_sleeps;
};

class Clock::Sleep {
public:
    Sleep(Clock *clock, std::chrono::milliseconds duration, CancelToken token)
        : m_clock(clock), m_duration(duration), m_token(std::move(token)), m_state(std::make_shared<SleepState>())
    {
    }
    bool await_ready() const noexcept { return m_token.isCancelled() || m_clock->closed(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        m_token.attach(m_state);
        m_clock->track(m_state);
        m_clock->arm(m_state, m_duration);
    }
    bool await_resume() const noexcept { return m_state->elapsed && !m_token.isCancelled(); }

private:
    Clock *m_clock;
    std::chrono::milliseconds m_duration;
    CancelToken m_token;
    std::shared_ptr<SleepState> m_state;
};

// The wall clock and Qt's timers on the calling thread's event loop.
class SystemClock : public Clock {
public:
    ~SystemClock() override { close(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

protected:
    void arm(const std::shared_ptr<SleepState> &state, std::chrono::milliseconds duration) override;
};

// Time that moves only when told: sleeps due by the new time are resumed in order of their
// wake-up time, each seeing now() at its own moment.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC)) : m_now(start) {}
    ~VirtualClock() override { close(); }
    QDateTime now() const override { return m_now; }
    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime &now) { m_now = now; } // jumps without waking anyone (a clock set back)
    qsizetype pendingSleeps() const;

protected:
    void arm(const std::shared_ptr<SleepState> &state, std::chrono::milliseconds duration) override;

private:
    struct Pending {
        QDateTime wakeAt;
        quint64 order;
        std::weak_ptr<SleepState> state;
    };
    QDateTime m_now;
    quint64 m_order = 0;
    std::vector<Pending> m_pending;
};
