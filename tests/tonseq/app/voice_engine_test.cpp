// Spoken commands end to end: the window with voice control switched on
// listens through the real speech engine to a recording (the engine's file
// input stands in for the microphone) and plays and stops a song on the
// virtual output.
// First: its helpers call their own quoted(), which std::quoted would take
// over were <iomanip> seen before.
#include "speech_audio.hpp"

#include "window_fixture.hpp"

#include "tfplatform/midi/virtual_backend.hpp"
#include "tfvt/testing.hpp"

#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>

namespace tonseq_test {
namespace {

struct Speaker {
    const char* language; // of the window and the words
    const char* voice;    // flite voice for English, espeak-ng voice for German
};

std::string nameOf(const testing::TestParamInfo<Speaker>& info)
{
    return info.param.language;
}

class SpokenTransport : public WindowTest, public testing::WithParamInterface<Speaker> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        tf::vt::testing::useEngineLibrary(TF_SMAPI_ENGINE);
        for (const char* tool : {"sox", "flite", "espeak-ng"}) {
            if (!tf::test::run(std::string("command -v ") + tool))
                GTEST_SKIP() << tool << " is not installed";
        }
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        qunsetenv("TONFOLIO_SMAPI_AUDIO");
        tf::vt::testing::useDefaultEngineLibrary();
    }

    bool english() const { return std::string(GetParam().language) == "en"; }

    std::string speak(const std::string& text, const std::string& name)
    {
        const std::string file = dir.file(name);
        EXPECT_TRUE(english() ? tf::test::speakEnglish(GetParam().voice, text, file)
                              : tf::test::speakGerman(GetParam().voice, text, file))
            << "speech synthesis failed";
        return file;
    }

    // The window of the chosen language, voice control on with its default
    // words, listening to `audio`, with a long song loaded.
    void openListening(const std::string& audio)
    {
        const LanguageResources words(resourceFile(GetParam().language));
        tf::settings::VoiceSettings voice{1, {}};
        for (int i = 0; i < 8; ++i)
            voice.words[std::size_t(i)] = words.string(1082 + i).toStdString();
        SettingsProfile(ini).writeVoice(voice);
        qputenv("TONFOLIO_SMAPI_AUDIO", QByteArray::fromStdString(audio));
        // One note held for a minute at division 192 and 120 beats a minute.
        open(song("lang.mid", 0, {{"Lang", "", 192 * 120}}), false, GetParam().language);
        ASSERT_TRUE(window->isOpen()) << "the speech engine did not open";
    }

    static bool noteOnSent()
    {
        const auto received = tf::platform::midi::VirtualBackend::get().received(0);
        return std::any_of(received.begin(), received.end(), [](const auto& message) {
            return (message.bytes[0] & 0xF0) == 0x90 && message.bytes[2] > 0;
        });
    }
};

TEST_P(SpokenTransport, ThePlayWordPlaysTheSongAndTheStopWordStopsIt)
{
    const std::string play = speak(english() ? "play" : "Abspielen", "play.wav");
    const std::string stop = speak(english() ? "stop" : "Stopp", "stop.wav");
    ASSERT_TRUE(tf::test::joinWithPauses({play, stop}, 3.0, dir.file("commands.wav")));
    tf::platform::midi::VirtualBackend::get().clearReceived();
    openListening(dir.file("commands.wav"));
    ASSERT_FALSE(noteOnSent());

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->voiceCommands().contains(194); }, 20000))
        << "the play word was not heard";
    EXPECT_TRUE(QTest::qWaitFor([&] { return noteOnSent(); }, 5000))
        << "nothing was played; commands "
        << QString::number(window->voiceCommands().size()).toStdString() << " received "
        << tf::platform::midi::VirtualBackend::get().received(0).size() << " status "
        << window->statusTextId();
    EXPECT_EQ(window->statusTextId(), 209);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->voiceCommands().contains(192); }, 20000))
        << "the stop word was not heard";
    settle();
    EXPECT_THAT(window->voiceCommands(), testing::ElementsAre(194, 192));
    EXPECT_EQ(window->statusTextId(), 210);
}

TEST_P(SpokenTransport, OtherSpeechAndNoisePostNoCommand)
{
    const std::string talk =
        speak(english() ? "The weather is nice today. See you next week at the office."
                        : "Das Wetter ist heute sehr schön. Wir sehen uns nächste Woche.",
              "talk.wav");
    const std::string noise = dir.file("noise.wav");
    ASSERT_TRUE(tf::test::makeNoise("pink", 3.0, noise));
    ASSERT_TRUE(tf::test::joinWithPauses({talk, noise}, 1.0, dir.file("other.wav")));
    openListening(dir.file("other.wav"));

    // The whole recording is listened to, in real time, and a little more.
    QTest::qWait(int(1000 * tf::test::durationSeconds(dir.file("other.wav"))) + 1500);
    settle();
    EXPECT_THAT(window->voiceCommands(), testing::IsEmpty());
    EXPECT_NE(window->statusTextId(), 209);
}

INSTANTIATE_TEST_SUITE_P(Languages, SpokenTransport,
                         testing::Values(Speaker{"de", "de"}, Speaker{"en", "kal16"}), nameOf);

} // namespace
} // namespace tonseq_test
