#pragma once

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tf::speech {

// The phones of a pronunciation written as space-separated phones.
inline std::vector<std::string> splitPhones(const std::string& pronunciation)
{
    std::istringstream in(pronunciation);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The acoustic model's vowels.
inline constexpr std::array<std::string_view, 15> vowelPhones = {
    "AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"};

inline bool isVowelPhone(std::string_view phone)
{
    return std::find(vowelPhones.begin(), vowelPhones.end(), phone) != vowelPhones.end();
}

} // namespace tf::speech
