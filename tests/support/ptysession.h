// A program on a terminal of its own, as a person at a console runs it: what it (and any
// password prompt it brings up) writes is read back, and typed answers go to it.
#pragma once

#include <QByteArray>
#include <QList>
#include <sys/types.h>

class PtySession {
public:
    PtySession() = default;
    ~PtySession();
    PtySession(const PtySession &) = delete;
    PtySession &operator=(const PtySession &) = delete;

    // Starts argv[0] (looked up in PATH) as the leader of a new session on a new terminal.
    bool start(const QList<QByteArray> &argv);
    // Reads until `text` has been written, at most timeoutMs; false if it was not.
    bool waitFor(const QByteArray &text, int timeoutMs);
    // Reads until the program has turned echo off, as a password prompt does before it reads,
    // at most timeoutMs. Keys typed before then may be flushed away with the echo change.
    bool waitForHiddenInput(int timeoutMs);
    void type(const QByteArray &keys);
    // Reads to the end and reaps the program: its exit status, or -1 when it did not end in time
    // (it is killed then).
    int finish(int timeoutMs);

    const QByteArray &output() const { return m_output; }
    pid_t pid() const { return m_pid; }

private:
    // Reads what is there within timeoutMs; false once the terminal is closed.
    bool readSome(int timeoutMs);

    int m_terminal = -1;
    pid_t m_pid = -1;
    QByteArray m_output;
};
