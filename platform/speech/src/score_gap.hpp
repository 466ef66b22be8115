#pragma once

#include <cstdint>
#include <limits>
#include <memory>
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
    // per frame (far above 0: no other command comes near; around or
    // below 0: another command fits as well, and the heard one may be the
    // wrong one).
    double gap = std::numeric_limits<double>::infinity();
    std::string rival; // the best other command; empty when none fits
};

// A second look at a heard command against the other commands. The search
// that heard it may have pruned every other command early (the lattice then
// holds no rival); this hears the command's samples once per command in a
// small decoder of its own, each forced through that command (any of its
// pronunciations) with optional silence before and after, and compares the
// acoustic scores. Costs one short decoder pass per command (some 0.1 to
// 0.2 s of CPU in all, in a debug build), so the recogniser asks only about
// commands its other rules kept. Not thread-safe.
class ScoreGap {
public:
    // Throws std::runtime_error when the model cannot be loaded.
    // removeNoise: whether the front end removes stationary noise, tracked
    // from the first samples measured on.
    ScoreGap(const std::string& modelDirectory, const std::string& dictionaryFile,
             bool removeNoise);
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

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace tf::speech
