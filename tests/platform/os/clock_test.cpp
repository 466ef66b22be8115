/*
 * Checks how sleeps end on a virtual and on a real clock: at their deadline, which returns true,
 * or early through a wake condition, which returns false. The virtual clock jumps to a sleeper's
 * deadline at once unless it is held; then sleepers wait until it is advanced, released or woken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tfplatform/os/clock.hpp"

using namespace std::chrono_literals;
using tf::os::VirtualClock;

namespace {
// The value is atomic because the test sets it while a sleeping thread may be reading it.
class Flag final : public tf::os::WakeCondition {
public:
    bool met() const noexcept override { return value.load(); }
    std::atomic<bool> value{false};
};
} // namespace

TEST(VirtualClock, SleepingJumpsToTheDeadlineAtOnce)
{
    VirtualClock clock;
    EXPECT_EQ(clock.now(), 0ns);
    EXPECT_TRUE(clock.sleepFor(250ms));
    EXPECT_EQ(clock.now(), 250ms);
    EXPECT_TRUE(clock.sleepUntil(100ms)); // a past deadline returns at once
    EXPECT_EQ(clock.now(), 250ms);
}

TEST(VirtualClock, HeldClockBlocksSleepersUntilAdvancedOrReleased)
{
    VirtualClock clock;
    clock.hold();
    std::thread sleeper([&] {
        clock.sleepUntil(10ms);
        clock.sleepUntil(30ms);
    });
    // Advancing only after the thread sleeps makes sure that the advance is what ends the sleep.
    clock.waitForSleepers(1);
    clock.advanceTo(10ms); // the first sleep ends exactly here
    clock.waitForSleepers(1);
    EXPECT_EQ(clock.now(), 10ms);
    clock.release(); // the second sleep jumps
    sleeper.join();
    EXPECT_EQ(clock.now(), 30ms);
}

TEST(VirtualClock, WakeConditionEndsASleepEarly)
{
    VirtualClock clock;
    Flag flag;
    clock.hold();
    bool reached = true;
    std::thread sleeper([&] { reached = clock.sleepUntil(1s, &flag); });
    clock.waitForSleepers(1);
    // The flag must be set before the wake-up, so that the sleeper finds its condition met.
    flag.value = true;
    clock.wakeUp();
    sleeper.join();
    EXPECT_FALSE(reached);
    EXPECT_EQ(clock.now(), 0ns);
}

TEST(SteadyClock, WakeConditionEndsARealSleepEarly)
{
    auto& clock = tf::os::SteadyClock::instance();
    Flag flag;
    flag.value = true;
    const auto before = clock.now();
    EXPECT_FALSE(clock.sleepFor(10s, &flag));
    EXPECT_LT(clock.now() - before, 5s);
    EXPECT_TRUE(clock.sleepFor(1ms));
    EXPECT_GE(clock.now() - before, 1ms);
}
