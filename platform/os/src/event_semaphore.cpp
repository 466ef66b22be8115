/*
 * A flag under one mutex: waiters test it while holding the lock, so a post cannot slip in
 * unnoticed between test and sleep.
 */
#include "tfplatform/os/event_semaphore.hpp"

#include <chrono>

namespace tf::os {

void EventSemaphore::post()
{
    {
        std::lock_guard lock(m_mutex);
        m_isPosted = true;
    }
    m_posted.notify_all();
}

void EventSemaphore::reset()
{
    std::lock_guard lock(m_mutex);
    m_isPosted = false;
}

bool EventSemaphore::wait(long timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_posted.wait(lock, [this] { return m_isPosted; });
        return true;
    }
    // Returns the flag as last read under the lock, so a post that coincides with the timeout
    // still gives true.
    return m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return m_isPosted; });
}

bool EventSemaphore::posted() const
{
    std::lock_guard lock(m_mutex);
    return m_isPosted;
}

} // namespace tf::os
