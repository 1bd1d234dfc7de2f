// A disk service's refusal (status code and optional text) and how it becomes an outcome.
// The status codes are 32-bit values with the high bit set, so they never collide with an
// errno and stay negative when read as signed numbers.
#pragma once

#include "unmountoutcome.h"

#include <QString>
#include <array>
#include <optional>

struct Dissenter {
    qint32 status = 0;
    std::optional<QString> text;
    bool operator==(const Dissenter &) const = default;
};

namespace Dissent {

inline constexpr qint32 busyStatus = qint32(0xF8DA0002u);
inline constexpr qint32 busyErrnoStatus = qint32(0xF8DA4010u); // EBUSY (16) in the service's encoding
inline constexpr qint32 notMountedStatus = qint32(0xF8DA0006u);
inline constexpr std::array<qint32, 2> busyCodes{busyStatus, busyErrnoStatus};

bool isBusy(qint32 status);
// The id of the blocking process named in a refusal text: "pid 1234", "PID=77", "(532)".
std::optional<qint32> pidIn(const std::optional<QString> &text);
// No dissenter: ok; busy codes: busy with the text's pid; notMountedStatus: notMounted;
// anything else: failed with the status and the text.
UnmountOutcome outcome(const std::optional<Dissenter> &dissenter);

} // namespace Dissent
