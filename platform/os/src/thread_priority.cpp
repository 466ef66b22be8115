#include <pthread.h>
#include <sched.h>

#include "tfplatform/os/thread_priority.hpp"

namespace tf::os {

bool setCurrentThreadPriority(ThreadPriority priority) noexcept
{
    sched_param param{};
    int policy = SCHED_OTHER;
    if (priority == ThreadPriority::timeCritical) {
        // A middle real-time level: above every ordinary thread, below the
        // audio servers' own threads, which must keep feeding the device.
        policy = SCHED_FIFO;
        param.sched_priority =
            (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 4;
    }
    // EPERM without the real-time privilege: the thread keeps its priority.
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

} // namespace tf::os
