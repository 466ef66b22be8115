/*
 * Pins how song positions become text: seconds wrapped into one day, then position and total in
 * one string.
 */
#include "tonseq/session/position_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace tf::session;

TEST(PositionTextTest, TimesOfDay)
{
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // The smallest value has no 64-bit negation. 2^63 mod 86400 is 55808, and 86400 - 55808 =
    // 30592 s is 08:29:52.
    const Case cases[] = {
        {0, "00:00:00"},         {75, "00:01:15"},
        {3600, "01:00:00"},      {86399, "23:59:59"},
        {25 * 3600, "01:00:00"}, // one day cut off
        {-1, "23:59:59"},        {-86400, "00:00:00"},
        {-90000, "23:00:00"},    {std::numeric_limits<std::int64_t>::min(), "08:29:52"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatTimeOfDay(c.seconds), c.text) << c.seconds;
    // A whole negative day gives 86400, not 0; the text still reads 00:00:00.
    EXPECT_EQ(timeOfDay(-86400), 86400); // 86400 - ((-s) mod 86400)
}

TEST(PositionTextTest, PositionAndTotal)
{
    EXPECT_EQ(positionText(0, 0), "00:00:00 (h:m:s) von 00:00:00 (h:m:s)");
    EXPECT_EQ(positionText(75000, 200), "00:01:15 (h:m:s) von 00:03:20 (h:m:s)");
    // The position is in milliseconds and is cut, not rounded, to 1 s; the total is already in
    // seconds.
    EXPECT_EQ(positionText(1999, 3600), "00:00:01 (h:m:s) von 01:00:00 (h:m:s)");
    EXPECT_EQ(positionText(std::numeric_limits<unsigned long>::max(), 0).substr(0, 8),
              formatTimeOfDay(secondsOf(std::numeric_limits<unsigned long>::max())));
}

} // namespace
