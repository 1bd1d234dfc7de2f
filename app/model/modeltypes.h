// The model's records: the pages, the banner, a pending confirmation and the states of the
// holders, file and no-response pages. Plain values, compared field by field; the Q_GADGET
// ones are what the pages read.
#pragma once

#include "holders/holdergroup.h"
#include "holders/holdtarget.h"
#include "holders/systemholds.h"
#include "volumes/volume.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QUuid>
#include <optional>
#include <variant>

namespace ModelTypes {
Q_NAMESPACE

enum class Page { consent, declined, welcome, drives, holders, unknown, file };
Q_ENUM_NS(Page)

} // namespace ModelTypes

using Page = ModelTypes::Page;

struct Banner {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(Kind kind MEMBER kind)
public:
    enum class Kind { success, error, info };
    Q_ENUM(Kind)

    QUuid id;
    Kind kind = Kind::info;
    QString text;
    bool operator==(const Banner &) const = default;
};

struct Confirm {
    struct ForceQuit {
        QString groupKey;
        bool operator==(const ForceQuit &) const = default;
    };
    struct ForceEjectDrive {
        QString key;
        bool operator==(const ForceEjectDrive &) const = default;
    };
    struct ForceEject {
        bool operator==(const ForceEject &) const = default;
    };
    using Action = std::variant<ForceQuit, ForceEjectDrive, ForceEject>;

    QUuid id;
    QString title;
    QString message;
    QString button;
    Action action;
    bool operator==(const Confirm &) const = default;
};

struct QuitState {
    struct Asked {
        QDateTime at;
        bool operator==(const Asked &) const = default;
    };
    struct CanForce {
        bool operator==(const CanForce &) const = default;
    };
    struct Forcing {
        bool operator==(const Forcing &) const = default;
    };
    std::variant<Asked, CanForce, Forcing> value;
    bool operator==(const QuitState &) const = default;
};

struct HoldState {
    QString title;
    QList<Volume> volumes; // what a retry unmounts; empty on the file page
    bool eject = false;
    QList<HolderGroup> groups; // never a kernel group
    bool scanning = false;
    bool retrying = false;
    QMap<QString, QuitState> quitting; // by group key
    HoldTarget target;
    int unreadable = 0; // processes the last scan could not inspect
    QList<SystemHold> systemHolds;
    bool operator==(const HoldState &) const = default;
};

struct UnknownState {
    enum class Reason { busy, noResponse };
    QString title;
    QList<Volume> volumes;
    bool eject = false;
    Reason reason = Reason::busy;
    std::optional<QString> processText;
    std::optional<int> countdown;
    bool working = false;
    QList<SystemHold> systemHolds; // what the system holds, when that is all there is
    std::optional<VolumeTarget> target; // the volume that refused, to look at it again
    bool operator==(const UnknownState &) const = default;
};

// A drive's data not yet written, and while an eject writes it out, how far that has come.
struct DriveWriting {
    std::optional<qint64> left; // bytes, where known
    bool exact = false;         // the disk's own figure, not an estimate
    bool flushing = false;      // an eject is writing it out before unmounting
    std::optional<double> fraction;
    std::optional<double> secondsLeft;
    bool operator==(const DriveWriting &) const = default;
};

struct BulkProgress {
    int done = 0;
    int total = 0;
    bool operator==(const BulkProgress &) const = default;
};
