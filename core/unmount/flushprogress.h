// Follows one flush from successive readings of its disk: what has been written since it
// began, what is left, the rate over the last few seconds, the time left, and how long the disk
// has made no progress at all. A disk that writes is never silent, however long it takes.
#pragma once

#include "writeback.h"

#include <chrono>
#include <deque>
#include <optional>

struct FlushFigures {
    std::optional<qint64> left;    // bytes still to write, where known
    bool exact = false;            // `left` is the disk's own figure, not an estimate
    qint64 written = 0;            // bytes the disk completed since the flush began
    std::optional<double> bytesPerSecond;
    std::optional<double> secondsLeft;
    std::optional<double> fraction; // 0 … 1, where `left` is known
    bool operator==(const FlushFigures &) const = default;
};

class FlushProgress {
public:
    using Time = std::chrono::milliseconds; // since any fixed origin the caller keeps

    // The rate is measured over this much of the latest readings.
    static constexpr Time rateWindow{5000};

    explicit FlushProgress(Time start) : m_lastProgress(start) {}

    void add(const DiskWriteback &reading, Time at);
    // The flush call returned: nothing is left. Add the last reading first, so that what was
    // written in the last moments counts.
    void finish();
    FlushFigures figures() const { return m_figures; }
    // How long neither the disk's completed writes grew nor its unwritten data shrank.
    Time silentFor(Time now) const { return now - m_lastProgress; }

private:
    struct Point {
        Time at;
        qint64 written;
    };
    void countWritten(const DiskWriteback &reading, Time at, bool &progressed);
    void estimateLeft(const DiskWriteback &reading, qint64 writtenBefore, bool &progressed);
    void updateRate();

    Time m_lastProgress;
    std::optional<quint64> m_lastSectors;
    std::optional<qint64> m_lastUnwritten;
    std::deque<Point> m_points;
    FlushFigures m_figures;
};
