// UDisks2 and D-Bus error replies turned into dissenters, so one mapping (Dissent::outcome)
// serves every disk service.
#pragma once

#include "dissenter.h"

#include <QString>

namespace UDisksErrors {

// Fixed status of an error name; names outside the table share unknownStatus.
qint32 statusFor(const QString &errorName);
inline constexpr qint32 unknownStatus = qint32(0xF8DA1FFFu);

// A refusal whose text says the target or device is busy counts as busy whatever its name:
// older UDisks2 releases answer a busy unmount with Error.Failed and the kernel's words.
Dissenter dissenterFor(const QString &errorName, const QString &message);

// D-Bus errors that are no answer at all (the call timed out or the daemon never replied):
// the request's own deadline decides those.
bool isNoAnswer(const QString &errorName);

// A refusal that authenticating could lift: UDisks2 was asked not to let the user authenticate.
bool canObtainAuthorization(const QString &errorName);

// Whether a failed status is polkit's refusal, and of which kind.
UnmountOutcome::Denial denialOf(qint32 status);

// Drive.PowerOff refused because another drive of the same device (a card reader's other
// slot) is in use.
bool isSiblingInUse(const QString &errorName, const QString &message);

} // namespace UDisksErrors
