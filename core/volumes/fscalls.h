// Calls that can block for good inside a file system that stopped answering (a dead share, a
// failing disk). Each runs on a fresh thread of its own, never a pool (a stuck call would take a
// pool thread for good), and is awaited under a deadline. At most one call per key runs at a
// time: asking again while the last one is still blocked joins it instead of leaving one more
// blocked thread behind. Every call is known by the path it touches, so the unmounter can tell a
// refusal caused by our own blocked call from one caused by another program.
#pragma once

#include "deadline.h"

#include <QByteArray>

namespace FsCalls {

namespace Registry {
// The box of the call running under `key`, or `fresh` after registering it for `path`.
std::shared_ptr<void> joinOrAdd(const QByteArray &key, const QByteArray &path, std::shared_ptr<void> fresh);
void remove(const QByteArray &key, const void *box);
} // namespace Registry

// `key` names the question (one kind of call on one path, on one mount); `path` is what it
// touches. `work` must take its inputs by value: it may outlive every caller.
template<typename Work>
auto start(const QByteArray &key, const QByteArray &path, Work work) -> DeadlineCall<std::invoke_result_t<Work>>
{
    using T = std::invoke_result_t<Work>;
    auto fresh = std::make_shared<DeadlineBox<T>>();
    auto running = std::static_pointer_cast<DeadlineBox<T>>(Registry::joinOrAdd(key, path, fresh));
    if (running != fresh)
        return DeadlineCall<T>(std::move(running));
    const bool started = FreshThread::start([box = fresh, key, work = std::move(work)]() mutable {
        T result = work();
        // Out of the file system now: no longer a call that holds it.
        Registry::remove(key, box.get());
        box->store(std::move(result));
    });
    if (!started) {
        // Never in the file system: the next call of this key starts afresh instead of joining
        // one that will never answer, and this one answers nothing at once.
        Registry::remove(key, fresh.get());
        fresh->abandon();
    }
    return DeadlineCall<T>(std::move(fresh));
}

// The point after which a call counts as blocked: its own start plus the deadline, so that a
// joined call that has hung for minutes is not waited for again.
template<typename T>
std::chrono::steady_clock::time_point blockedAfter(const DeadlineCall<T> &call, double seconds)
{
    return call.box()->started + secondsAsDuration(seconds);
}

// Whether a call of ours is still inside the file system mounted at `mountPath`.
bool pendingAtOrBeneath(const QByteArray &mountPath);
// Waits until none is, or until `deadline`; true when none is left.
bool settledAtOrBeneath(const QByteArray &mountPath, std::chrono::steady_clock::time_point deadline);
// How many calls are in flight in this process (each is one thread).
int pendingCount();

} // namespace FsCalls
