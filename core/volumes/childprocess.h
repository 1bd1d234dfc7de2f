// Runs a helper program to its end and collects what it writes on one of its streams. The
// helpers run here may hang in a file system or wait on a person (a dead share, a setuid
// helper), so they keep nothing of ours: no descriptor beyond their three streams, and the
// caller waits in a pipe read, which ends with the process, never in the kernel's file code.
#pragma once

#include <QByteArray>
#include <QList>

namespace ChildProcess {

enum class Capture { standardOutput, standardError };

struct Result {
    int startError = 0;  // errno when the program could not be started; then nothing else is set
    int status = 0;      // exit status, or 128 + the signal that ended it
    QByteArray output;   // the captured stream, at most its first 4 KiB
};

// `program` without a slash is looked up in PATH. The other stream goes to /dev/null. Without
// `inheritEnvironment` the program starts with an empty environment.
Result run(const QByteArray &program, const QList<QByteArray> &arguments, Capture capture, bool inheritEnvironment);

} // namespace ChildProcess
