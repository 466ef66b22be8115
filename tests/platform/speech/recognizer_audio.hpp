#pragma once

// Test speech for the recogniser library itself: tuning voices' words placed
// in a background, and what a recogniser hears in them, fed as the engine
// feeds it. For the tests that link the recogniser (speech_audio.hpp alone
// serves those that go through the engine's procedures).

#include "recognizer.hpp"
#include "speech_audio.hpp"
#include "wave_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tf::test {

using Samples = std::vector<std::int16_t>;

// The recogniser's defaults without the noise suppressor and its rule for
// the noise's mean: for rules measured without the stage, which on its own
// hears some of their words right.
inline tf::speech::RecognizerSettings defaultsWithoutSuppressor()
{
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    settings.suppressNoise = false;
    settings.noiseLeavesMean = false;
    return settings;
}

// A word said by a tuning voice (see speakTrimmed); empty if it cannot be made.
inline Samples spokenWord(const TempDir& dir, const std::string& voice, const std::string& word)
{
    const std::string file = dir.file(voice + "-" + word + "-trimmed.wav");
    return speakTrimmed(voice, word, file) ? tf::speech::readWaveFile(file) : Samples{};
}

// That word placed in noiseSeconds of sox's noise ("white", "pink", "brown");
// empty if it cannot be made or the noise is too short for the placement.
inline Samples placedWord(const TempDir& dir, const std::string& voice, const std::string& word,
                          const std::string& noise, double noiseSeconds, const Placement& placement)
{
    const Samples speech = spokenWord(dir, voice, word);
    const std::string background = dir.file(noise + "-" + std::to_string(noiseSeconds) + ".wav");
    if (speech.empty() || !makeNoise(noise, noiseSeconds, background))
        return {};
    return placeInNoise(speech, tf::speech::readWaveFile(background), placement);
}

// The words the recogniser hears in audio fed in pieces of 512 samples, the
// last utterance ended with the audio.
inline std::vector<tf::speech::RecognizedWord> feed(tf::speech::Recognizer& recognizer,
                                                    std::span<const std::int16_t> audio)
{
    std::vector<tf::speech::RecognizedWord> words;
    for (std::size_t at = 0; at < audio.size(); at += 512) {
        auto piece =
            recognizer.process(audio.subspan(at, std::min<std::size_t>(512, audio.size() - at)));
        words.insert(words.end(), piece.begin(), piece.end());
    }
    auto last = recognizer.finish();
    words.insert(words.end(), last.begin(), last.end());
    return words;
}

// The same after a restart: audio heard as the first after switching on.
inline std::vector<tf::speech::RecognizedWord> heard(tf::speech::Recognizer& recognizer,
                                                     std::span<const std::int16_t> audio)
{
    recognizer.restart();
    return feed(recognizer, audio);
}

inline std::vector<std::string> textsOf(const std::vector<tf::speech::RecognizedWord>& words)
{
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const tf::speech::RecognizedWord& w : words)
        texts.push_back(w.text);
    return texts;
}

} // namespace tf::test
