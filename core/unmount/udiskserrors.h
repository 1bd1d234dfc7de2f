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

// Drive.PowerOff refused because another drive of the same device (a card reader's other
// slot) is in use.
bool isSiblingInUse(const QString &errorName, const QString &message);

} // namespace UDisksErrors
