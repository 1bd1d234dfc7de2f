#include "stuckthreads.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int statusPipe = -1; // the child's end of the pipe its status goes through

// Reaps the child when it ends soon after its word, as it does unless a thread of it is stuck:
// then its time counts as ours for time(1) and the shell's accounting. A stuck child is left.
void awaitExit(pid_t child)
{
    constexpr int patienceMs = 200;
    const int pidFd = int(syscall(SYS_pidfd_open, child, 0));
    if (pidFd < 0)
        return;
    pollfd ended{pidFd, POLLIN, 0};
    if (poll(&ended, 1, patienceMs) == 1)
        waitpid(child, nullptr, WNOHANG);
    close(pidFd);
}

volatile sig_atomic_t interrupted = 0;

void noteInterrupt(int)
{
    interrupted = 1;
}

// Ctrl+C reaches the child too. A child that handles it (a flush stopped before anything was
// unmounted) says so and gives its status within moments; one that does not, or is stuck,
// ends the parent as the interrupt always did.
void onInterrupt(int readEnd)
{
    constexpr int childAnswersMs = 2000;
    pollfd word{readEnd, POLLIN, 0};
    if (poll(&word, 1, childAnswersMs) == 1)
        return;
    std::signal(SIGINT, SIG_DFL);
    kill(getpid(), SIGINT);
    _exit(128 + SIGINT);
}

[[noreturn]] void relayChild(pid_t child, int readEnd)
{
    struct sigaction action = {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    unsigned char status = 0;
    ssize_t got;
    do {
        if (interrupted)
            onInterrupt(readEnd);
        got = read(readEnd, &status, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) {
        awaitExit(child);
        _exit(status);
    }
    // The child ended without a word: it crashed or was killed. Report that as the shell would.
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus))
        _exit(WEXITSTATUS(wstatus));
    const int signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : SIGABRT;
    std::signal(signal, SIG_DFL);
    kill(getpid(), signal);
    _exit(128 + signal);
}

} // namespace

namespace StuckThreads {

void runInChild()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child > 0) {
        close(fds[1]);
        // The waiting parent keeps nothing open: "vornikctl holders ." must not find it holding
        // the folder it was started in, nor a file its output goes to.
        [[maybe_unused]] const int moved = chdir("/");
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = STDIN_FILENO; nothing >= 0 && fd <= STDERR_FILENO; ++fd)
            dup2(nothing, fd);
        if (nothing > STDERR_FILENO)
            close(nothing);
        relayChild(child, fds[0]);
    }
    close(fds[0]);
    statusPipe = fds[1];
    // Whatever ends the parent (a signal meant for "the vornikctl process") ends the child too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

void finish(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (statusPipe < 0)
        std::exit(status);
    // Close the terminal first so a pipeline reading our output sees its end, then tell the parent.
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    const unsigned char byte = static_cast<unsigned char>(status);
    while (write(statusPipe, &byte, 1) < 0 && errno == EINTR) {
    }
    // Ending may now wait for a stuck thread; nobody waits for this process any more.
    _exit(status);
}

} // namespace StuckThreads
