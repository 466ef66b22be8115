#pragma once

#include <string>
#include <vector>

namespace tf::speech {

// Pronunciations of German words in the phones of the English acoustic model
// (space-separated, as in its dictionary).

// Hand-checked pronunciations of the default command words; empty for others.
std::vector<std::string> knownPronunciations(const std::string& utf8Word);

// A pronunciation from German letter-to-sound rules; empty when the word holds
// no letter. Words of several parts (spaces) are joined.
std::string germanPronunciation(const std::string& utf8Word);

} // namespace tf::speech
