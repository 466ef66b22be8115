#pragma once

#include "tfplatform/os/export.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tf::os {

// A reason for a sleeper to wake before its deadline. Checked when the sleep
// starts and whenever someone calls Clock::wakeUp.
class TF_OS_EXPORT WakeCondition {
public:
    virtual bool met() const noexcept = 0;

protected:
    WakeCondition() = default;
    WakeCondition(const WakeCondition&) = default;
    WakeCondition& operator=(const WakeCondition&) = default;
    ~WakeCondition() = default;
};

// Monotonic time as the sequencer and the MIDI subsystem see it. The program
// uses the steady clock; tests use a VirtualClock, so that timing logic runs
// deterministically and without real sleeps.
class TF_OS_EXPORT Clock {
public:
    using Duration = std::chrono::nanoseconds; // time since the clock's epoch

    virtual ~Clock() = default;

    virtual Duration now() const noexcept = 0;
    // Sleeps until `deadline`. Returns false when it ended early because
    // `wake` was met, true when the deadline was reached.
    virtual bool sleepUntil(Duration deadline, const WakeCondition* wake = nullptr) = 0;
    // Makes every sleeper look at its wake condition again. Call it after
    // changing what a condition reads.
    virtual void wakeUp() = 0;
    // True for a clock that follows real time. Thread priorities only matter
    // there: on a virtual clock a raised thread that never really sleeps would
    // starve the machine.
    virtual bool isRealTime() const noexcept = 0;

    bool sleepFor(Duration duration, const WakeCondition* wake = nullptr)
    {
        return sleepUntil(now() + duration, wake);
    }

protected:
    Clock() = default;
    Clock(const Clock&) = default;
    Clock& operator=(const Clock&) = default;
};

// The real monotonic clock. A sleep without wake condition is one absolute
// clock_nanosleep; with one it is a timed condition wait, so that wakeUp can
// end it.
class TF_OS_EXPORT SteadyClock final : public Clock {
public:
    Duration now() const noexcept override;
    bool sleepUntil(Duration deadline, const WakeCondition* wake = nullptr) override;
    void wakeUp() override;
    bool isRealTime() const noexcept override { return true; }

    // The process-wide steady clock.
    static SteadyClock& instance();

private:
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
};

// A clock for tests. Time stands still until someone sleeps: sleeping moves
// the clock to the sleeper's deadline at once. A test may hold the clock;
// then sleepers block until the test advances it past their deadline or
// releases it (which lets the next sleeper jump forward again).
class TF_OS_EXPORT VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Duration now() const noexcept override;
    bool sleepUntil(Duration deadline, const WakeCondition* wake = nullptr) override;
    void wakeUp() override;
    bool isRealTime() const noexcept override { return false; }

    void hold();
    void release();
    // Moves time forward (never backward) and wakes the sleepers it reaches.
    void advanceTo(Duration time);
    void advanceBy(Duration duration);
    // Blocks until at least `count` threads sleep on the held clock: the latch
    // a test uses to act while the sequencer is in the middle of a wait.
    void waitForSleepers(std::size_t count);
    std::size_t sleepers() const;
    // Blocks until `count` sleeps in all have blocked on the held clock, so a
    // test can tell one wait of a thread from its next.
    void waitForBlockedSleeps(std::size_t count);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Duration m_now{0};
    bool m_held = false;
    std::size_t m_sleepers = 0;
    std::size_t m_blockedSleeps = 0;
};

} // namespace tf::os
