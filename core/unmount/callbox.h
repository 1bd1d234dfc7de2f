// Makes one request's completion one-shot: the first finish (the service's answer or the
// deadline's timedOut) is the outcome, every later one is dropped. Safe from any thread.
#pragma once

#include "unmountoutcome.h"

#include <QFuture>
#include <QPromise>
#include <mutex>

class CallBox {
public:
    CallBox();
    CallBox(const CallBox &) = delete;
    CallBox &operator=(const CallBox &) = delete;

    QFuture<UnmountOutcome> future() { return m_promise.future(); }
    // True when this call decided the outcome.
    bool finish(const UnmountOutcome &outcome);

private:
    std::mutex m_lock;
    bool m_finished = false;
    QPromise<UnmountOutcome> m_promise;
};
