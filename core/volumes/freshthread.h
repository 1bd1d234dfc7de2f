// Runs one blocking system call (umount2, syncfs, a loop ioctl) on a fresh detached thread and
// hands its result back as a QFuture the worker thread can co_await without blocking. A call
// that never returns keeps only its own thread; the request's deadline answers for it.
#pragma once

#include <QFuture>
#include <QPromise>
#include <memory>
#include <thread>
#include <type_traits>

template<typename Work>
QFuture<std::invoke_result_t<Work>> onFreshThread(Work work)
{
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    std::thread([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    }).detach();
    return future;
}
