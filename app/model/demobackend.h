// A fixed demonstration machine for screenshots, the README and trying the pages by hand: a
// two-partition USB disk, a nearly full SD card, a disk image and a network share that does not
// answer. It never touches the system: ejects succeed or are refused by pretend holders, and the
// card still has a copy's worth of data to write, which an eject writes out at a card's pace.
#pragma once

#include "backend.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

class DemoBackend : public Backend {
public:
    DemoBackend();

    QFuture<QList<Volume>> volumes() override;
    QCoro::Task<UnmountResult> unmount(QList<Volume> volumes, bool force, bool eject) override;
    DiskWriteback writeback(const QString &disk) override;
    QFuture<std::optional<int>> flush(Volume volume) override;
    QFuture<HolderScan> holders(HoldTarget target) override;
    QCoro::Task<UnmountOutcome> release(SystemHold hold) override;
    void terminate(const HolderGroup &group) override;
    void forceTerminate(const HolderGroup &group) override;
    bool isAlive(const ProcessRef &process) override;
    QString icon(const HolderGroup &group) override;
    QString processName(qint32 pid) override;
    QSet<QString> mountedPaths() override;

    // The pretend holders of every volume; the USB disk's first partition is held by them.
    static QList<HolderGroup> demoHolders();
    static QList<Volume> demoVolumes();

private:
    QList<Volume> m_mounted;
    QList<SystemHold> m_systemHolds;
    QSet<qint32> m_alive;
    // Asked to quit: gone once the timer runs out. The photo tool never listens to a quit.
    QHash<qint32, QDeadlineTimer> m_exiting;
    // The card's unwritten data goes down at its pace once a flush has started.
    std::optional<QDeadlineTimer> m_cardFlushing;
    qint64 cardLeft() const;
};
