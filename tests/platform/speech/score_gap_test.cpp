// The score gap: a heard command against every other command over the same
// samples, on tuning voices' words, and the recogniser's rule on it.

#include "recognizer.hpp"
#include "score_gap.hpp"
#include "speech_audio.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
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
        std::vector<std::pair<std::string, std::string>> commands;
        for (const std::string& word : tf::test::englishCommands)
            for (const std::string& phones : recognizer.pronunciations(word))
                commands.emplace_back(word, phones);
        gap = new tf::speech::ScoreGap(settings.modelDirectory, settings.dictionaryFile, true);
        gap->setCommands(commands);
    }
    static void TearDownTestSuite()
    {
        delete gap;
        gap = nullptr;
    }
    static tf::speech::ScoreGap* gap; // loading the model twice per test is slow
    tf::test::TempDir dir;
};
tf::speech::ScoreGap* ScoreGapTest::gap = nullptr;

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

} // namespace
