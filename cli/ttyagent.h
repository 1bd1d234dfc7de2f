// polkit's text agent for a user at a terminal: when an unmount needs a password and no
// desktop agent is there to ask (ssh, a console), the terminal asks, as other system tools do.
#pragma once

#include <sys/types.h>

class TtyAgent {
public:
    static constexpr int registrationTimeoutMs = 5000;

    // Starts pkttyagent for this process when stdin is a terminal and we are not root; waits
    // until it is registered with polkit, 5 s at most. A desktop agent, when there is one,
    // keeps asking.
    TtyAgent();
    // Starts `program` as the agent whatever the terminal, waiting at most `registrationMs`
    // for it to register: for tests, with an agent of their own.
    TtyAgent(const char *program, int registrationMs);
    ~TtyAgent();
    TtyAgent(const TtyAgent &) = delete;
    TtyAgent &operator=(const TtyAgent &) = delete;

    bool isRunning() const { return m_pid > 0; }

private:
    void start(const char *program, int registrationMs);

    pid_t m_pid = -1;
};
