// Before vornikctl unmounts, the volumes' unwritten data is written out while the terminal
// shows how much is left, how fast and for how long. The wait ends when the data is written,
// when the disk has made no progress for the unmount deadline, or at Ctrl+C, which leaves every
// volume mounted.
#pragma once

#include "volumes/volume.h"

#include <QList>
#include <optional>

namespace WriteOut {

enum class End { done, silent, interrupted };

struct Summary {
    End end = End::done;
    qint64 written = 0;                  // bytes the disk completed meanwhile
    std::optional<qint64> firstLeft;     // what was left when it began, where known
    double seconds = 0;
};

// `silence` in seconds. Progress goes to stderr: one line redrawn on a terminal, else a line
// every few seconds.
Summary run(const QList<Volume> &volumes, double silence);

} // namespace WriteOut
