// What one scan learned about each process, so that the next scan of the same target reads again
// only the processes that have run since: a process none of whose threads has been on a CPU
// cannot have opened, mapped or let go of a file, nor changed directory. The holders page's
// monitor rescans every few seconds with one; a rescan then costs a fraction of a full scan.
#pragma once

#include "devicefilter.h"
#include "holdtarget.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <chrono>
#include <memory>
#include <optional>

class ScanMemory {
public:
    using Time = std::chrono::steady_clock::time_point;

    // How long one reading of a process is trusted. It bounds what the activity fingerprint
    // cannot see: a descriptor table or working directory shared with another process
    // (clone without threads), changed by that other process.
    static constexpr std::chrono::seconds trustedFor{30};

    struct Outcome {
        QByteArray activity; // the process's fingerprint when it was read
        std::optional<ProcessHit> hit;
        bool unreadable = false;
        std::optional<quint64> mountNamespace;
        Time readAt;
    };

    // What a scan asks: its target, its filter, and whether it notes mount namespaces.
    struct Question {
        HoldTarget target;
        DeviceFilter filter;
        bool mountNamespaces = false;

        bool operator==(const Question &) const = default;
    };

    // Whether what is remembered answers this question; asked once per scan.
    bool answers(const Question &question) const { return question == m_question; }

    // The outcome remembered for `pid`, when it was read within trustedFor of `now` and the
    // process has not run since (same `activity`).
    const Outcome *recall(qint32 pid, const QByteArray &activity, Time now) const;

    // Replaces everything remembered with one scan's outcomes.
    void remember(const Question &question, QHash<qint32, Outcome> outcomes);

    bool isEmpty() const { return m_outcomes.isEmpty(); }

private:
    Question m_question;
    QHash<qint32, Outcome> m_outcomes;
};

// One memory for scans that may overlap (a file check while the holders page's monitor runs):
// one scan borrows it, the others scan without.
class SharedScanMemory {
public:
    // Null while another scan has it.
    std::unique_ptr<ScanMemory> borrow();
    void giveBack(std::unique_ptr<ScanMemory> memory);

private:
    QMutex m_mutex;
    std::unique_ptr<ScanMemory> m_memory = std::make_unique<ScanMemory>();
};
