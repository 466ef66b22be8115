/*
 * Checks that a post stays in effect for every later wait until it is reset, and that it reaches a
 * waiter on another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tfplatform/os/event_semaphore.hpp"

using tf::os::EventSemaphore;

TEST(EventSemaphore, StaysPostedUntilReset)
{
    EventSemaphore semaphore;
    EXPECT_FALSE(semaphore.wait(EventSemaphore::noWait));
    semaphore.post();
    EXPECT_TRUE(semaphore.wait(EventSemaphore::noWait));
    EXPECT_TRUE(semaphore.wait(EventSemaphore::waitForever)); // still posted
    semaphore.reset();
    EXPECT_FALSE(semaphore.posted());
    EXPECT_FALSE(semaphore.wait(1)); // a short time-out expires
}

TEST(EventSemaphore, PostFromAnotherThreadEndsAnEndlessWait)
{
    EventSemaphore semaphore;
    // The post may come before or after the wait begins; as it stays in effect, it cannot be
    // missed.
    std::thread poster([&] { semaphore.post(); });
    EXPECT_TRUE(semaphore.wait(EventSemaphore::waitForever));
    poster.join();
}
