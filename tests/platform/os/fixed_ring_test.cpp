/*
 * Checks a first-in, first-out queue of fixed capacity that refuses a push when full and a pop
 * when empty. Both tell by their return value whether they did anything, and the loops here run on
 * that. The last test shares one ring between two threads and holds the same mutex around each
 * push and pop.
 */
#include "tfplatform/os/fixed_ring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <thread>

namespace tf::os {
namespace {

TEST(FixedRingTest, KeepsOrderAcrossTheWrapAndRefusesWhenFull)
{
    FixedRing<int> ring(3);
    EXPECT_EQ(ring.capacity(), 3u);
    int next = 0;
    int expected = 0;
    // Each round pushes until full and takes two out, so the positions wrap many times.
    for (int round = 0; round < 10; ++round) {
        // The first round pushes 0, 1 and 2 and takes out 0 and 1. Each later round finds one
        // value left, adds two and takes two, so after ten rounds 21 were pushed and 20 taken; the
        // last, 20, comes out below.
        while (ring.push(next))
            ++next;
        EXPECT_TRUE(ring.full());
        EXPECT_EQ(ring.size(), 3u);
        for (int i = 0; i < 2; ++i) {
            int value = -1;
            ASSERT_TRUE(ring.pop(value));
            EXPECT_EQ(value, expected++);
        }
    }
    int value = -1;
    while (ring.pop(value))
        EXPECT_EQ(value, expected++);
    EXPECT_EQ(expected, next) << "a record was lost or duplicated";
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.pop(value));
    EXPECT_EQ(value, next - 1) << "a failed pop must leave the output alone";
}

TEST(FixedRingTest, ARefusedPushLeavesTheContentAlone)
{
    FixedRing<int> ring(2);
    ASSERT_TRUE(ring.push(1));
    ASSERT_TRUE(ring.push(2));
    EXPECT_FALSE(ring.push(3));
    int a = 0, b = 0;
    ASSERT_TRUE(ring.pop(a));
    ASSERT_TRUE(ring.pop(b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(FixedRingTest, ClearEmptiesAndZeroCapacityHoldsOne)
{
    FixedRing<int> ring(0);
    // A requested capacity of zero is raised to one, so there is room for a push. With room for
    // just one, the second push works only because clear has removed the 7.
    EXPECT_EQ(ring.capacity(), 1u);
    ASSERT_TRUE(ring.push(7));
    ring.clear();
    EXPECT_TRUE(ring.empty());
    ASSERT_TRUE(ring.push(8));
    int value = 0;
    ASSERT_TRUE(ring.pop(value));
    EXPECT_EQ(value, 8);
}

// The way its owners use it: one producer and one consumer on two threads, one short lock.
// Under ThreadSanitizer this also shows the ring keeps no state outside what the lock guards.
TEST(FixedRingTest, HandsOverBetweenThreadsUnderOneLockWithoutLossOrReordering)
{
    struct Record {
        std::uint64_t sequence = 0;
        // Holds the complement of the sequence, so a record mixed from two writes would not match
        // itself.
        std::uint64_t check = 0;
    };
    constexpr std::uint64_t count = 20000;
    FixedRing<Record> ring(64);
    std::mutex mutex;
    std::thread producer([&] {
        // The number advances only after a successful push, so a refused record is tried again.
        // The lock ends with each pass, which lets the consumer make room.
        for (std::uint64_t i = 0; i < count;) {
            std::lock_guard lock(mutex);
            if (ring.push({i, ~i}))
                ++i;
        }
    });
    std::uint64_t expected = 0;
    bool intact = true;
    while (expected < count) {
        Record record;
        bool got = false;
        {
            std::lock_guard lock(mutex);
            got = ring.pop(record);
        }
        if (!got) {
            std::this_thread::yield();
            continue;
        }
        // Collected in a flag, because leaving the test inside this loop would destroy a thread
        // that is still joinable, and that ends the process.
        intact = intact && record.sequence == expected && record.check == ~expected;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_TRUE(ring.empty());
}

} // namespace
} // namespace tf::os
