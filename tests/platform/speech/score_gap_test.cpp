// The score gap: a heard command against every other command over the same
// samples, on tuning voices' words, and the recogniser's rule on it.

#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "score_gap.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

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
// that command's rival and the gap is negative by at least as much.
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
        const std::vector<std::int16_t> samples = tf::test::spokenWord(dir, c.voice, c.word);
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
        // Per frame of the whole word: each gap is taken over the part
        // that tells its own two commands apart.
        EXPECT_LT(other.gap * other.partApart, -own.gap * own.partApart + 0.5)
            << c.voice << " " << c.word;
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
        EXPECT_GT(measured.partApart, 0);
        EXPECT_LE(measured.partApart, 1);
        EXPECT_NEAR(measured.gap, static_cast<double>(*own - *best) / frames / measured.partApart,
                    0.1)
            << c.voice << " " << c.said << " as " << c.word;
    }
}

// Phones two pronunciations share at their start and end score alike in
// both; what tells the commands apart is the rest.
TEST(SharedEdgePhones, CountsTheCommonStartAndEndOnce)
{
    struct Case {
        const char* a;
        const char* b;
        int shared;
    };
    const Case cases[] = {
        {"F OW AH SH P UW L AH N", "TS UW R Y K SH P UW L AH N", 6}, // a common end
        {"N EH K S T P IY S", "P R IY V IY AH S P IY S", 3},
        {"R EH K ER D", "R IY W AY N D", 2}, // start and end
        {"S T AA P", "P AO Z", 0},
        {"P L EY", "P L EY", 3},   // the same: counted once, not twice
        {"P L EY", "P L EY Z", 3}, // one holds the other
        {"AA", "AA AA AA", 1},     // a run shorter than the other's
        {"", "P L EY", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tf::speech::sharedEdgePhones(c.a, c.b), c.shared) << c.a << " / " << c.b;
        EXPECT_EQ(tf::speech::sharedEdgePhones(c.b, c.a), c.shared) << c.b << " / " << c.a;
    }
}

// Nothing to measure, or a command it does not know: no gap, and one that
// no threshold drops.
TEST_F(ScoreGapTest, DecidesNothingWithoutSamplesOrForAnUnknownCommand)
{
    const std::vector<std::int16_t> word = tf::test::spokenWord(dir, "kal16", "play");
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

// A German word said by an espeak-ng tuning voice as the evaluation set has
// it: at -26 dB RMS of full scale, after lead seconds of a faint white floor
// 40 dB below it and before a second of it; the whole file then gainDb
// louder (a microphone with more gain). Empty if it cannot be made.
std::vector<std::int16_t> germanAfterQuiet(const tf::test::TempDir& dir, const std::string& voice,
                                           const std::string& word, double lead, double gainDb)
{
    return tf::test::placedWord(dir, voice, word, "white", lead + 4,
                                {.leadSeconds = lead, .gainDb = gainDb});
}

// Through the recogniser, on a tuning voice: espeak-ng de's "Aufnehmen" 6 dB
// louder after 5 s of quiet, normalised by the model's cepstral mean, is
// heard as Pause (P AA UH Z AH, the rest of the word taken for garbage and
// silence) without the check; over the same samples Aufnehmen fits far
// better, so with the check the confusion becomes nothing heard. The same
// word at the usual level is heard right and kept. (The first utterance
// heard again with its own mean, the default, hears the louder word right:
// see the input level's tests.)
TEST_F(ScoreGapTest, TheRecogniserDropsACommandThatAnotherFitsBetter)
{
    const std::vector<std::int16_t> louder = germanAfterQuiet(dir, "de", "Aufnehmen", 5, 6);
    const std::vector<std::int16_t> usual = germanAfterQuiet(dir, "de", "Aufnehmen", 5, 0);
    ASSERT_FALSE(louder.empty());
    ASSERT_FALSE(usual.empty());

    // Measured without the noise suppressor, which lowers the louder file's
    // floor a little and so hears the word right on its own.
    tf::speech::RecognizerSettings settings = tf::test::defaultsWithoutSuppressor();
    ASSERT_EQ(settings.minScoreGap, tf::speech::defaultMinScoreGap);
    settings.firstUtteranceOwnMean = false;
    // The rest of the word that the decoder takes for silence also drops
    // Pause on its own (see the speech in the quiet beside a command); left
    // out here, so that the score gap alone decides.
    settings.maxSpeechInQuietBesideMs = -1;
    tf::speech::Recognizer checked(settings);
    checked.setCommands(tf::test::germanCommands);
    EXPECT_TRUE(tf::test::heard(checked, louder).empty());
    const auto right = tf::test::heard(checked, usual);
    ASSERT_EQ(right.size(), 1U);
    EXPECT_EQ(right[0].text, "Aufnehmen");
    EXPECT_GT(right[0].scoreGap, tf::speech::defaultMinScoreGap + 10);

    settings.minScoreGap = -std::numeric_limits<double>::infinity();
    tf::speech::Recognizer measuring(settings);
    measuring.setCommands(tf::test::germanCommands);
    const auto measured = tf::test::heard(measuring, louder);
    ASSERT_EQ(measured.size(), 1U);
    EXPECT_EQ(measured[0].text, "Pause");
    EXPECT_EQ(measured[0].scoreRival, "Aufnehmen");
    EXPECT_LT(measured[0].scoreGap, tf::speech::defaultMinScoreGap - 10);

    settings.minScoreGap = std::nullopt;
    tf::speech::Recognizer unchecked(settings);
    unchecked.setCommands(tf::test::germanCommands);
    const auto confused = tf::test::heard(unchecked, louder);
    ASSERT_EQ(confused.size(), 1U);
    EXPECT_EQ(confused[0].text, "Pause");
    EXPECT_EQ(confused[0].scoreGap, std::numeric_limits<double>::infinity());
}

} // namespace
