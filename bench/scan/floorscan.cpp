/*
 * Walks /proc once and counts what it touched. The calling thread lists the process ids, then it
 * and its helpers draw indexes from one atomic counter, so no process is visited twice. Each
 * thread fills its own buffer and counts, which are added up once the helpers have joined.
 */
#include "floorscan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace FloorScan {
namespace {

std::vector<int> processIds()
{
    std::vector<int> pids;
    DIR *dir = opendir("/proc");
    while (const dirent *entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.push_back(std::atoi(entry->d_name));
    }
    if (dir)
        closedir(dir);
    return pids;
}

void statAt(int dirFd, const char *name)
{
    // The result is dropped: the call is made for its cost, and a failure changes nothing.
    struct statx info;
    statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_TYPE, &info);
}

void one(int pid, std::vector<char> &buffer, Counts &counts)
{
    char name[32];
    std::snprintf(name, sizeof name, "/proc/%d", pid);
    // A process that has exited since the listing is skipped uncounted. Later opens go through
    // this descriptor, so a reused pid cannot mix two processes.
    const int pidFd = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pidFd < 0)
        return;
    ++counts.processes;
    if (const int fdDir = openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); fdDir >= 0) {
        for (ssize_t size; (size = getdents64(fdDir, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < size;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer.data() + at);
                // Records vary in length, so the step comes from the record itself; the name test
                // then passes over "." and "..".
                at += entry->d_reclen;
                if (entry->d_name[0] != '.') {
                    statAt(fdDir, entry->d_name);
                    ++counts.descriptors;
                }
            }
        }
        close(fdDir);
    }
    if (const int maps = openat(pidFd, "maps", O_RDONLY | O_CLOEXEC); maps >= 0) {
        for (ssize_t got; (got = read(maps, buffer.data(), buffer.size())) > 0;)
            counts.mapBytes += size_t(got);
        close(maps);
    }
    statAt(pidFd, "cwd");
    statAt(pidFd, "root");
    statAt(pidFd, "exe");
    close(pidFd);
}

} // namespace

Counts run(int threads)
{
    const std::vector<int> pids = processIds();
    std::atomic<size_t> next{0};
    // At least one slot, since the caller works on perThread[0] itself: 4 threads mean three
    // helpers, and 0 still scans.
    std::vector<Counts> perThread(size_t(std::max(threads, 1)));
    const auto work = [&](Counts &counts) {
        std::vector<char> buffer(64 * 1024);
        for (size_t i; (i = next.fetch_add(1)) < pids.size();)
            one(pids[i], buffer, counts);
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < perThread.size(); ++i)
        helpers.emplace_back(work, std::ref(perThread[i]));
    work(perThread[0]);
    for (std::thread &helper : helpers)
        helper.join();
    Counts total;
    for (const Counts &counts : perThread) {
        total.processes += counts.processes;
        total.descriptors += counts.descriptors;
        total.mapBytes += counts.mapBytes;
    }
    return total;
}

} // namespace FloorScan
