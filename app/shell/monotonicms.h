// Milliseconds on a clock that never goes back, for the shell's click and focus timings.
#pragma once

#include <QElapsedTimer>

inline qint64 monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}
