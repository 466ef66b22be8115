#pragma once

#include <string>
#include <vector>

namespace tf::speech {

// Which one-phone changes make a pronunciation's neighbours.
struct NeighbourKinds {
    bool vowels = false;          // a vowel replaced by another vowel
    bool plosives = false;        // a plosive replaced by one of the same voicing
    bool otherConsonants = false; // any other consonant replaced by one of its broad class
    bool deletions = false;       // a consonant left out (two phones or more remain)
    bool edgeInsertions = false;  // a consonant added before the first or after the last phone
    // Substitutions and deletions of the first and last phone only.
    bool edgesOnly = false;
};

// The phonetic neighbours of these pronunciations (space-separated phones of
// the acoustic model): every sequence one change away from one of them, each
// once, none equal to one of the pronunciations themselves. Substitutions
// stay within a broad class (vowels; voiceless plosives; voiced plosives;
// fricatives; affricates; nasals; liquids; glides), where a word that
// differs from a command in one phone mostly differs; HH is replaced by
// nothing. Sorted.
std::vector<std::string> phoneNeighbours(const std::vector<std::string>& pronunciations,
                                         const NeighbourKinds& kinds);

} // namespace tf::speech
