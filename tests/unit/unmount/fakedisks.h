// A scripted disk service: answers each mount path or disk with a given answer, optionally
// after a delay, and records what it was asked and on which thread.
#pragma once

#include <atomic>

#include "unmount/diskservice.h"

#include <QHash>
#include <QStringList>
#include <QThread>
#include <memory>
#include <mutex>
#include <qcoro/qcorotimer.h>

struct FakeScript {
    ServiceAnswer answer = ServiceAnswers::Unhandled{};
    int delayMs = 0;
};

// Shared between the test and the fakes the unmounter owns.
struct FakeLog {
    std::mutex lock;
    QStringList calls;   // "name: unmount /path [force]", "name: eject sdb"
    QStringList threads; // thread name of each call

    void add(const QString &call)
    {
        std::lock_guard guard(lock);
        calls.append(call);
        threads.append(QThread::currentThread()->objectName());
    }
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return calls;
    }
};

class FakeDisks final : public DiskService {
public:
    FakeDisks(QString name, std::shared_ptr<FakeLog> log) : m_name(std::move(name)), m_log(std::move(log)) {}

    QHash<QString, FakeScript> unmounts; // by mount path
    QHash<QString, FakeScript> ejects;   // by disk

    QCoro::Task<ServiceAnswer> unmount(Volume volume, bool force, DeadlineHold) override
    {
        m_log->add(m_name + u": unmount "_qs + volume.mountPath + (force ? u" force"_qs : QString()));
        QCoro::Task<ServiceAnswer> answer = play(unmounts.value(volume.mountPath));
        co_return co_await std::move(answer);
    }
    QCoro::Task<ServiceAnswer> eject(QString disk, DeadlineHold) override
    {
        m_log->add(m_name + u": eject "_qs + disk);
        QCoro::Task<ServiceAnswer> answer = play(ejects.value(disk));
        co_return co_await std::move(answer);
    }

    // Answers still being played (a delayed one asleep); they run on the unmounter's thread.
    std::atomic<int> playing = 0;

private:
    QCoro::Task<ServiceAnswer> play(FakeScript script)
    {
        ++playing;
        if (script.delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(script.delayMs));
        --playing;
        co_return script.answer;
    }

    QString m_name;
    std::shared_ptr<FakeLog> m_log;
};
