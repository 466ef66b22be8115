#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tf::setupprf {

// What the command line asks for; each switch is absent until given.
struct Request {
    std::optional<std::string> profile;     // -d
    std::optional<std::string> application; // -a
    std::optional<std::string> key;         // -k
    std::optional<std::string> text;        // -s
    std::optional<std::int32_t> integer;    // -i

    bool complete() const { return profile && application && key; }

    // The bytes to store: the text when given (without terminator), otherwise
    // the integer (0 when absent) as 4 little-endian bytes.
    std::string value() const;
};

// Walks the arguments in order: "-x..." or "/x..." sets switch x (either case)
// to the rest of the argument, a later switch replacing an earlier one, other
// letters are ignored. Nothing when an argument is no switch at all.
std::optional<Request> parseCommandLine(int argc, const char* const* argv);

// The C library's text-to-integer reading: leading white space, an optional
// sign, then decimal digits up to the first other character; no digits give 0.
// Digits beyond 32 bits wrap around.
std::int32_t parseLeadingInteger(std::string_view text);

} // namespace tf::setupprf
