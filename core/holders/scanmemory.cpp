/*
 * Looks up outcomes by pid, and lends the whole memory out by moving its pointer.
 */
#include "scanmemory.h"

const ScanMemory::Outcome *ScanMemory::recall(qint32 pid, const QByteArray &activity, Time now) const
{
    if (activity.isEmpty())
        return nullptr;
    const auto found = m_outcomes.constFind(pid);
    // A reused outcome keeps its first readAt, so even an idle process is read again once 30 s
    // have passed.
    if (found == m_outcomes.cend() || found->activity != activity || now - found->readAt > trustedFor)
        return nullptr;
    return &*found;
}

void ScanMemory::remember(const Question &question, QHash<qint32, Outcome> outcomes)
{
    m_question = question;
    m_outcomes = std::move(outcomes);
}

std::unique_ptr<ScanMemory> SharedScanMemory::borrow()
{
    const QMutexLocker lock(&m_mutex);
    // The move leaves m_memory null, which is what a second borrower then gets.
    return std::move(m_memory);
}

void SharedScanMemory::giveBack(std::unique_ptr<ScanMemory> memory)
{
    const QMutexLocker lock(&m_mutex);
    m_memory = std::move(memory);
}
