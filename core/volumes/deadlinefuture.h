// A deadline call seen from a Qt thread with an event loop: a future that a coroutine can
// co_await, answered by the call or, when it is late, with nothing at the deadline.
#pragma once

#include "deadline.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <atomic>

template<typename T>
QFuture<std::optional<T>> answerBy(const DeadlineCall<T> &call, std::chrono::steady_clock::time_point deadline)
{
    struct Answer {
        QPromise<std::optional<T>> promise;
        std::atomic_flag given;
        void give(std::optional<T> value)
        {
            if (given.test_and_set())
                return;
            promise.addResult(std::move(value));
            promise.finish();
        }
    };
    auto answer = std::make_shared<Answer>();
    answer->promise.start();
    QFuture<std::optional<T>> future = answer->promise.future();
    DeadlineBox<T> *box = call.box().get();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        // Past its deadline (a call joined long after it hung): no listener is left behind.
        answer->give(box->peek());
        return future;
    }
    // The box outlives its listeners: they run from its store, before it can be freed.
    call.box()->whenDone([answer, box] { answer->give(box->peek()); });
    QTimer::singleShot(left, Qt::PreciseTimer, [answer] { answer->give(std::nullopt); });
    return future;
}
