/*
 * Keeps simulated time under one mutex, with one condition variable shared by sleepers and by
 * threads waiting for sleepers. Notifications therefore go to all waiters, and each rechecks its
 * own condition.
 */
#include "tfplatform/os/clock.hpp"

namespace tf::os {

Clock::Duration VirtualClock::now() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool VirtualClock::sleepUntil(Duration deadline, const WakeCondition* wake)
{
    std::unique_lock lock(m_mutex);
    bool blocked = false;
    for (;;) {
        // Tested before the deadline, so a met condition gives false even when the time has come
        // as well.
        if (wake != nullptr && wake->met())
            return false;
        if (deadline <= m_now)
            return true;
        if (!m_held) {
            m_now = deadline;
            m_changed.notify_all();
            return true;
        }
        ++m_sleepers;
        // Counts a sleep once, however often it wakes and blocks again; m_sleepers falls and rises
        // on each such pass.
        if (!blocked) {
            blocked = true;
            ++m_blockedSleeps;
        }
        m_changed.notify_all(); // for waitForSleepers
        m_changed.wait(lock);
        --m_sleepers;
    }
}

void VirtualClock::wakeUp()
{
    {
        // A sleeper holds this lock from its check until it waits, so the notification cannot fall
        // in between.
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

void VirtualClock::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void VirtualClock::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

void VirtualClock::advanceTo(Duration time)
{
    {
        std::lock_guard lock(m_mutex);
        if (time > m_now)
            m_now = time;
    }
    m_changed.notify_all();
}

void VirtualClock::advanceBy(Duration duration)
{
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }
    m_changed.notify_all();
}

void VirtualClock::waitForSleepers(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_sleepers >= count; });
}

void VirtualClock::waitForBlockedSleeps(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    // This total never falls, so sleeps that have already ended still count.
    m_changed.wait(lock, [&] { return m_blockedSleeps >= count; });
}

std::size_t VirtualClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

} // namespace tf::os
