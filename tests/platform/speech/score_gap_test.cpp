// The score gap: a heard command against every other command over the same
// samples, on tuning voices' words, and the recogniser's rule on it.

#include "recognizer.hpp"
#include "score_gap.hpp"
#include "speech_audio.hpp"
#include "wave_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// A word said by a flite tuning voice, trimmed of the silence around it.
std::vector<std::int16_t> spokenWord(const tf::test::TempDir& dir, const std::string& voice,
                                     const std::string& word)
{
    const std::string raw = dir.file(voice + word + ".wav");
    const std::string trimmed = dir.file(voice + word + "-trimmed.wav");
    if (!tf::test::speakEnglish(voice, word, raw) ||
        !tf::test::run("sox -R " + tf::test::quoted(raw) + " " + tf::test::quoted(trimmed) +
                       " silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse"))
        return {};
    return tf::test::samplesOf(trimmed);
}

class ScoreGapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
        tf::speech::Recognizer recognizer(settings);
        for (const std::string& word : tf::test::englishCommands)
            for (const std::string& phones : recognizer.pronunciations(word))
                commands.emplace_back(word, phones);
        gap = new tf::speech::ScoreGap(settings.modelDirectory, true);
        gap->setCommands(commands);
    }
    static void TearDownTestSuite()
    {
        delete gap;
        gap = nullptr;
    }
    static tf::speech::ScoreGap* gap; // loading the model twice per test is slow
    // The commands' pronunciations, as the recogniser has them.
    static std::vector<std::pair<std::string, std::string>> commands;
    tf::test::TempDir dir;
};
tf::speech::ScoreGap* ScoreGapTest::gap = nullptr;
std::vector<std::pair<std::string, std::string>> ScoreGapTest::commands;

// A word measured as itself lies well above every other command, and the
// nearest of them is named; measured as another command, the word itself is
// that command's rival and the gap is negative by as much.
TEST_F(ScoreGapTest, AWordFitsItselfBetterThanAnyOtherCommand)
{
    struct Case {
        const char* voice;
        const char* word;
        const char* other;
    };
    const Case cases[] = {
        {"kal16", "pause", "stop"}, {"slt", "rewind", "record"}, {"rms", "next piece", "play"}};
    for (const Case& c : cases) {
        const std::vector<std::int16_t> samples = spokenWord(dir, c.voice, c.word);
        ASSERT_FALSE(samples.empty()) << c.voice << " " << c.word;
        const int frames = static_cast<int>(samples.size() / 160);
        const tf::speech::ScoreGapResult own = gap->measure(samples, c.word, {}, frames);
        ASSERT_TRUE(own.measured) << c.voice << " " << c.word;
        EXPECT_GT(own.gap, 5) << c.voice << " " << c.word;
        EXPECT_NE(own.rival, c.word);
        EXPECT_FALSE(own.rival.empty());

        const tf::speech::ScoreGapResult other = gap->measure(samples, c.other, {}, frames);
        ASSERT_TRUE(other.measured) << c.voice << " " << c.word;
        EXPECT_EQ(other.rival, c.word);
        EXPECT_LT(other.gap, -own.gap + 0.5) << c.voice << " " << c.word;
    }
}

// The best other command is found in one search over all of them; it must be
// the one that a pass per command finds best, by as much (the passes share
// one scale, so their scores compare). Without noise removal, whose estimate
// carries over from pass to pass and moves a score by a few units per frame.
TEST_F(ScoreGapTest, OneSearchOverTheOtherCommandsFindsTheBestOfThem)
{
    tf::speech::ScoreGap exact(tf::speech::defaultRecognizerSettings().modelDirectory, false);
    exact.setCommands(commands);
    struct Case {
        const char* voice;
        const char* word; // heard as
        const char* said;
    };
    const Case cases[] = {{"kal16", "stop", "pause"},
                          {"slt", "record", "rewind"},
                          {"awb", "next piece", "previous piece"},
                          {"rms", "play", "play"}};
    for (const Case& c : cases) {
        const std::vector<std::int16_t> samples = spokenWord(dir, c.voice, c.said);
        ASSERT_FALSE(samples.empty()) << c.voice << " " << c.said;
        const int frames = static_cast<int>(samples.size() / 160);
        const tf::speech::ScoreGapResult measured = exact.measure(samples, c.word, {}, frames);
        ASSERT_TRUE(measured.measured) << c.voice << " " << c.said;

        const std::optional<std::int32_t> own = exact.commandScore(samples, c.word, {});
        ASSERT_TRUE(own.has_value());
        std::optional<std::int32_t> best;
        std::string rival;
        for (const std::string& other : tf::test::englishCommands) {
            if (other == c.word)
                continue;
            const std::optional<std::int32_t> score = exact.commandScore(samples, other, {});
            if (score.has_value() && (!best.has_value() || *score > *best)) {
                best = score;
                rival = other;
            }
        }
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(measured.rival, rival) << c.voice << " " << c.said;
        EXPECT_NEAR(measured.gap, static_cast<double>(*own - *best) / frames, 0.1)
            << c.voice << " " << c.said << " as " << c.word;
    }
}

// Nothing to measure, or a command it does not know: no gap, and one that
// no threshold drops.
TEST_F(ScoreGapTest, DecidesNothingWithoutSamplesOrForAnUnknownCommand)
{
    const std::vector<std::int16_t> word = spokenWord(dir, "kal16", "play");
    ASSERT_FALSE(word.empty());
    struct Case {
        std::span<const std::int16_t> samples;
        const char* command;
        int frames;
    };
    const Case cases[] = {{{}, "play", 10}, {word, "replay", 50}, {word, "play", 0}};
    for (const Case& c : cases) {
        const tf::speech::ScoreGapResult r = gap->measure(c.samples, c.command, {}, c.frames);
        EXPECT_FALSE(r.measured) << c.command << " " << c.samples.size();
        EXPECT_EQ(r.gap, std::numeric_limits<double>::infinity());
    }
}

double rmsOf(std::span<const std::int16_t> samples)
{
    double sum = 0;
    for (const std::int16_t x : samples)
        sum += static_cast<double>(x) * x;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// A German word said by an espeak-ng tuning voice as the evaluation set has
// it: trimmed, at -26 dB RMS of full scale, after lead seconds of a faint
// white floor 40 dB below it and before a second of it; the whole file then
// gainDb louder (a microphone with more gain). Empty if it cannot be made.
std::vector<std::int16_t> germanAfterQuiet(const tf::test::TempDir& dir, const std::string& voice,
                                           const std::string& word, double lead, double gainDb)
{
    const std::string raw = dir.file(voice + word + ".wav");
    const std::string trimmed = dir.file(voice + word + "-trimmed.wav");
    const std::string floor = dir.file("floor.wav");
    if (!tf::test::speakGerman(voice, word, raw) ||
        !tf::test::run("sox -R " + tf::test::quoted(raw) + " " + tf::test::quoted(trimmed) +
                       " silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse") ||
        !tf::test::makeNoise("white", lead + 4, floor))
        return {};
    const std::vector<std::int16_t> speech = tf::speech::readWaveFile(trimmed);
    const std::vector<std::int16_t> noise = tf::speech::readWaveFile(floor);
    const auto leadSamples = static_cast<std::size_t>(lead * 16000);
    const std::size_t length = leadSamples + speech.size() + 16000;
    if (speech.empty() || noise.size() < length)
        return {};
    const double gain = std::pow(10.0, gainDb / 20);
    const double speechGain = gain * 32768 * std::pow(10.0, -26.0 / 20) / rmsOf(speech);
    const double noiseGain = gain * 32768 * std::pow(10.0, -66.0 / 20) / rmsOf(noise);
    std::vector<std::int16_t> mixed(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double s = i >= leadSamples && i - leadSamples < speech.size()
                             ? speech[i - leadSamples] * speechGain
                             : 0.0;
        mixed[i] = static_cast<std::int16_t>(
            std::clamp(std::lround(s + noise[i] * noiseGain), -32768L, 32767L));
    }
    return mixed;
}

std::vector<tf::speech::RecognizedWord> heard(tf::speech::Recognizer& recognizer,
                                              const std::vector<std::int16_t>& audio)
{
    recognizer.restart();
    std::vector<tf::speech::RecognizedWord> words;
    for (std::size_t at = 0; at < audio.size(); at += 512) {
        const auto piece = recognizer.process(
            std::span(audio).subspan(at, std::min<std::size_t>(512, audio.size() - at)));
        words.insert(words.end(), piece.begin(), piece.end());
    }
    const auto last = recognizer.finish();
    words.insert(words.end(), last.begin(), last.end());
    return words;
}

// Through the recogniser, on a tuning voice: espeak-ng de's "Aufnehmen" 6 dB
// louder after 5 s of quiet is heard as Pause (P AA UH Z AH, the rest of the
// word taken for garbage and silence) without the check; over the same
// samples Aufnehmen fits far better, so by default the confusion becomes
// nothing heard. The same word at the usual level is heard right and kept.
TEST_F(ScoreGapTest, TheRecogniserDropsACommandThatAnotherFitsBetter)
{
    const std::vector<std::int16_t> louder = germanAfterQuiet(dir, "de", "Aufnehmen", 5, 6);
    const std::vector<std::int16_t> usual = germanAfterQuiet(dir, "de", "Aufnehmen", 5, 0);
    ASSERT_FALSE(louder.empty());
    ASSERT_FALSE(usual.empty());

    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    ASSERT_EQ(settings.minScoreGap, tf::speech::defaultMinScoreGap);
    tf::speech::Recognizer checked(settings);
    checked.setCommands(tf::test::germanCommands);
    EXPECT_TRUE(heard(checked, louder).empty());
    const auto right = heard(checked, usual);
    ASSERT_EQ(right.size(), 1U);
    EXPECT_EQ(right[0].text, "Aufnehmen");
    EXPECT_GT(right[0].scoreGap, tf::speech::defaultMinScoreGap + 10);

    settings.minScoreGap = -std::numeric_limits<double>::infinity();
    tf::speech::Recognizer measuring(settings);
    measuring.setCommands(tf::test::germanCommands);
    const auto measured = heard(measuring, louder);
    ASSERT_EQ(measured.size(), 1U);
    EXPECT_EQ(measured[0].text, "Pause");
    EXPECT_EQ(measured[0].scoreRival, "Aufnehmen");
    EXPECT_LT(measured[0].scoreGap, tf::speech::defaultMinScoreGap - 10);

    settings.minScoreGap = std::nullopt;
    tf::speech::Recognizer unchecked(settings);
    unchecked.setCommands(tf::test::germanCommands);
    const auto confused = heard(unchecked, louder);
    ASSERT_EQ(confused.size(), 1U);
    EXPECT_EQ(confused[0].text, "Pause");
    EXPECT_EQ(confused[0].scoreGap, std::numeric_limits<double>::infinity());
}

} // namespace
