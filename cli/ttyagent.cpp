#include "ttyagent.h"

#include <cerrno>
#include <string>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The agent closes this descriptor (its copy of it) once polkit has registered it.
constexpr int notifyFd = 3;

// In a login session (systemd-logind's "session-N.scope" cgroup) a desktop agent may be
// registered for the whole session. polkit consults a fallback agent only when the asking
// process has a session, so outside one ours must not be a fallback or it is never asked.
bool inLoginSession()
{
    const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    const ssize_t size = read(fd, text, sizeof text - 1);
    close(fd);
    if (size <= 0)
        return false;
    text[size] = '\0';
    const char *session = strstr(text, "/session-");
    return session && strstr(session, ".scope");
}

} // namespace

TtyAgent::TtyAgent()
{
    if (geteuid() == 0 || !isatty(STDIN_FILENO))
        return;
    start("pkttyagent", registrationTimeoutMs);
}

TtyAgent::TtyAgent(const char *program, int registrationMs)
{
    start(program, registrationMs);
}

void TtyAgent::start(const char *program, int registrationMs)
{
    int notify[2];
    if (pipe2(notify, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, notify[1], notifyFd); // dup2 clears close-on-exec
    std::string programName = program;
    char notifyOption[] = "--notify-fd";
    char notifyValue[] = "3";
    char fallback[] = "--fallback"; // a desktop agent, when registered, stays the one that asks
    char *argv[] = {programName.data(), notifyOption, notifyValue, inLoginSession() ? fallback : nullptr, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(notify[1]);
    if (spawned != 0) {
        close(notify[0]);
        return;
    }
    m_pid = pid;
    // End of file on the pipe: registered, or the agent has given up (no polkit, no terminal).
    // An agent silent past the timeout is left running, unwaited for: it may still register in
    // time for the request, and reading now would block until it gives up.
    pollfd waiting{notify[0], POLLIN, 0};
    int ready;
    while ((ready = poll(&waiting, 1, registrationMs)) < 0 && errno == EINTR) {
    }
    char byte;
    if (ready > 0) {
        while (read(notify[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    close(notify[0]);
}

TtyAgent::~TtyAgent()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}
