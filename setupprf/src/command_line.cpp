/*
 * Reads switches into a Request and renders the bytes it asks to store. Character tests are
 * spelled out for ASCII, so the locale has no influence.
 */
#include "command_line.hpp"

namespace tf::setupprf {
namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::int32_t parseLeadingInteger(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && isCSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    std::uint32_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[pos] - '0');
    // Unsigned arithmetic wraps where signed would be undefined: "4294967297" gives 1, and "-1"
    // gives 0 - 1 = 0xFFFFFFFF, which converts to -1.
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

std::string Request::value() const
{
    if (text)
        return *text;
    const auto bits = static_cast<std::uint32_t>(integer.value_or(0));
    std::string bytes;
    // Lowest byte first on any machine: 258 becomes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((bits >> shift) & 0xFF);
    return bytes;
}

std::optional<Request> parseCommandLine(int argc, const char* const* argv)
{
    Request request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.empty() || (argument[0] != '-' && argument[0] != '/'))
            return std::nullopt;
        // A lone "-" or "/" is passed over; substr(2) would throw on it.
        if (argument.size() < 2)
            continue;
        // Empty for a bare "-d", which still counts as given, so complete() accepts it.
        const std::string value(argument.substr(2));
        switch (lowerAscii(argument[1])) {
        case 'd':
            request.profile = value;
            break;
        case 'a':
            request.application = value;
            break;
        case 'k':
            request.key = value;
            break;
        case 's':
            request.text = value;
            break;
        case 'i':
            request.integer = parseLeadingInteger(value);
            break;
        default:
            break;
        }
    }
    return request;
}

} // namespace tf::setupprf
