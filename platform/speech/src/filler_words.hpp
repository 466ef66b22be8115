#pragma once

#include <span>
#include <string_view>

namespace tf::speech {

enum class FillerLanguage { English, German };

// A few hundred ordinary words of the language, none of them a default
// command or part of one: English ones as the pronunciation dictionary spells
// them (lower case), German ones in UTF-8 for the German letter-to-sound rules.
std::span<const std::string_view> fillerWords(FillerLanguage language);

} // namespace tf::speech
