#pragma once

#include <cstdint>
#include <string>

namespace tf::session {

// A count of seconds reduced into one day: s mod 86400 for s >= 0 and
// 86400 - ((-s) mod 86400) for s < 0 (which gives 86400 for whole days back,
// shown as 00:00:00).
std::int64_t timeOfDay(std::int64_t seconds) noexcept;

// Whole seconds of a millisecond value, the fraction dropped.
constexpr std::int64_t secondsOf(unsigned long milliseconds) noexcept
{
    return static_cast<std::int64_t>(milliseconds / 1000);
}

// "HH:MM:SS" of a time of day, each field two digits.
std::string formatTimeOfDay(std::int64_t seconds);

// "<position> (h:m:s) von <total> (h:m:s)", the position and the total
// length reduced into one day.
std::string positionText(unsigned long positionMilliseconds, std::int64_t totalSeconds);

} // namespace tf::session
