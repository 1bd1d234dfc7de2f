/*
 * Reads an outcome by asking its variant which alternative it holds: the accessors hand out a copy
 * of that alternative's data, or nothing for the other cases. denial() builds on failure() and
 * narrows its code to a reason, while debugText() switches on kind().
 */
#include "unmountoutcome.h"

#include "udiskserrors.h"

#include <cerrno>

std::optional<qint32> UnmountOutcome::pid() const
{
    if (const auto *busy = std::get_if<Busy>(&value))
        return busy->pid;
    return std::nullopt;
}

std::optional<UnmountOutcome::Failed> UnmountOutcome::failure() const
{
    if (const auto *failed = std::get_if<Failed>(&value))
        return *failed;
    return std::nullopt;
}

UnmountOutcome::Denial UnmountOutcome::denial() const
{
    const auto failed = failure();
    if (!failed)
        return Denial::none;
    // Positive errno values are settled here; another code, such as a negative disk-service
    // status, goes to the UDisks mapping.
    if (failed->code == EPERM || failed->code == EACCES)
        return Denial::notAllowed;
    return UDisksErrors::denialOf(failed->code);
}

QString debugText(const UnmountOutcome &outcome)
{
    switch (outcome.kind()) {
    case UnmountOutcome::Kind::ok:
        return QStringLiteral("ok");
    case UnmountOutcome::Kind::busy:
        if (const auto pid = outcome.pid())
            return QStringLiteral("busy (pid %1)").arg(*pid);
        return QStringLiteral("busy");
    case UnmountOutcome::Kind::failed: {
        // kind() and failure() look at the same variant, so in this branch the optional holds a
        // value.
        const auto f = *outcome.failure();
        return QStringLiteral("failed (%1: %2)").arg(f.code).arg(f.message.value_or(QStringLiteral("no message")));
    }
    case UnmountOutcome::Kind::timedOut:
        return QStringLiteral("timedOut");
    case UnmountOutcome::Kind::notMounted:
        return QStringLiteral("notMounted");
    }
    return {};
}
