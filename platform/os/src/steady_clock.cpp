#include <cerrno>
#include <ctime>

#include "tfplatform/os/clock.hpp"

namespace tf::os {

namespace {
using SystemSteady = std::chrono::steady_clock;

timespec toTimespec(Clock::Duration time)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>((time - seconds).count());
    return result;
}
} // namespace

// std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, so its readings and
// clock_nanosleep's absolute deadlines are on the same time line.
Clock::Duration SteadyClock::now() const noexcept
{
    return std::chrono::duration_cast<Duration>(SystemSteady::now().time_since_epoch());
}

bool SteadyClock::sleepUntil(Duration deadline, const WakeCondition* wake)
{
    if (wake == nullptr) {
        const timespec until = toTimespec(deadline);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        return true;
    }
    const SystemSteady::time_point until{
        std::chrono::duration_cast<SystemSteady::duration>(deadline)};
    std::unique_lock lock(m_mutex);
    return !m_wakeUp.wait_until(lock, until, [wake] { return wake->met(); });
}

void SteadyClock::wakeUp()
{
    // Taking the lock orders this call after a sleeper's check of its
    // condition, so a change made before wakeUp is never missed.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wakeUp.notify_all();
}

SteadyClock& SteadyClock::instance()
{
    static SteadyClock clock;
    return clock;
}

} // namespace tf::os
