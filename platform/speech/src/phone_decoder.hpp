#pragma once

#include <pocketsphinx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tf::speech {

// The decoder's name for a phone as a one-phone word of the second looks at
// a command ("tfq" and the phone in lower case).
std::string wordOfPhone(const std::string& phone);

// A word of a decoded path and its frames, with the acoustic score it got.
struct DecodedSegment {
    std::string phone; // the phone (a chain's one-phone word or the loop's)
    int first;
    int last;
    std::int32_t acoustic;
};

// A decoder whose dictionary holds every phone as a one-phone word, hearing
// the given samples whole: no voice-activity detection, and no noise
// tracking, which would start from the word's own first frames. Insertions
// cost nothing, so that a search follows the sound and its scores are
// acoustic alone. The second looks at a heard command (its phones, the
// other commands over its frames) each hold one or two.
class PhoneDecoder {
public:
    // beam: how far below the best a path may fall and still be followed;
    // removeNoise: whether the front end tracks and removes stationary
    // noise, as the recogniser's own decoder does (its estimate carries over
    // from one pass to the next: a pass's scores depend a little on the
    // samples heard before it); allSenones: whether every senone is scored in
    // every frame, so that a path's score does not depend on which other
    // words the search holds (else a word entering the search scores its
    // first frames with the senone scores of an earlier frame). An empty
    // dictionaryFile loads no dictionary (the phones' words and whatever a
    // caller adds are its only words).
    PhoneDecoder(const std::string& modelDirectory, const std::string& dictionaryFile,
                 const char* beam, bool removeNoise = false, bool allSenones = false);
    ~PhoneDecoder();
    PhoneDecoder(const PhoneDecoder&) = delete;
    PhoneDecoder& operator=(const PhoneDecoder&) = delete;

    // Makes fsg (which this takes) the search from now on, under a fresh
    // name: replacing the current search under its own name would free it
    // while in use.
    bool setSearch(fsg_model_t* fsg);

    ps_decoder_t* decoder() { return m_ps; }
    logmath_t* logmath() { return ps_get_logmath(m_ps); }

    // The decoder's word pronounced as phones (space-separated), added on
    // first use under a name of its own; empty when the decoder does not
    // take the pronunciation.
    std::string wordFor(const std::string& phones);

    // Decodes samples; the best path's phones, empty when it did not reach
    // the search's end. Null transitions, silence and the model's noise
    // words explain no phone and are left out.
    std::vector<DecodedSegment> decode(std::span<const std::int16_t> samples,
                                       const std::vector<float>& mean);

    // The best path through the search over samples: its words in order
    // (space-separated) and its score; none when no path reached the end.
    struct Path {
        std::string words;
        std::int32_t score;
    };
    std::optional<Path> bestPath(std::span<const std::int16_t> samples,
                                 const std::vector<float>& mean);

    // phones (space-separated) forced in order over the whole of samples, as
    // one-phone words in a chain (in context, as triphones): each phone (as
    // phones names it) with its frames and acoustic score. Empty when no path reached the end
    // (fewer frames than the phones need) or the decoder does not take a phone.
    std::vector<DecodedSegment> forcedChain(std::span<const std::int16_t> samples,
                                            const std::string& phones,
                                            const std::vector<float>& mean);

    // The decoder's word for silence, added on first use (throws when the
    // decoder does not take it).
    const std::string& silenceWord();

    // The best path over samples through silence, one of words, silence. The
    // words of deadEnds are in the search too but lead to a state without an
    // exit: their senones are scored in every frame as the others' are, so
    // that searches over other words share one scale. The word the path
    // holds and its score; none when no path reached the search's end.
    struct SingleWord {
        std::string word;
        std::int32_t score;
    };
    std::optional<SingleWord> bestSingleWord(std::span<const std::int16_t> samples,
                                             const std::vector<std::string>& words,
                                             const std::vector<std::string>& deadEnds,
                                             const std::vector<float>& mean);

private:
    bool run(std::span<const std::int16_t> samples, const std::vector<float>& mean);
    void setMean(const std::vector<float>& mean);

    ps_decoder_t* m_ps = nullptr;
    std::vector<float> m_initialMean;
    std::map<std::string, std::string> m_wordOfPhones;
    std::string m_silenceWord;
    int m_generation = 0;
};

} // namespace tf::speech
