#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tf::speech {

// A word of the language and one of its pronunciations (space-separated
// phones of the acoustic model).
struct PronouncedWord {
    std::string word;
    std::string phones;
};

// The count most probable words of a language model (unigrams, most
// probable first), leaving out sentence marks and words in angle brackets.
// Throws std::runtime_error when the model cannot be read.
std::vector<std::string> mostProbableWords(const std::string& languageModelFile, std::size_t count);

// Levenshtein distance between two pronunciations, counted in phones.
int phoneDistance(const std::string& a, const std::string& b);

// The rivals of a vocabulary of commands among candidates (most likely
// first): every candidate pronunciation within maxDistance phones of a
// command's, at most maxRivals of them (the first ones). A candidate that
// is a command or a word of one (case aside), or pronounced exactly as a
// command, is no rival: it would explain the command as well as the command
// itself does.
std::vector<PronouncedWord> chooseRivals(const std::vector<PronouncedWord>& candidates,
                                         const std::vector<PronouncedWord>& commands,
                                         int maxDistance, std::size_t maxRivals);

// How much better a heard command explains its samples than the best
// rival word does over the same samples.
struct WordRivalResult {
    // False when the command could not be forced through the samples or no
    // rival fits them; the margin is then +infinity and decides nothing.
    bool measured = false;
    // The command's acoustic score minus the best rival's, per frame of the
    // command: far above 0, the command fits better than any ordinary word;
    // below 0, a word of the language that is no command fits better
    // ("display" heard as "play").
    double margin = std::numeric_limits<double>::infinity();
    std::string rival; // the best rival word
};

// A second look at a heard command against ordinary words of its language.
// The acoustic model alone hears a longer word that holds a command, or one
// a phone away, as the command with some garbage beside it; forced through
// a whole word instead, the samples show which fits. Each measurement is two
// short decoder passes in a small decoder of its own (the command, with
// optional silence before and after; any rival word, likewise), so the
// recogniser asks only about commands its other rules kept. Not
// thread-safe.
class WordRivals {
public:
    // Throws std::runtime_error when the model cannot be loaded.
    // removeNoise: whether the front end removes stationary noise, as the
    // recogniser's own does.
    WordRivals(const std::string& modelDirectory, const std::string& dictionaryFile,
               bool removeNoise);
    ~WordRivals();
    WordRivals(const WordRivals&) = delete;
    WordRivals& operator=(const WordRivals&) = delete;

    // The commands (a word once per pronunciation) and their rivals.
    void setWords(const std::vector<PronouncedWord>& commands,
                  const std::vector<PronouncedWord>& rivals);

    // Measures the margin of command heard over samples (16 kHz mono),
    // normalised by cepstralMean (the recogniser's, as the command was
    // heard; empty: the model's initial mean), per frame of the command's
    // own (commandFrames; the samples may hold quiet around it).
    WordRivalResult measure(std::span<const std::int16_t> samples, const std::string& heard,
                            const std::vector<float>& cepstralMean, int commandFrames);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace tf::speech
