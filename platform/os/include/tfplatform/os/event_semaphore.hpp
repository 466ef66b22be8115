#pragma once

#include "tfplatform/os/export.hpp"

#include <condition_variable>
#include <mutex>

namespace tf::os {

// An event semaphore: posted once, it stays posted (every waiter passes) until
// it is reset. Created in the reset state.
class TF_OS_EXPORT EventSemaphore {
public:
    enum : long { waitForever = -1, noWait = 0 };

    EventSemaphore() = default;
    EventSemaphore(const EventSemaphore&) = delete;
    EventSemaphore& operator=(const EventSemaphore&) = delete;

    void post();
    void reset();
    // Waits until the semaphore is posted or `timeoutMs` milliseconds have
    // passed on the steady clock (-1: no limit, 0: look and return at once).
    // Returns true when it is posted.
    bool wait(long timeoutMs);
    bool posted() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    bool m_isPosted = false;
};

} // namespace tf::os
