// Bounds blocking calls (statvfs on a dead share, umount2 on a hung device): the work runs on a
// fresh detached thread, the caller waits at most a deadline and carries on without a result.
// A late worker is abandoned, never cancelled; it leaves its result in a box nobody reads.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <type_traits>
#include <utility>

template<typename T>
struct DeadlineBox {
    std::mutex lock;
    std::optional<T> value;
    std::binary_semaphore done{0};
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
        std::thread([box = m_box, work = std::forward<Work>(work)]() mutable {
            T result = work();
            {
                std::lock_guard guard(box->lock);
                box->value = std::move(result);
            }
            box->done.release();
        }).detach();
    }

    std::optional<T> waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        if (!m_box->done.try_acquire_until(deadline))
            return std::nullopt;
        m_box->done.release(); // stay readable for a second wait
        std::lock_guard guard(m_box->lock);
        return m_box->value;
    }

private:
    std::shared_ptr<DeadlineBox<T>> m_box;
};

inline std::chrono::steady_clock::time_point deadlineAfter(double seconds)
{
    return std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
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
