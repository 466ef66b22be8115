#pragma once

#include "tfplatform/os/export.hpp"

namespace tf::os {

enum class ThreadPriority {
    regular,      // the scheduler's ordinary class
    timeCritical, // real-time class, ahead of every ordinary thread
};

// Sets the calling thread's priority. Where the process may not raise it
// (no real-time privilege), the request is skipped silently: the thread then
// runs at its ordinary priority. Returns whether the priority was applied.
TF_OS_EXPORT bool setCurrentThreadPriority(ThreadPriority priority) noexcept;

} // namespace tf::os
