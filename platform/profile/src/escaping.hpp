#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How names and values appear in profile text. A profile stays readable UTF-8;
// whatever would break the line syntax or is not printable UTF-8 is written as
// an escape, so that every byte string comes back exactly:
//   \\  backslash        \n \r \t  line feed, carriage return, tab
//   \xHH  any other byte (hex digits in either case)
namespace tf::profile::detail {

enum class Field { application, key, value };

std::string escape(std::string_view bytes, Field field);

// The bytes an escaped text stands for; nothing when an escape is malformed.
std::optional<std::string> unescape(std::string_view text);

// Length of the well-formed UTF-8 sequence starting at pos, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);

// True for text a profile may consist of: well-formed UTF-8 without control
// characters other than tab, line feed and carriage return.
bool isProfileText(std::string_view text);

} // namespace tf::profile::detail
