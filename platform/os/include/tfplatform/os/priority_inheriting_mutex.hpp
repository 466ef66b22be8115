#pragma once

#include "tfplatform/os/export.hpp"

#include <pthread.h>

namespace tf::os {

// A mutex whose holder inherits the priority of a thread waiting for it, so
// that a time-critical thread never waits long for a lower-priority one that
// was preempted while holding the lock. Meets BasicLockable (std::lock_guard).
class TF_OS_EXPORT PriorityInheritingMutex {
public:
    PriorityInheritingMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~PriorityInheritingMutex() { pthread_mutex_destroy(&m_mutex); }
    PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
    PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&m_mutex); }
    void unlock() noexcept { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

} // namespace tf::os
