// Runs one blocking system call (umount2, syncfs, a loop ioctl) on a fresh detached thread and
// hands its result back as a QFuture the worker thread can co_await without blocking. A call
// that never returns keeps only its own thread; the request's deadline answers for it.
#pragma once

#include <QFuture>
#include <QPromise>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace FreshThread {

// How many of the next starts fail as they do at a thread or process limit (tests only).
inline std::atomic<int> failNextForTesting{0};

// Starts `work` on a detached thread of its own. False when the system gives no thread
// (RLIMIT_NPROC, a cgroup's pids.max, memory for its stack): then `work` never runs. Never
// throws, so that a full process table costs one answer, not the program.
template<typename Work>
bool start(Work &&work) noexcept
{
    try {
        int failing = failNextForTesting.load();
        while (failing > 0 && !failNextForTesting.compare_exchange_weak(failing, failing - 1)) {
        }
        if (failing > 0)
            throw std::system_error(EAGAIN, std::generic_category(), "thread limit reached");
        std::thread(std::forward<Work>(work)).detach();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace FreshThread

template<typename T>
inline constexpr bool isOptional = false;
template<typename T>
inline constexpr bool isOptional<std::optional<T>> = true;

namespace FreshThread {

// A started promise for `work`'s answer, and whether the thread that gives it was started.
template<typename Work, typename T = std::invoke_result_t<Work>>
std::pair<std::shared_ptr<QPromise<T>>, bool> promised(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    const bool started = start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return {promise, started};
}

} // namespace FreshThread

// `ifNoThread` is the answer when no thread can be started.
template<typename Work, typename T = std::invoke_result_t<Work>>
QFuture<T> onFreshThread(Work work, T ifNoThread)
{
    const auto [promise, started] = FreshThread::promised(std::move(work));
    if (!started) {
        promise->addResult(std::move(ifNoThread));
        promise->finish();
    }
    return promise->future();
}

// Without a thread, an optional answer is empty at once. Any other answer never comes: the
// promise is kept, unfinished, and the caller's own deadline decides (a made-up value, such as
// 0 for "no error", would be worse than none).
template<typename Work>
QFuture<std::invoke_result_t<Work>> onFreshThread(Work work)
{
    using T = std::invoke_result_t<Work>;
    if constexpr (isOptional<T>) {
        return onFreshThread(std::move(work), T{});
    } else {
        const auto [promise, started] = FreshThread::promised(std::move(work));
        if (!started)
            new std::shared_ptr<QPromise<T>>(promise); // kept: a destroyed promise would cancel the future empty
        return promise->future();
    }
}
