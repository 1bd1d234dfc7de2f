// Everything the model needs from disks, processes and icons, behind one interface so the
// model's logic runs against a fake in tests. Slow work comes back as futures and tasks; the
// model awaits them on the main thread.
#pragma once

#include "holders/holdergroup.h"
#include "holders/holdtarget.h"
#include "holders/systemholds.h"
#include "unmount/unmountoutcome.h"
#include "unmount/writeback.h"
#include "volumes/volume.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>

// A scan's groups, with the processes it could not look into (another user's, without the
// rights): the honest limit of what was found; for a volume also what the system holds on it.
struct HolderScan {
    QList<HolderGroup> groups;
    int unreadable = 0;
    QList<SystemHold> systemHolds;
};

class Backend {
public:
    virtual ~Backend() = default;
    // The mounted external volumes, listed off the main thread.
    virtual QFuture<QList<Volume>> volumes() = 0;
    virtual QCoro::Task<UnmountResult> unmount(QList<Volume> volumes, bool force, bool eject) = 0;
    // What a whole disk still has to write and how far it has come: kernel counters, read at once.
    virtual DiskWriteback writeback(const QString &disk) = 0;
    // Writes the volume's file system out, however long that takes, on a thread of its own: 0 or
    // an errno. The caller watches `writeback` and gives up when the disk falls silent.
    virtual QFuture<std::optional<int>> flush(Volume volume) = 0;
    // The holders of a target, grouped and ordered, scanned off the main thread.
    virtual QFuture<HolderScan> holders(HoldTarget target) = 0;
    // Releases what the system holds where that is safe: unmounts a nested volume, detaches a
    // disk image, locks an encrypted volume, asks a namespace's process to quit.
    virtual QCoro::Task<UnmountOutcome> release(SystemHold hold) = 0;
    virtual void terminate(const HolderGroup &group) = 0;
    virtual void forceTerminate(const HolderGroup &group) = 0;
    // True while the process the scan saw runs (a zombie included); a process that now has its
    // pid is another one.
    virtual bool isAlive(const ProcessRef &process) = 0;
    // A freedesktop icon name for the group's application.
    virtual QString icon(const HolderGroup &group) = 0;
    // The short name of a process, for the no-response page's process line.
    virtual QString processName(qint32 pid) = 0;
    // Every mount point, unfiltered (another program's unmount is checked against it).
    virtual QSet<QString> mountedPaths() = 0;
};
