// The least a holder scan of /proc must do, with nothing of ours around it: list /proc, list each
// descriptor folder and stat every descriptor, read every process's maps, stat its working
// directory, root and executable. Both cores share the process list the way the real scan does.
// It finds nothing and names nothing; it is the yardstick the real scan is measured against.
#pragma once

#include <cstddef>

namespace FloorScan {

struct Counts {
    std::size_t processes = 0;
    std::size_t descriptors = 0;
    std::size_t mapBytes = 0;
};

Counts run(int threads);

} // namespace FloorScan
