// The phone-by-phone look at a heard command: its alignment on a tuning
// voice's words, and the recogniser's rule on the worst phone.

#include "phone_check.hpp"
#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "speech_audio.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& phones)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : phones + ' ') {
        if (c != ' ')
            part += c;
        else if (!part.empty())
            parts.push_back(std::exchange(part, {}));
    }
    return parts;
}

class PhoneCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
        check = new tf::speech::PhoneCheck(settings.modelDirectory, settings.dictionaryFile);
    }
    static void TearDownTestSuite()
    {
        delete check;
        check = nullptr;
    }
    static tf::speech::PhoneCheck* check; // loading the model twice per test is slow
    tf::test::TempDir dir;
};
tf::speech::PhoneCheck* PhoneCheckTest::check = nullptr;

// Each phone gets frames of its own, in order, and the frames add up to the
// word's; the same samples forced through another command's phones fit
// worse, and the phone that fits worst is one the word does not hold.
TEST_F(PhoneCheckTest, AlignsAWordThroughItsOwnPhonesBetterThanThroughAnother)
{
    struct Case {
        const char* voice;
        const char* word;
        const char* phones;
        const char* otherPhones;
    };
    const Case cases[] = {{"kal16", "pause", "P AO Z", "S T AA P"},
                          {"slt", "stop", "S T AA P", "R IY W AY N D"},
                          {"rms", "record", "R EH K ER D", "P L EY"}};
    for (const Case& c : cases) {
        const std::vector<std::int16_t> samples = tf::test::spokenWord(dir, c.voice, c.word);
        ASSERT_FALSE(samples.empty()) << c.voice << " " << c.word;
        const tf::speech::PhoneAlignment own = check->align(samples, c.phones, {});
        ASSERT_TRUE(own.aligned) << c.voice << " " << c.word;
        const std::vector<std::string> phones = split(c.phones);
        ASSERT_EQ(own.phones.size(), phones.size());
        int frames = 0;
        for (std::size_t i = 0; i < phones.size(); ++i) {
            EXPECT_EQ(own.phones[i].phone, phones[i]);
            EXPECT_GE(own.phones[i].frames, 3) << phones[i]; // an HMM's three states
            frames += own.phones[i].frames;
        }
        const int wordFrames = static_cast<int>(samples.size() / 160);
        EXPECT_NEAR(frames, wordFrames, 3) << c.voice << " " << c.word;

        const tf::speech::PhoneAlignment other = check->align(samples, c.otherPhones, {});
        ASSERT_TRUE(other.aligned);
        EXPECT_LT(other.worstMargin(), own.worstMargin() - 10) << c.voice << " " << c.word;
    }
}

// Nothing to align, or too few frames for the phones: no alignment, and a
// worst margin that no threshold drops.
TEST_F(PhoneCheckTest, DecidesNothingWhenThePhonesCannotBeAligned)
{
    const std::vector<std::int16_t> word = tf::test::spokenWord(dir, "kal16", "play");
    ASSERT_FALSE(word.empty());
    struct Case {
        std::span<const std::int16_t> samples;
        const char* phones;
    };
    const Case cases[] = {{word, ""},
                          {word, "   "},
                          {{}, "P L EY"},
                          // 60 ms: four frames for three phones of three states each
                          {std::span(word).first(960), "P L EY"}};
    for (const Case& c : cases) {
        const tf::speech::PhoneAlignment a = check->align(c.samples, c.phones, {});
        EXPECT_FALSE(a.aligned) << "'" << c.phones << "' " << c.samples.size();
        EXPECT_EQ(a.worst(), nullptr);
        EXPECT_EQ(a.worstMargin(), std::numeric_limits<double>::infinity());
    }
}

// Through the recogniser: a command in pink noise is heard with its worst
// phone, one of its own, and kept while that lies above the threshold; a
// threshold above it drops the command. Without the setting the check does
// not run.
TEST_F(PhoneCheckTest, TheRecogniserDropsACommandWhoseWorstPhoneFallsBelowTheThreshold)
{
    const std::string clean = dir.file("rewind.wav");
    const std::string noise = dir.file("pink.wav");
    const std::string mixed = dir.file("rewind-in-pink.wav");
    ASSERT_TRUE(tf::test::speakEnglish("slt", "rewind", clean));
    ASSERT_TRUE(tf::test::run("sox -R -n -r 16000 -c 1 -b 16 " + tf::test::quoted(noise) +
                              " synth 5 pinknoise vol 0.02"));
    ASSERT_TRUE(tf::test::run("sox -R -m " + tf::test::quoted(noise) + " \"|sox -R " +
                              tf::test::quoted(clean) + " -p pad 3 0\" " +
                              tf::test::quoted(mixed)));
    const std::vector<std::int16_t> audio = tf::test::samplesOf(mixed);
    ASSERT_FALSE(audio.empty());

    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    tf::speech::Recognizer unchecked(settings);
    unchecked.setCommands(tf::test::englishCommands);
    const auto plain = tf::test::heard(unchecked, audio);
    ASSERT_EQ(plain.size(), 1U);
    EXPECT_EQ(plain[0].text, "rewind");
    EXPECT_TRUE(plain[0].worstPhone.empty());

    settings.minPhoneMargin = -std::numeric_limits<double>::infinity();
    tf::speech::Recognizer measuring(settings);
    measuring.setCommands(tf::test::englishCommands);
    const auto measured = tf::test::heard(measuring, audio);
    ASSERT_EQ(measured.size(), 1U);
    EXPECT_EQ(measured[0].text, "rewind");
    std::vector<std::string> ownPhones;
    for (const std::string& pronunciation : measuring.pronunciations("rewind"))
        for (const std::string& phone : split(pronunciation))
            ownPhones.push_back(phone);
    EXPECT_NE(std::find(ownPhones.begin(), ownPhones.end(), measured[0].worstPhone),
              ownPhones.end())
        << measured[0].worstPhone;
    const double margin = measured[0].worstPhoneMargin;
    ASSERT_TRUE(std::isfinite(margin));

    settings.minPhoneMargin = margin - 1;
    tf::speech::Recognizer below(settings);
    below.setCommands(tf::test::englishCommands);
    EXPECT_EQ(tf::test::heard(below, audio).size(), 1U);
    settings.minPhoneMargin = margin + 1;
    tf::speech::Recognizer above(settings);
    above.setCommands(tf::test::englishCommands);
    EXPECT_TRUE(tf::test::heard(above, audio).empty());
}

} // namespace
