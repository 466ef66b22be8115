// Ordinary words as rivals of a heard command: how they are chosen, and
// the margin of a command over them on tuning voices' words.

#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "speech_audio.hpp"
#include "word_rivals.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tf::speech::PronouncedWord;
using tf::test::heard;
using tf::test::textsOf;

TEST(PhoneDistance, CountsPhonesSubstitutedInsertedAndLeftOut)
{
    struct Case {
        const char* a;
        const char* b;
        int distance;
    };
    const Case cases[] = {
        {"P L EY", "P L EY", 0},
        {"P L EY", "K L EY", 1},        // one phone changed
        {"P L EY", "D IH S P L EY", 3}, // three phones before it
        {"R IH K AO R D", "R IH P AO R T", 2},
        {"S T AA P", "S AA P", 1}, // one left out
        {"AE", "AEH", 1},          // phones, not letters
        {"", "P AO Z", 3},
        {"  P   L EY ", "P L EY", 0}, // spaces do not count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tf::speech::phoneDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(tf::speech::phoneDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

std::vector<std::string> wordsOf(const std::vector<PronouncedWord>& rivals)
{
    std::vector<std::string> words;
    words.reserve(rivals.size());
    for (const PronouncedWord& r : rivals)
        words.push_back(r.word + "=" + r.phones);
    return words;
}

TEST(ChooseRivals, KeepsNearWordsInOrderButNoCommandNorItsSound)
{
    const std::vector<PronouncedWord> commands = {
        {"play", "P L EY"}, {"next piece", "N EH K S T P IY S"}, {"pause", "P AO Z"}};
    const std::vector<PronouncedWord> candidates = {
        {"the", "DH AH"},             // far from every command
        {"Play", "P L EY"},           // the command itself, in other case
        {"piece", "P IY S"},          // a word of a command
        {"paws", "P AO Z"},           // sounds exactly like a command
        {"plays", "P L EY Z"},        // one phone more
        {"peace", "P IY S"},          // two phones from "pause"
        {"display", "D IH S P L EY"}, // three phones more
        {"clay", "K L EY"},
        {"plays", "P L EY Z IH Z"}, // a second pronunciation, too far
    };
    EXPECT_EQ(wordsOf(tf::speech::chooseRivals(candidates, commands, 1, 10)),
              (std::vector<std::string>{"plays=P L EY Z", "clay=K L EY"}));
    EXPECT_EQ(wordsOf(tf::speech::chooseRivals(candidates, commands, 2, 10)),
              (std::vector<std::string>{"plays=P L EY Z", "peace=P IY S", "clay=K L EY"}));
    EXPECT_EQ(wordsOf(tf::speech::chooseRivals(candidates, commands, 3, 2)),
              (std::vector<std::string>{"the=DH AH", "plays=P L EY Z"}));
    EXPECT_TRUE(tf::speech::chooseRivals(candidates, {}, 3, 10).empty());
    EXPECT_TRUE(tf::speech::chooseRivals(candidates, commands, 3, 0).empty());
}

TEST(MostProbableWords, ReadsTheLanguageModelsUnigramsMostProbableFirst)
{
    const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    const std::vector<std::string> words =
        tf::speech::mostProbableWords(settings.rivalLanguageModel, 50);
    ASSERT_EQ(words.size(), 50U);
    EXPECT_EQ(words.front(), "the");
    for (const std::string& w : words)
        EXPECT_NE(w.front(), '<') << w; // no sentence marks
    // A common word lies among the first thousand, a rare one does not.
    const std::vector<std::string> common =
        tf::speech::mostProbableWords(settings.rivalLanguageModel, 1000);
    EXPECT_NE(std::find(common.begin(), common.end(), "people"), common.end());
    EXPECT_EQ(std::find(common.begin(), common.end(), "aardvark"), common.end());
    EXPECT_THROW(tf::speech::mostProbableWords("/nonexistent/model.lm.bin", 10),
                 std::runtime_error);
}

// The samples of a word said by a tuning voice (flite when English, else
// espeak-ng German) after 0.3 s of quiet.
std::vector<std::int16_t> afterQuiet(const tf::test::TempDir& dir, const std::string& voice,
                                     const std::string& text, bool english = true)
{
    const std::string spoken = dir.file(voice + text + ".wav");
    const std::string placed = dir.file(voice + text + "-placed.wav");
    const bool said = english ? tf::test::speakEnglish(voice, text, spoken)
                              : tf::test::speakGerman(voice, text, spoken);
    if (!said || !tf::test::afterQuiet(spoken, 0.3, placed))
        return {};
    return tf::test::samplesOf(placed);
}

// On a tuning voice (flite kal16), an ordinary word that the commands'
// search takes for a command is dropped by the check, while the commands it
// resembles are still heard: "replay" is heard as "rewind" without the check
// and fits "replay" itself far better; "rewind" and "play" said alone lie
// above the threshold.
TEST(WordRivalsInTheRecogniser, DropsAWordThatIsNoCommandAndKeepsTheCommand)
{
    constexpr double threshold = -22.0; // as chosen on the tuning voices
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    settings.minWordRivalMargin = threshold;
    tf::speech::Recognizer checked(settings);
    checked.setCommands(tf::test::englishCommands);
    settings.minWordRivalMargin = -std::numeric_limits<double>::infinity();
    tf::speech::Recognizer measuring(settings);
    measuring.setCommands(tf::test::englishCommands);

    const std::vector<std::int16_t> replaySamples = afterQuiet(dir, "kal16", "replay");
    ASSERT_FALSE(replaySamples.empty());
    const auto replay = heard(measuring, replaySamples);
    ASSERT_EQ(textsOf(replay), std::vector<std::string>{"rewind"});
    EXPECT_EQ(replay[0].wordRival, "replay");
    EXPECT_LT(replay[0].wordRivalMargin, threshold);
    EXPECT_TRUE(heard(checked, replaySamples).empty());

    for (const char* command : {"rewind", "play"}) {
        const std::vector<std::int16_t> samples = afterQuiet(dir, "kal16", command);
        ASSERT_FALSE(samples.empty()) << command;
        const auto words = heard(checked, samples);
        ASSERT_EQ(textsOf(words), std::vector<std::string>{command});
        EXPECT_GE(words[0].wordRivalMargin, threshold) << command;
        EXPECT_FALSE(words[0].wordRival.empty()) << command;
        EXPECT_NE(words[0].wordRival, command);
    }
}

// A command list that is not all English words (German) has no rivals, and
// a check with nothing to compare decides nothing.
TEST(WordRivalsInTheRecogniser, GermanCommandsAreNotChecked)
{
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    settings.minWordRivalMargin = 1000.0; // would drop every command it measured
    tf::speech::Recognizer recognizer(settings);
    recognizer.setCommands(tf::test::germanCommands);
    const std::vector<std::int16_t> samples = afterQuiet(dir, "de", "Stopp", false);
    ASSERT_FALSE(samples.empty());
    const auto words = heard(recognizer, samples);
    ASSERT_EQ(textsOf(words), std::vector<std::string>{"Stopp"});
    EXPECT_EQ(words[0].wordRivalMargin, std::numeric_limits<double>::infinity());
}

} // namespace
