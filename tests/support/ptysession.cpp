/*
 * Runs a program on a pseudo-terminal and gathers what it writes in m_output. readSome() does one
 * poll and at most one read; the two waits and finish() are loops around it, so the output keeps
 * being drained while they wait. A positive m_pid means a program not yet reaped; finish() resets
 * it, after which start() can be used again.
 */
#include "ptysession.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

PtySession::~PtySession()
{
    if (m_pid > 0)
        finish(0);
}

bool PtySession::start(const QList<QByteArray> &argv)
{
    if (argv.isEmpty() || m_pid > 0)
        return false;
    // The pointers lead into this copy, so it has to live until execvp(). Both lists are built
    // before the fork, which leaves the child nothing to do but exec.
    QList<QByteArray> args = argv;
    QList<char *> pointers;
    for (QByteArray &arg : args)
        pointers.append(arg.data());
    pointers.append(nullptr);
    const pid_t pid = forkpty(&m_terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(pointers.first(), pointers.data());
        _exit(127);
    }
    m_pid = pid;
    return true;
}

bool PtySession::readSome(int timeoutMs)
{
    pollfd ready{m_terminal, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    if (polled < 0)
        return errno == EINTR;
    // A timeout is not a closed terminal: callers keep their own clock.
    if (polled == 0)
        return true;
    char buffer[4096];
    const ssize_t size = read(m_terminal, buffer, sizeof buffer);
    if (size <= 0)
        return size < 0 && errno == EINTR; // EIO: every program on the terminal has closed it
    m_output.append(buffer, size);
    return true;
}

bool PtySession::waitFor(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_output.contains(text)) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !readSome(int(left)))
            return m_output.contains(text);
    }
    return true;
}

bool PtySession::waitForHiddenInput(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto hidden = [this] {
        termios settings{};
        return tcgetattr(m_terminal, &settings) == 0 && !(settings.c_lflag & ECHO);
    };
    while (!hidden()) {
        const qint64 left = timeoutMs - clock.elapsed();
        // Turning echo off writes nothing that would wake poll(), so the setting is looked at
        // again at least every 20 ms.
        if (left <= 0 || !readSome(int(std::min<qint64>(left, 20))))
            return hidden();
    }
    return true;
}

void PtySession::type(const QByteArray &keys)
{
    qsizetype done = 0;
    while (done < keys.size()) {
        const ssize_t written = write(m_terminal, keys.constData() + done, size_t(keys.size() - done));
        if (written < 0 && errno != EINTR)
            return;
        done += written > 0 ? written : 0;
    }
}

int PtySession::finish(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    pid_t reaped = 0;
    // Reading goes on during the wait, because a program blocked on a full terminal would never
    // exit.
    while ((reaped = waitpid(m_pid, &status, WNOHANG)) == 0 && clock.elapsed() < timeoutMs)
        readSome(50);
    if (reaped == 0) {
        kill(-m_pid, SIGKILL); // the whole session: the program and what it started
        waitpid(m_pid, &status, 0);
        status = -1;
    } else {
        // What it wrote last is still in the terminal.
        for (;;) {
            // Ends when a read adds nothing, not just when the terminal closes: a process left in
            // the background may keep it open.
            const qsizetype before = m_output.size();
            if (!readSome(0) || m_output.size() == before)
                break;
        }
        // Follows the shell's convention: a program ended by SIGTERM (15) gives 143.
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(m_terminal);
    m_terminal = -1;
    m_pid = -1;
    return status;
}
