#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tf::speech {

// Pronunciations of German words in the phones of the English acoustic model
// (space-separated, as in its dictionary).

// Hand-checked pronunciations of the default command words; empty for others.
std::vector<std::string> knownPronunciations(const std::string& utf8Word);

// Whether a default German command word starts with a long vowel that
// carries the word's stress (the o: of "Vor-"): said right, that vowel takes
// at least as long as any later vowel of the word. False for other words.
bool startsWithLongStressedVowel(const std::string& utf8Word);

// Pronunciations of the default English command words that speakers use
// beside the dictionary's (other accents), by the word in lower case; empty
// for other words.
std::vector<std::string> englishVariants(const std::string& word);

// A pronunciation from German letter-to-sound rules; empty when the word holds
// no letter. Words of several parts (spaces) are joined.
std::string germanPronunciation(const std::string& utf8Word);

// How many phones at the end of phrase (a pronunciation of a phrase of
// several words, phones space-separated) its last word takes: the length of
// the one of lastWordForms (that word's own pronunciations) that phrase ends
// with, vowels aside (a phrase's pronunciation may say a vowel otherwise, as
// German "Satz" with AE); 0 when none does.
std::size_t lastWordLength(const std::string& phrase,
                           const std::vector<std::string>& lastWordForms);

} // namespace tf::speech
