/*
 * Folds second counts into one day and prints them as clock fields, for the position and the total
 * alike.
 */
#include "tonseq/session/position_text.hpp"

#include <cstdio>

namespace tf::session {

namespace {
constexpr std::int64_t secondsPerDay = 86400;
}

std::int64_t timeOfDay(std::int64_t seconds) noexcept
{
    if (seconds >= 0)
        return seconds % secondsPerDay;
    // Negated in unsigned arithmetic, which is defined for the smallest value too.
    const std::uint64_t magnitude = std::uint64_t{0} - static_cast<std::uint64_t>(seconds);
    // For -1 this gives 86399; for -86400 the remainder is 0 and the result 86400.
    return secondsPerDay - static_cast<std::int64_t>(magnitude % secondsPerDay);
}

std::string formatTimeOfDay(std::int64_t seconds)
{
    // The second modulo turns that 86400 into 0, keeping the hours in 0..23; 3661 prints as
    // 01:01:01.
    const std::int64_t day = timeOfDay(seconds) % secondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(day / 3600),
                  static_cast<int>(day / 60 % 60), static_cast<int>(day % 60));
    return text;
}

std::string positionText(unsigned long positionMilliseconds, std::int64_t totalSeconds)
{
    return formatTimeOfDay(secondsOf(positionMilliseconds)) + " (h:m:s) von " +
           formatTimeOfDay(totalSeconds) + " (h:m:s)";
}

} // namespace tf::session
