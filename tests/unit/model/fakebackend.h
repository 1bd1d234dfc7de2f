// A backend the model tests script: listings, unmount answers and scans can be answered at once
// or held back and answered later in any order; signals and liveness are recorded in memory.
#pragma once

#include "model/backend.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSet>
#include <functional>
#include <memory>

template<typename T>
class Pending {
public:
    Pending() { m_state->promise.start(); }
    QFuture<T> future() { return m_state->promise.future(); }
    void answer(const T &value)
    {
        if (m_state->answered)
            return;
        m_state->answered = true;
        m_state->promise.addResult(value);
        m_state->promise.finish();
    }

private:
    struct State {
        QPromise<T> promise;
        bool answered = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct UnmountCall {
    QList<Volume> volumes;
    bool force = false;
    bool eject = false;
};

class FakeBackend : public Backend {
public:
    // A question left open by a test is answered when the test ends: a cancelled future would
    // leave its awaiting flow nothing to resume with.
    ~FakeBackend() override
    {
        for (auto &p : heldListings)
            p.answer({});
        for (auto &p : heldUnmounts)
            p.answer({UnmountOutcome::timedOut(), std::nullopt});
        for (auto &p : heldScans)
            p.answer({});
        for (auto &p : heldFlushes)
            p.answer(std::nullopt);
    }

    // Listings: answered at once from `listing`, or held when `holdListings` is set.
    QList<Volume> listing;
    bool holdListings = false;
    QList<Pending<QList<Volume>>> heldListings;

    // Unmounts: answered at once by `unmountAnswer`, or held when `holdUnmounts` is set.
    std::function<UnmountResult(const UnmountCall &)> unmountAnswer = [](const UnmountCall &) {
        return UnmountResult{UnmountOutcome::ok(), std::nullopt};
    };
    bool holdUnmounts = false;
    QList<Pending<UnmountResult>> heldUnmounts;
    QList<UnmountCall> unmountCalls;

    // What each disk reports of its writing (by whole-disk name), and the flushes asked for:
    // answered at once with `flushAnswer`, or held when `holdFlushes` is set.
    QHash<QString, DiskWriteback> writebacks;
    QList<QString> flushed; // mount paths
    bool holdFlushes = false;
    std::optional<int> flushAnswer = 0;
    QList<Pending<std::optional<int>>> heldFlushes;

    // What the system holds, with every scan of a volume; and the answers to releasing it.
    std::function<QList<SystemHold>(const HoldTarget &)> systemHoldsAnswer = [](const HoldTarget &) {
        return QList<SystemHold>();
    };
    std::function<UnmountOutcome(const SystemHold &)> releaseAnswer = [](const SystemHold &) { return UnmountOutcome::ok(); };
    QList<SystemHold> released;
    // Scans: answered at once by `holdersAnswer`, or held when `holdScans` is set.
    std::function<QList<HolderGroup>(const HoldTarget &)> holdersAnswer = [](const HoldTarget &) {
        return QList<HolderGroup>{};
    };
    bool holdScans = false;
    // What every group's icon is: a theme name or an icon file's path.
    QString iconAnswer = QStringLiteral("application-x-executable");
    // Processes every scan reports as closed to it.
    int unreadable = 0;
    QList<Pending<QList<HolderGroup>>> heldScans;
    QList<HoldTarget> scans;

    QSet<qint32> alive;
    QList<qint32> terminated;
    QList<qint32> killed;
    QSet<QString> mounted;

    QFuture<QList<Volume>> volumes() override
    {
        if (!holdListings)
            return QtFuture::makeReadyFuture(listing);
        heldListings.append(Pending<QList<Volume>>());
        return heldListings.last().future();
    }

    QCoro::Task<UnmountResult> unmount(QList<Volume> volumes, bool force, bool eject) override
    {
        const UnmountCall call{volumes, force, eject};
        unmountCalls.append(call);
        if (!holdUnmounts)
            co_return unmountAnswer(call);
        heldUnmounts.append(Pending<UnmountResult>());
        co_return co_await heldUnmounts.last().future();
    }

    DiskWriteback writeback(const QString &disk) override { return writebacks.value(disk); }
    QFuture<std::optional<int>> flush(Volume volume) override
    {
        flushed.append(volume.mountPath);
        if (!holdFlushes)
            return QtFuture::makeReadyFuture(flushAnswer);
        heldFlushes.append(Pending<std::optional<int>>());
        return heldFlushes.last().future();
    }

    QFuture<HolderScan> holders(HoldTarget target) override
    {
        scans.append(target);
        if (!holdScans)
            return QtFuture::makeReadyFuture(HolderScan{holdersAnswer(target), unreadable, systemHoldsAnswer(target)});
        heldScans.append(Pending<QList<HolderGroup>>());
        const int closed = unreadable;
        return heldScans.last().future().then([closed](const QList<HolderGroup> &groups) {
            return HolderScan{groups, closed, {}};
        });
    }

    QCoro::Task<UnmountOutcome> release(SystemHold hold) override
    {
        released.append(hold);
        co_return releaseAnswer(hold);
    }
    void terminate(const HolderGroup &group) override { terminated += group.pids(); }
    void forceTerminate(const HolderGroup &group) override { killed += group.pids(); }
    bool isAlive(const ProcessRef &process) override { return alive.contains(process.pid); }
    QString icon(const HolderGroup &) override { return iconAnswer; }
    QString processName(qint32 pid) override { return QStringLiteral("proc%1").arg(pid); }
    QSet<QString> mountedPaths() override { return mounted; }
};
