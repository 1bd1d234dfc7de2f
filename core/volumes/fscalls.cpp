/*
 * Keeps one process-wide table of pending calls by key, so that a second request for a key shares
 * the first one's box. One mutex guards the table, and each removal wakes those waiting for a
 * mount path to have no calls left at or beneath it.
 */
#include "fscalls.h"

#include <condition_variable>
#include <map>

namespace {

struct Pending {
    QByteArray path;
    std::shared_ptr<void> box;
};

// Never destroyed: detached workers may finish while the process exits.
struct Table {
    std::mutex lock;
    std::condition_variable changed;
    std::map<QByteArray, Pending> calls;
};

Table &table()
{
    static Table *const instance = new Table;
    return *instance;
}

bool atOrBeneath(const QByteArray &path, const QByteArray &base)
{
    if (!path.startsWith(base))
        return false;
    // With base "/mnt/a", "/mnt/a/x" matches but "/mnt/ab" does not, as its next byte is "b"; a
    // base ending in a slash, such as "/", needs no such check.
    return path.size() == base.size() || base.endsWith('/') || path.at(base.size()) == '/';
}

// The caller must hold the table's lock.
bool anyAtOrBeneath(const Table &t, const QByteArray &mountPath)
{
    for (const auto &[key, call] : t.calls) {
        if (atOrBeneath(call.path, mountPath))
            return true;
    }
    return false;
}

} // namespace

namespace FsCalls {

namespace Registry {

std::shared_ptr<void> joinOrAdd(const QByteArray &key, const QByteArray &path, std::shared_ptr<void> fresh)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    const auto [it, added] = t.calls.try_emplace(key, Pending{path, fresh});
    return added ? fresh : it->second.box;
}

void remove(const QByteArray &key, const void *box)
{
    Table &t = table();
    {
        std::lock_guard guard(t.lock);
        const auto it = t.calls.find(key);
        // The key may by now belong to a newer call with another box, whose entry must stay.
        if (it != t.calls.end() && it->second.box.get() == box)
            t.calls.erase(it);
    }
    t.changed.notify_all();
}

} // namespace Registry

bool pendingAtOrBeneath(const QByteArray &mountPath)
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    return anyAtOrBeneath(t, mountPath);
}

bool settledAtOrBeneath(const QByteArray &mountPath, std::chrono::steady_clock::time_point deadline)
{
    Table &t = table();
    std::unique_lock guard(t.lock);
    // The predicate is tested once more at the deadline, so false means a call was still pending
    // then.
    return t.changed.wait_until(guard, deadline, [&] { return !anyAtOrBeneath(t, mountPath); });
}

int pendingCount()
{
    Table &t = table();
    std::lock_guard guard(t.lock);
    return int(t.calls.size());
}

} // namespace FsCalls
