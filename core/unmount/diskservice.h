// What the unmounter asks of a disk service: unmount one volume, eject one whole disk. Two
// implementations: UDisks2 on the system bus and the kernel's own calls as the fallback; tests
// bring fakes.
#pragma once

#include "deadlinehold.h"
#include "unmountoutcome.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <variant>

namespace ServiceAnswers {
// The service cannot address this volume or disk: let the next service try.
struct Unhandled {
    bool operator==(const Unhandled &) const = default;
};
// The request went out but no answer will come (the D-Bus call itself timed out): the
// request's own deadline decides, not the service.
struct NoAnswer {
    bool operator==(const NoAnswer &) const = default;
};
} // namespace ServiceAnswers

using ServiceAnswer = std::variant<ServiceAnswers::Unhandled, ServiceAnswers::NoAnswer, UnmountOutcome>;

class DiskService {
public:
    virtual ~DiskService() = default;

    // Both run on the unmounter's worker thread and may suspend there; they never block it.
    // `force` means a lazy detach: see Unmounter::unmountOne. A service that lets the user
    // authenticate holds the request's deadline meanwhile.
    virtual QCoro::Task<ServiceAnswer> unmount(Volume volume, bool force, DeadlineHold hold) = 0;
    // `disk` is a whole disk's kernel name: sdb, loop3, mmcblk0.
    virtual QCoro::Task<ServiceAnswer> eject(QString disk, DeadlineHold hold) = 0;
    // Locks an unlocked encrypted container by its kernel name ("sdb1", "dm-3"). A service
    // that cannot leaves it unhandled.
    virtual QCoro::Task<ServiceAnswer> lock(QString, DeadlineHold) { co_return ServiceAnswers::Unhandled{}; }
};
