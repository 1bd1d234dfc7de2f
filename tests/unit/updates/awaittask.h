// Runs a coroutine task to its end inside the test's event loop, or gives up after a time-out.
#pragma once

#include <QObject>
#include <QTest>
#include <optional>

#include <qcoro/qcorotask.h>

template <typename T> std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    std::optional<T> result;
    QObject context; // once it is gone, a late completion writes nowhere
    QCoro::connect(std::move(task), &context, [&result](T value) { result = std::move(value); });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}
