// Lets a request stop its deadline while it waits for a person rather than for a volume: the
// desktop's polkit agent asking for a password. A default-made hold holds nothing. Used only on
// the unmounter's worker thread, where the deadline's timer lives.
#pragma once

#include <QPointer>
#include <QTimer>
#include <memory>

class DeadlineHold {
public:
    DeadlineHold() = default;
    explicit DeadlineHold(QTimer *deadline) : m_state(std::make_shared<State>(State{deadline})) {}

    // Holds nest: the deadline runs again, with the time it had left, when the last one ends.
    void begin() const
    {
        if (!m_state || m_state->depth++ > 0 || !m_state->deadline || !m_state->deadline->isActive())
            return;
        m_state->remainingMs = m_state->deadline->remainingTime();
        m_state->deadline->stop();
    }
    void end() const
    {
        if (!m_state || m_state->depth == 0 || --m_state->depth > 0 || m_state->remainingMs < 0 || !m_state->deadline)
            return;
        m_state->deadline->start(m_state->remainingMs);
        m_state->remainingMs = -1;
    }

private:
    struct State {
        QPointer<QTimer> deadline;
        int depth = 0;
        int remainingMs = -1; // while held: what the deadline had left
    };
    std::shared_ptr<State> m_state;
};
