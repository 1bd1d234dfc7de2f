// The result of every unmount or eject request, and of a multi-volume unmount: one of five
// cases, compared case by case so tests and the model can match on them.
#pragma once

#include "volumes/volume.h"

#include <QString>
#include <optional>
#include <variant>

struct UnmountOutcome {
    struct Ok {
        bool operator==(const Ok &) const = default;
    };
    struct Busy {
        std::optional<qint32> pid; // when the refusal names a process
        bool operator==(const Busy &) const = default;
    };
    struct Failed {
        qint32 code = 0;                // negative: a disk-service status; positive: errno
        std::optional<QString> message; // the service's text or strerror
        bool operator==(const Failed &) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut &) const = default;
    };
    struct NotMounted {
        bool operator==(const NotMounted &) const = default;
    };

    // In the order of the variant's alternatives.
    enum class Kind { ok, busy, failed, timedOut, notMounted };

    std::variant<Ok, Busy, Failed, TimedOut, NotMounted> value;

    static UnmountOutcome ok() { return {Ok{}}; }
    static UnmountOutcome busy(std::optional<qint32> pid = std::nullopt) { return {Busy{pid}}; }
    static UnmountOutcome failed(qint32 code, std::optional<QString> message = std::nullopt)
    {
        return {Failed{code, std::move(message)}};
    }
    static UnmountOutcome timedOut() { return {TimedOut{}}; }
    static UnmountOutcome notMounted() { return {NotMounted{}}; }

    Kind kind() const { return Kind(value.index()); }
    bool is(Kind k) const { return kind() == k; }
    // ok, or nothing left to unmount: both let a multi-volume flow carry on.
    bool isDone() const { return is(Kind::ok) || is(Kind::notMounted); }
    std::optional<qint32> pid() const;
    std::optional<Failed> failure() const;
    // A failure because the user may not do this (polkit or the kernel said so), or because
    // they dismissed the password dialog; none for every other outcome.
    enum class Denial { none, notAllowed, dismissed };
    Denial denial() const;

    bool operator==(const UnmountOutcome &) const = default;
};

// The answer to a multi-volume unmount: the outcome and, unless it is ok, the volume it
// concerns (the partition that refused, or the first volume when the eject itself failed).
struct UnmountResult {
    UnmountOutcome outcome;
    std::optional<Volume> volume;
    bool operator==(const UnmountResult &) const = default;
};

// "busy (pid 12)", "failed (-1: text)": for test failure messages and the command line.
QString debugText(const UnmountOutcome &outcome);
