// A probe past its deadline may leave a thread blocked in a request to a dead share, and such a
// thread cannot be killed: the process would not end (nor the terminal get its prompt back)
// until the share answers. So the command runs in a child process; the parent ends with the
// child's exit status as soon as the child says it is done, whatever threads it still has.
#pragma once

namespace StuckThreads {

// Call first thing in main. Returns in the child, which runs the command; the parent waits
// there for the child's word and never returns. Without fork the command runs in this process.
void runInChild();

// Hands the terminal back and reports the status to the parent, then ends the process.
[[noreturn]] void finish(int status);

} // namespace StuckThreads
