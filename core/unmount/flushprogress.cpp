#include "flushprogress.h"

#include <algorithm>
#include <limits>

void FlushProgress::add(const DiskWriteback &reading, Time at)
{
    bool progressed = false;
    const qint64 writtenBefore = m_figures.written;
    countWritten(reading, at, progressed);
    estimateLeft(reading, writtenBefore, progressed);
    if (progressed)
        m_lastProgress = std::max(m_lastProgress, at);
    updateRate();
}

// Sectors counted since the last reading. A counter that went back (a device that went and
// came back under the same name, a 32-bit counter that wrapped) starts a new count: that
// interval is neither progress nor part of the rate.
void FlushProgress::countWritten(const DiskWriteback &reading, Time at, bool &progressed)
{
    if (!reading.sectorsWritten) {
        m_lastSectors.reset();
        m_points.clear();
        return;
    }
    const quint64 sectors = *reading.sectorsWritten;
    if (m_lastSectors && sectors >= *m_lastSectors) {
        const quint64 grown = sectors - *m_lastSectors;
        if (grown > 0) {
            progressed = true;
            const quint64 bytes = grown * quint64(Writeback::sectorSize);
            m_figures.written += qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max() / 2)));
        }
    } else if (m_lastSectors) {
        m_points.clear();
    }
    m_lastSectors = sectors;
    // Until the disk completes something (and again after a stall as long as the window), the
    // window starts at the latest reading: the wait for the first completion is not its pace.
    if (!m_points.empty() && m_points.front().written == m_figures.written)
        m_points.clear();
    m_points.push_back({at, m_figures.written});
    while (m_points.size() > 2 && at - m_points[1].at >= rateWindow)
        m_points.pop_front();
}

// What is left goes down by what the disk completed and up by what programs added. The reading's
// own figure bounds it but is not followed down: ext4 keeps a flush's pages "under writeback"
// until the last of them is written (unwritten extents), so that figure can stand still for the
// whole flush and drop to zero at its end. When the figure drops out for a moment (another
// disk wrote too), the count carries on from the written sectors alone.
void FlushProgress::estimateLeft(const DiskWriteback &reading, qint64 writtenBefore, bool &progressed)
{
    const qint64 completed = m_figures.written - writtenBefore;
    if (reading.unwritten) {
        const qint64 figure = std::max<qint64>(0, *reading.unwritten);
        const qint64 added = m_lastUnwritten ? std::max<qint64>(0, figure - *m_lastUnwritten) : 0;
        if (m_lastUnwritten && figure < *m_lastUnwritten)
            progressed = true;
        // An estimate is the whole system's: what it gains may be another disk's, so it only
        // ever bounds what is left.
        const qint64 counted = m_figures.left ? *m_figures.left - completed + (reading.exact ? added : 0) : figure;
        m_figures.left = std::clamp<qint64>(counted, 0, figure);
        m_figures.exact = reading.exact;
        m_lastUnwritten = figure;
    } else if (m_figures.left) {
        m_figures.left = std::max<qint64>(0, *m_figures.left - completed);
        m_lastUnwritten.reset();
    }
    if (m_figures.left) {
        const qint64 total = m_figures.written + *m_figures.left;
        m_figures.fraction = total > 0 ? double(m_figures.written) / double(total) : 1.0;
    }
}

void FlushProgress::updateRate()
{
    m_figures.bytesPerSecond.reset();
    m_figures.secondsLeft.reset();
    if (m_points.size() < 2)
        return;
    const Point &first = m_points.front();
    const Point &last = m_points.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // Under a second of readings says more about the sampling than about the disk.
    if (seconds < 1.0)
        return;
    const double rate = double(last.written - first.written) / seconds;
    m_figures.bytesPerSecond = rate;
    if (rate > 0 && m_figures.left)
        m_figures.secondsLeft = double(*m_figures.left) / rate;
}

void FlushProgress::finish()
{
    m_figures.left = 0;
    m_figures.fraction = 1.0;
    m_figures.secondsLeft = 0.0;
}
