// How long an unmount or eject may go without an answer (and its disk without writing) before
// it is given up as not responding.
#pragma once

namespace UnmountDeadline {

inline constexpr double standardSeconds = 15.0;

// The standard 15 s, or VORNIK_TEST_UNMOUNT_DEADLINE seconds (1 to 15) when set: the tests that
// wait for a silent disk to be given up set it shorter.
double seconds();

} // namespace UnmountDeadline
