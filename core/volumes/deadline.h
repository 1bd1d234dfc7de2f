// Bounds blocking calls (statvfs on a dead share, umount2 on a hung device): the work runs on a
// fresh detached thread, the caller waits at most a deadline and carries on without a result.
// A late worker is abandoned, never cancelled; it leaves its result in a box nobody reads.
#pragma once

#include "freshthread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

template<typename T>
struct DeadlineBox {
    std::mutex lock;
    std::optional<T> value;
    bool abandoned = false; // no thread could be started: no value will ever come
    // A condition variable, not a semaphore: libstdc++'s timed semaphore wait polls with sleeps
    // of up to half the time waited so far, so a result could be seen that much late.
    std::condition_variable stored;
    std::vector<std::function<void()>> listeners; // told once, on the worker thread, after the store
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    void store(T result)
    {
        std::vector<std::function<void()>> toTell;
        {
            std::lock_guard guard(lock);
            value = std::move(result);
            toTell.swap(listeners);
        }
        stored.notify_all();
        for (auto &listener : toTell)
            listener();
    }

    // Settles the box without a value: every waiter and listener is answered with nothing now.
    void abandon()
    {
        std::vector<std::function<void()>> toTell;
        {
            std::lock_guard guard(lock);
            abandoned = true;
            toTell.swap(listeners);
        }
        stored.notify_all();
        for (auto &listener : toTell)
            listener();
    }

    // Runs `listener` once the value is there (or abandoned): at once, on this thread, when it
    // already is.
    void whenDone(std::function<void()> listener)
    {
        {
            std::lock_guard guard(lock);
            if (!value && !abandoned) {
                listeners.push_back(std::move(listener));
                return;
            }
        }
        listener();
    }

    std::optional<T> peek()
    {
        std::lock_guard guard(lock);
        return value;
    }
};

// A started call whose result can be awaited until a point in time. Several may run at once,
// so a caller can start many probes and pay for about one deadline, not their sum.
template<typename T>
class DeadlineCall {
public:
    template<typename Work>
    explicit DeadlineCall(Work &&work) : m_box(std::make_shared<DeadlineBox<T>>())
    {
        // The thread owns a reference to the box: whichever side finishes last frees it.
        if (!FreshThread::start([box = m_box, work = std::forward<Work>(work)]() mutable { box->store(work()); }))
            m_box->abandon();
    }
    explicit DeadlineCall(std::shared_ptr<DeadlineBox<T>> box) : m_box(std::move(box)) {}

    std::optional<T> waitUntil(std::chrono::steady_clock::time_point deadline) const
    {
        std::unique_lock guard(m_box->lock);
        m_box->stored.wait_until(guard, deadline, [this] { return m_box->value.has_value() || m_box->abandoned; });
        return m_box->value;
    }

    const std::shared_ptr<DeadlineBox<T>> &box() const { return m_box; }

private:
    std::shared_ptr<DeadlineBox<T>> m_box;
};

inline std::chrono::steady_clock::duration secondsAsDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
}

inline std::chrono::steady_clock::time_point deadlineAfter(double seconds)
{
    return std::chrono::steady_clock::now() + secondsAsDuration(seconds);
}

// Runs work on a fresh thread and waits at most `seconds` for it; nothing when it is late.
// `work` must take its inputs by value: it may outlive the caller.
template<typename Work>
auto withDeadline(double seconds, Work &&work) -> std::optional<std::invoke_result_t<Work>>
{
    using T = std::invoke_result_t<Work>;
    DeadlineCall<T> call(std::forward<Work>(work));
    return call.waitUntil(deadlineAfter(seconds));
}
