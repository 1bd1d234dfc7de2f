// vornik-floor-scan [THREADS]: the floor scan (floorscan.h) as a command of its own, without Qt,
// so a whole `vornikctl holders` can be timed against the least a program reading the same /proc
// entries costs when a user runs it: start-up, the walk on every core, exit. THREADS defaults to
// the number of cores, as the real scan's walkers do.
#include "floorscan.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    int threads = int(std::thread::hardware_concurrency());
    if (argc > 2 || (argc == 2 && (threads = std::atoi(argv[1])) < 1)) {
        std::fprintf(stderr, "usage: vornik-floor-scan [THREADS]\n");
        return 1;
    }
    const FloorScan::Counts counts = FloorScan::run(threads < 1 ? 1 : threads);
    std::printf("%zu processes, %zu descriptors, %zu bytes of maps on %d threads\n", counts.processes,
                counts.descriptors, counts.mapBytes, threads < 1 ? 1 : threads);
    return 0;
}
