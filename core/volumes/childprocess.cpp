/*
 * Starts a helper with posix_spawnp, drains one of its output streams through a pipe, then reaps
 * it. The order matters: the parent drops its write end before reading, and reads to end of file
 * before waiting, since a child blocked on a full pipe would never exit. A failure to start
 * returns early with just the error number.
 */
#include "childprocess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ChildProcess {

Result run(const QByteArray &program, const QList<QByteArray> &arguments, Capture capture, bool inheritEnvironment)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {errno, 0, {}};
    const int captured = capture == Capture::standardOutput ? STDOUT_FILENO : STDERR_FILENO;
    const int silenced = capture == Capture::standardOutput ? STDERR_FILENO : STDOUT_FILENO;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the helper keeps this stream while the original
    // pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], captured);
    posix_spawn_file_actions_addopen(&actions, silenced, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours: a helper stuck for good must not keep a pipe or file open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    char *noEnvironment[] = {nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.constData(), &actions, nullptr, argv.data(),
                                     inheritEnvironment ? environ : noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    // While this write end stayed open here, the read below would never see end of file.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return {spawned, 0, {}};
    }
    Result result;
    char buffer[512];
    // Read to the end even past the kept part, so the child never blocks writing to us.
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (result.output.size() < 4096)
            result.output.append(buffer, got);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper that exits with 3 gives 3; one killed by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace ChildProcess
