// Test helpers for unmount outcomes: readable QCOMPARE failures and running a coroutine to
// its end under a time-out while the event loop keeps turning.
#pragma once

#include "unmount/unmountoutcome.h"

#include <QTest>
#include <optional>
#include <qcoro/qcorotask.h>

inline char *toString(const UnmountOutcome &outcome)
{
    return qstrdup(qPrintable(debugText(outcome)));
}

inline char *toString(const UnmountResult &result)
{
    const QString volume = result.volume ? result.volume->mountPath : QStringLiteral("no volume");
    return qstrdup(qPrintable(debugText(result.outcome) + QStringLiteral(" / ") + volume));
}

namespace UnmountTesting {

// The task's value, or nothing when it did not finish within timeoutMs.
template<typename T>
std::optional<T> await(QCoro::Task<T> &&task, int timeoutMs = 20000)
{
    auto result = std::make_shared<std::optional<T>>();
    QObject context;
    QCoro::connect(std::move(task), &context, [result](T value) { *result = std::move(value); });
    QDeadlineTimer until(timeoutMs);
    while (!result->has_value() && !until.hasExpired())
        QTest::qWait(5);
    return *result;
}

} // namespace UnmountTesting
