/*
 * The promise starts with the box, and a flag under the lock admits one result.
 */
#include "callbox.h"

CallBox::CallBox()
{
    m_promise.start();
}

bool CallBox::finish(const UnmountOutcome &outcome)
{
    std::lock_guard guard(m_lock);
    if (m_finished)
        return false;
    m_finished = true;
    m_promise.addResult(outcome);
    m_promise.finish();
    return true;
}
