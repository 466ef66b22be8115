// The recogniser on words at other input levels and on files heard one
// after another: made on the spot with tuning voices, sox's noise and a gain.

#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "speech_audio.hpp"
#include "wave_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tf::test::Samples;

// A word said by a tuning voice at the evaluation set's level (-26 dB RMS of
// full scale), after lead seconds of a background ("white", "pink") and
// before a second of it, the background snrDb below the word; the whole file
// then gainDb louder, as a microphone with more gain hears it. Empty if it
// cannot be made.
Samples placedWord(const tf::test::TempDir& dir, const std::string& voice, const std::string& word,
                   double lead, const std::string& noise, double snrDb, double gainDb)
{
    return tf::test::placedWord(
        dir, voice, word, noise, 10,
        {.leadSeconds = lead, .speechDb = -26, .noiseDb = -26 - snrDb, .gainDb = gainDb});
}

// Every word heard, with its place and the speech beside it.
using Heard = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t>>;

Heard heardAfterRestart(tf::speech::Recognizer& recognizer, const Samples& audio)
{
    Heard heard;
    for (const auto& w : tf::test::heard(recognizer, audio))
        heard.emplace_back(w.text, w.startMs, w.endMs, w.speechBesideMs);
    return heard;
}

// A restarted recogniser hears a file as a new one does, whatever it heard
// before. The feature computation keeps the last frames it saw and takes the
// first frames of an utterance against them when the utterance's first
// samples yield no frame; words half a second into noise were heard or
// missed depending on the file heard before them.
TEST(RecognizerRestart, HearsAFileAsANewRecogniserDoes)
{
    struct Case {
        const char* voice;
        const char* word;
        const char* noise;
    };
    const Case cases[] = {{"de", "Nächster Satz", "pink"},
                          {"de+f2", "Voriger Satz", "pink"},
                          {"de", "Stopp", "white"},
                          {"awb", "next piece", "pink"},
                          {"rms", "stop", "white"}};
    tf::test::TempDir dir;
    const Samples loud = placedWord(dir, "de+m3", "Pause", 0.3, "white", 10, 0);
    const Samples quiet = placedWord(dir, "de+f2", "Stopp", 0.3, "white", 40, 0);
    ASSERT_FALSE(loud.empty() || quiet.empty());
    const auto listening = [](const std::vector<std::string>& commands) {
        auto r = std::make_unique<tf::speech::Recognizer>(tf::speech::defaultRecognizerSettings());
        r->setCommands(commands);
        return r;
    };
    const auto englishUsed = listening(tf::test::englishCommands);
    const auto germanUsed = listening(tf::test::germanCommands);
    for (const Case& c : cases) {
        const Samples word = placedWord(dir, c.voice, c.word, 0.5, c.noise, 20, 0);
        ASSERT_FALSE(word.empty());
        const bool english = std::string(c.voice).rfind("de", 0) != 0;
        const auto& commands = english ? tf::test::englishCommands : tf::test::germanCommands;
        tf::speech::Recognizer& used = english ? *englishUsed : *germanUsed;
        const Heard expected = heardAfterRestart(*listening(commands), word);
        for (const Samples* before : {&loud, &quiet}) {
            heardAfterRestart(used, *before);
            EXPECT_EQ(heardAfterRestart(used, word), expected)
                << c.voice << " " << c.word
                << (before == &loud ? " after loud noise" : " after quiet");
        }
    }
}

// Heard again with its own cepstral mean (the default), the first word after
// switching on, said 6 or 12 dB louder than the evaluation set's level (a
// microphone with more gain, a speaker closer to it), is heard as at that
// level: with the model's mean these were all missed louder.
TEST(RecognizerInputLevel, FirstWordLouderIsHeardAsAtTheUsualLevel)
{
    struct Case {
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"de", "Aufnehmen"},    {"de+f2", "Stopp"}, {"de+m3", "Nächster Satz"},
                          {"de+f4", "Vorspulen"}, {"slt", "rewind"},  {"slt", "next piece"}};
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    ASSERT_TRUE(settings.firstUtteranceOwnMean);
    tf::speech::Recognizer english(settings);
    english.setCommands(tf::test::englishCommands);
    tf::speech::Recognizer german(settings);
    german.setCommands(tf::test::germanCommands);
    for (const Case& c : cases) {
        const bool isEnglish = std::string(c.voice).rfind("de", 0) != 0;
        for (const double gainDb : {0.0, 6.0, 12.0}) {
            // Five seconds of the faint floor before the word.
            const Samples audio = placedWord(dir, c.voice, c.word, 5, "white", 40, gainDb);
            ASSERT_FALSE(audio.empty());
            const Heard heard = heardAfterRestart(isEnglish ? english : german, audio);
            ASSERT_EQ(heard.size(), 1U) << c.voice << " " << c.word << " +" << gainDb << " dB";
            EXPECT_EQ(std::get<0>(heard[0]), c.word) << c.voice << " +" << gainDb << " dB";
            // Placed where it was said.
            EXPECT_NEAR(std::get<1>(heard[0]), 5000, 150) << c.voice << " " << c.word;
        }
    }
}

// A short word said alone, as the recognition test says it (0.3 s of a
// faint floor before it, a second after), at the synthesiser's own level and
// 6 and 12 dB louder. Most frames the detector passes are then the quiet
// around the word: a mean over all of them lay near the quiet's spectrum and
// lost espeak-ng's "Stopp"; the level of the frames that carry speech hears it.
TEST(RecognizerInputLevel, ShortWordAloneIsHeardAtAnyLevel)
{
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    ASSERT_TRUE(settings.firstUtteranceOwnMean);
    tf::speech::Recognizer german(settings);
    german.setCommands(tf::test::germanCommands);
    for (const char* voice : {"de", "de+f2"}) {
        const std::string spoken = dir.file(std::string(voice) + "-stopp.wav");
        const std::string file = dir.file(std::string(voice) + "-alone.wav");
        ASSERT_TRUE(tf::test::speakGerman(voice, "Stopp", spoken));
        ASSERT_TRUE(tf::test::joinWithPauses({spoken}, 1.0, file));
        const Samples said = tf::test::samplesOf(file);
        ASSERT_FALSE(said.empty());
        for (const double gainDb : {0.0, 6.0, 12.0}) {
            const double gain = std::pow(10.0, gainDb / 20);
            Samples louder(said.size());
            std::transform(said.begin(), said.end(), louder.begin(), [gain](std::int16_t x) {
                return static_cast<std::int16_t>(
                    std::clamp(std::lround(x * gain), -32768L, 32767L));
            });
            const Heard heard = heardAfterRestart(german, louder);
            ASSERT_EQ(heard.size(), 1U) << voice << " +" << gainDb << " dB";
            EXPECT_EQ(std::get<0>(heard[0]), "Stopp") << voice << " +" << gainDb << " dB";
        }
    }
}

// A word after a long quiet has an utterance of its own, opened by the
// voice-activity detector well into the stream, and the decoder took the burst
// of its first plosive for silence: espeak-ng's American "pause" was heard as
// AA UH Z after 3 s of quiet and more, as P AO Z after 0.3 and 1 s. Heard again
// from a stream that begins just before its speech, the word is heard as
// after a short quiet.
TEST(RecognizerAfterLongQuiet, AWordKeepsItsFirstSound)
{
    tf::test::TempDir dir;
    const std::string floorFile = dir.file("floor.wav");
    const std::string said = dir.file("pause.wav");
    const std::string spoken = dir.file("pause-trimmed.wav");
    ASSERT_TRUE(tf::test::makeNoise("white", 12, floorFile));
    ASSERT_TRUE(tf::test::speakEspeak("en-us", 160, "pause", said));
    ASSERT_TRUE(tf::test::trimmed(said, spoken));
    const Samples floor = tf::speech::readWaveFile(floorFile);
    const Samples word = tf::speech::readWaveFile(spoken);
    for (const double lead : {0.3, 3.0, 10.0}) {
        const Samples audio = tf::test::placeInNoise(word, floor, {.leadSeconds = lead});
        ASSERT_FALSE(audio.empty());
        // A recogniser of its own for each: one that heard other files before
        // may hear the same samples a little differently.
        tf::speech::Recognizer english(tf::speech::defaultRecognizerSettings());
        english.setCommands(tf::test::englishCommands);
        EXPECT_EQ(tf::test::textsOf(tf::test::heard(english, audio)),
                  std::vector<std::string>{"pause"})
            << lead << " s of quiet before the word";
    }
}

} // namespace
