/*
 * Turns the error name and text of a failed D-Bus reply into one numeric status, with a single
 * table serving both directions: statusFor looks a name up, and denialOf recognises a status by
 * looking up the names it knows. dissenterFor lets the text overrule the name. The other checks
 * work on the name itself, and no function here keeps state between calls.
 */
#include "udiskserrors.h"

#include <QHash>

namespace {

struct NamedStatus {
    const char *name;
    // Unsigned because the values lie above the qint32 range; the cast in statusFor keeps the
    // bits, so 0xF8DA0002 becomes -119930878.
    quint32 status;
};

// Every status is fixed for good: the model and scripts may compare failed codes.
//   DeviceBusy and NotMounted take the statuses Dissent::outcome reads as busy and notMounted;
//   the other UDisks2 errors take 0xF8DA10xx, the D-Bus daemon's own errors 0xF8DA11xx.
constexpr NamedStatus statusTable[] = {
    {"org.freedesktop.UDisks2.Error.DeviceBusy", 0xF8DA0002u},
    {"org.freedesktop.UDisks2.Error.NotMounted", 0xF8DA0006u},
    {"org.freedesktop.UDisks2.Error.Failed", 0xF8DA1001u},
    {"org.freedesktop.UDisks2.Error.Cancelled", 0xF8DA1002u},
    {"org.freedesktop.UDisks2.Error.AlreadyCancelled", 0xF8DA1003u},
    {"org.freedesktop.UDisks2.Error.NotAuthorized", 0xF8DA1004u},
    {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", 0xF8DA1005u},
    {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", 0xF8DA1006u},
    {"org.freedesktop.UDisks2.Error.AlreadyMounted", 0xF8DA1007u},
    {"org.freedesktop.UDisks2.Error.OptionNotPermitted", 0xF8DA1008u},
    {"org.freedesktop.UDisks2.Error.MountedByOtherUser", 0xF8DA1009u},
    {"org.freedesktop.UDisks2.Error.AlreadyUnmounting", 0xF8DA100Au},
    {"org.freedesktop.UDisks2.Error.NotSupported", 0xF8DA100Bu},
    {"org.freedesktop.UDisks2.Error.Timedout", 0xF8DA100Cu},
    {"org.freedesktop.UDisks2.Error.WouldWakeup", 0xF8DA100Du},
    {"org.freedesktop.DBus.Error.AccessDenied", 0xF8DA1101u},
    {"org.freedesktop.DBus.Error.ServiceUnknown", 0xF8DA1102u},
    {"org.freedesktop.DBus.Error.UnknownObject", 0xF8DA1103u},
    {"org.freedesktop.DBus.Error.UnknownMethod", 0xF8DA1104u},
    {"org.freedesktop.DBus.Error.InvalidArgs", 0xF8DA1105u},
    {"org.freedesktop.DBus.Error.Disconnected", 0xF8DA1106u},
};

bool saysBusy(const QString &message)
{
    return message.contains(QLatin1String("target is busy"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("device is busy"), Qt::CaseInsensitive)
        // strerror(EBUSY), as UDisks2 quotes it when opening a device that is in use
        || message.contains(QLatin1String("Device or resource busy"), Qt::CaseInsensitive);
}

} // namespace

namespace UDisksErrors {

qint32 statusFor(const QString &errorName)
{
    // The whole name must match, case included; an empty name finds no entry and gets
    // unknownStatus.
    for (const NamedStatus &entry : statusTable) {
        if (errorName == QLatin1String(entry.name))
            return qint32(entry.status);
    }
    return unknownStatus;
}

Dissenter dissenterFor(const QString &errorName, const QString &message)
{
    // The text is tested before the name: Error.Failed with "target is busy" gives busyStatus, not
    // 0xF8DA1001.
    Dissenter dissenter{saysBusy(message) ? Dissent::busyStatus : statusFor(errorName), std::nullopt};
    if (!message.isEmpty())
        dissenter.text = message;
    return dissenter;
}

bool isNoAnswer(const QString &errorName)
{
    // None of these names is in statusTable, so statusFor would reduce them to unknownStatus.
    // UDisks2's own Error.Timedout is in the table and counts as an answer.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

bool canObtainAuthorization(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain");
}

UnmountOutcome::Denial denialOf(qint32 status)
{
    using Denial = UnmountOutcome::Denial;
    // Comparing by status works only while every table entry has its own number and these names
    // stay in the table; a name missing there would make unknownStatus look like a denial.
    if (status == statusFor(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")))
        return Denial::dismissed;
    for (const char *name : {"org.freedesktop.UDisks2.Error.NotAuthorized", "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                             "org.freedesktop.DBus.Error.AccessDenied"}) {
        if (status == statusFor(QLatin1String(name)))
            return Denial::notAllowed;
    }
    return Denial::none;
}

bool isSiblingInUse(const QString &errorName, const QString &message)
{
    // The text decides between this and an ordinary DeviceBusy. It holds none of the phrases of
    // saysBusy, so dissenterFor takes its status from the table.
    return errorName == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy")
        && message.contains(QLatin1String("A drive that is part of the same device is in use"));
}

} // namespace UDisksErrors
