#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tf::speech {

// How much better a heard command explains its samples than the best other
// command does over the same samples.
struct ScoreGapResult {
    // False when the command could not be forced through the samples; the
    // gap is then +infinity and decides nothing.
    bool measured = false;
    // The heard command's acoustic score minus the best other command's,
    // per frame of the part of the heard command that tells the two apart
    // (far above 0: no other command comes near; around or below 0: another
    // command fits as well, and the heard one may be the wrong one). Phones
    // the two share at their start and end score alike in both and would
    // only thin out the difference ("Vorspulen" against "Zurückspulen"
    // differs in three phones of nine): the command's frames are counted in
    // proportion to its phones that differ.
    double gap = std::numeric_limits<double>::infinity();
    // The share of the command's frames the gap is taken over: its phones
    // that differ from the rival's pronunciation, of all its phones.
    double partApart = 1;
    std::string rival; // the best other command; empty when none fits
};

// The phones two pronunciations (space-separated phones) share at their
// start and at their end, each phone counted once.
int sharedEdgePhones(const std::string& a, const std::string& b);

// A second look at a heard command against the other commands. The search
// that heard it may have pruned every other command early (the lattice then
// holds no rival); this hears the command's samples twice in a small decoder
// of its own: forced through the command (any of its pronunciations) with
// optional silence before and after, and likewise through any other command,
// and compares the acoustic scores. Costs two short unpruned decoder passes
// over every command's words, so the recogniser asks only about commands its
// other rules kept. Not thread-safe.
class ScoreGap {
public:
    // Throws std::runtime_error when the model cannot be loaded.
    // removeNoise: whether the front end removes stationary noise (its
    // estimate carries over from one pass to the next, which moves a gap by
    // up to a few per frame). The model's dictionary is not loaded: the
    // commands bring their pronunciations.
    ScoreGap(const std::string& modelDirectory, bool removeNoise);
    ~ScoreGap();
    ScoreGap(const ScoreGap&) = delete;
    ScoreGap& operator=(const ScoreGap&) = delete;

    // The commands to compare: (word, pronunciation as space-separated
    // phones), a word once per pronunciation.
    void setCommands(const std::vector<std::pair<std::string, std::string>>& pronunciations);

    // Measures the gap of command heard over samples (16 kHz mono), both
    // normalised by cepstralMean (the recogniser's, as the command was
    // heard; empty: the model's initial mean), per frame of the command's
    // own (commandFrames; the samples may hold quiet around it).
    ScoreGapResult measure(std::span<const std::int16_t> samples, const std::string& heard,
                           const std::vector<float>& cepstralMean, int commandFrames);

    // The score of samples forced through command alone, on the scale that
    // measure() compares on (the difference of two commands' scores is the
    // gap between them); none when the command is unknown or does not fit.
    // One decoder pass per command: for checking measure(), which finds the
    // best other command in one.
    std::optional<std::int32_t> commandScore(std::span<const std::int16_t> samples,
                                             const std::string& command,
                                             const std::vector<float>& cepstralMean);

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace tf::speech
