// polkit's text agent for a user at a terminal: when an unmount needs a password and no
// desktop agent is there to ask (ssh, a console), the terminal asks, as other system tools do.
#pragma once

#include <sys/types.h>

class TtyAgent {
public:
    // Starts pkttyagent for this process when stdin is a terminal and we are not root; waits
    // until it is registered with polkit. A desktop agent, when there is one, keeps asking.
    TtyAgent();
    ~TtyAgent();
    TtyAgent(const TtyAgent &) = delete;
    TtyAgent &operator=(const TtyAgent &) = delete;

    bool isRunning() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};
