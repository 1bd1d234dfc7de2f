// The backend of the running application: the core's lister, unmounter and scanner, signals
// to the user's own processes, and icons from the desktop's icon theme.
#pragma once

#include "backend.h"
#include "holders/scanmemory.h"

#include <memory>

class RealBackend : public Backend {
public:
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

private:
    // Shared with the scan threads, which may outlive the backend when a dead share holds one.
    std::shared_ptr<SharedScanMemory> m_scanMemory = std::make_shared<SharedScanMemory>();
};
