#include "tfplatform/midi/synth/synth_engine.hpp"

#include "test_soundfont.hpp"
#include "tfsupport/temp_dir.hpp"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace tf::platform::midi::synth {
namespace {

constexpr int rate = 44100;

// A clock that moves only when the test says so, as the sequencer's virtual clock does.
struct TestClock {
    std::atomic<std::int64_t> micros{0};
    MicrosecondClock function()
    {
        return [this] { return micros.load(); };
    }
    void advanceMs(std::int64_t ms) { micros += ms * 1000; }
};

struct Wav {
    std::vector<unsigned char> bytes;
    std::size_t frames() const { return (bytes.size() - 44) / 4; }
    std::int16_t left(std::size_t frame) const
    {
        std::int16_t sample;
        std::memcpy(&sample, &bytes[44 + 4 * frame], 2);
        return sample;
    }
    // Root mean square of the left channel over [fromMs, toMs).
    double rms(int fromMs, int toMs) const
    {
        double sum = 0;
        const std::size_t from = static_cast<std::size_t>(fromMs) * rate / 1000;
        const std::size_t to = std::min(frames(), static_cast<std::size_t>(toMs) * rate / 1000);
        for (std::size_t f = from; f < to; ++f)
            sum += double(left(f)) * left(f);
        return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    }
};

// What these tests hear depends on the SoundFont: they render with the test SoundFont, and
// every failure says so.
class SynthRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = tf::test::testSoundFontMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }

    SynthConfig wavConfig(const std::string& name)
    {
        SynthConfig config;
        config.soundFont = tf::test::testSoundFont;
        config.output = SynthOutput::WavFile;
        config.wavFile = m_dir.file(name);
        config.clock = m_clock.function();
        config.sampleRate = rate;
        return config;
    }

    // Plays a short phrase the way the sequencer does: send, then move the clock on.
    Wav renderPhrase(const std::string& name, bool secondNote = true)
    {
        m_clock.micros = 0;
        {
            SynthEngine engine(wavConfig(name));
            // An organ (program 16): held notes keep sounding until they are released.
            const std::pair<int, MidiBytes> phrase[] = {
                {100, {0xC0, 16, 0, 0}}, {0, {0x90, 60, 100, 0}}, {250, {0x90, 64, 90, 0}},
                {250, {0x80, 60, 0, 0}}, {0, {0xE0, 0, 0x50, 0}}, {250, {0xB0, 123, 0, 0}},
                {400, {0xFF, 0, 0, 0}},
            };
            for (const auto& [delayMs, message] : phrase) {
                m_clock.advanceMs(delayMs);
                // Without the second note, a message that changes nothing stands in its place.
                engine.send(secondNote || message[1] != 64 ? message : MidiBytes{0xB0, 100, 0, 0});
            }
            m_clock.advanceMs(50);
            engine.finish();
            EXPECT_EQ(engine.state(), SynthState::Ready) << engine.failureReason();
        }
        return Wav{tf::test::readFileBytes(m_dir.file(name))};
    }

    ::testing::ScopedTrace m_soundFont{__FILE__, __LINE__, tf::test::renderedWith()};
    tf::test::TempDir m_dir;
    TestClock m_clock;
};

TEST_F(SynthRenderTest, RenderingFollowsTheClockSampleForSample)
{
    const Wav wav = renderPhrase("phrase.wav");
    ASSERT_GE(wav.bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.bytes.data(), "RIFF", 4), 0);
    // From the first message (at 100 ms) to the finish: 250 + 250 + 250 + 400 + 50 ms.
    EXPECT_EQ(wav.frames(), std::size_t{1200} * rate / 1000);
    EXPECT_GT(wav.rms(10, 500), 300.0);

    // A note sent later starts in the 64-frame block that holds its time, not before.
    const std::size_t secondNoteBlock = std::size_t{250} * rate / 1000 / 64 * 64;
    const Wav single = renderPhrase("single.wav", /*secondNote=*/false);
    for (std::size_t f = 0; f < secondNoteBlock; ++f)
        ASSERT_EQ(wav.left(f), single.left(f))
            << "frame " << f << " differs before the second note";
    std::size_t differing = 0;
    for (std::size_t f = secondNoteBlock; f < secondNoteBlock + std::size_t{2} * 64; ++f)
        differing += wav.left(f) != single.left(f);
    EXPECT_GT(differing, 64u) << "the second note does not start in its own block";
}

TEST_F(SynthRenderTest, AllNotesOffSilencesHeldNotes)
{
    const Wav wav = renderPhrase("phrase.wav");
    // Note 64 is still held when controller 123 comes at 750 ms of the file; then it fades out.
    EXPECT_GT(wav.rms(600, 750), 300.0);
    EXPECT_LT(wav.rms(1100, 1200), wav.rms(600, 750) / 20);
}

TEST_F(SynthRenderTest, SameMessagesOnTheVirtualClockGiveTheSameBytes)
{
    const Wav first = renderPhrase("first.wav");
    const Wav second = renderPhrase("second.wav");
    ASSERT_EQ(first.bytes.size(), second.bytes.size());
    EXPECT_TRUE(first.bytes == second.bytes);
}

TEST_F(SynthRenderTest, MessagesSentWhileTheSoundFontLoadsAreNotLost)
{
    // Sent at once after construction, long before the worker has loaded the font.
    {
        SynthEngine engine(wavConfig("early.wav"));
        engine.send({0x90, 67, 110, 0});
        m_clock.advanceMs(300);
        engine.finish();
    }
    const Wav wav{tf::test::readFileBytes(m_dir.file("early.wav"))};
    EXPECT_EQ(wav.frames(), std::size_t{300} * rate / 1000);
    EXPECT_GT(wav.rms(0, 300), 300.0);
}

TEST_F(SynthRenderTest, UnwritableWavFileFailsWithAReason)
{
    auto config = wavConfig("missing-dir/out.wav");
    SynthEngine engine(config);
    EXPECT_FALSE(engine.waitUntilReady(std::chrono::seconds(30)));
    EXPECT_EQ(engine.state(), SynthState::Failed);
    EXPECT_NE(engine.failureReason().find("missing-dir"), std::string::npos);
    engine.send({0x90, 60, 100, 0}); // dropped, never blocks
}

TEST(SynthEngineTest, UnreadableSoundFontFailsWithAReasonAndDropsMessages)
{
    tf::test::TempDir dir;
    tf::test::writeFileBytes(dir.file("broken.sf2"), {'n', 'o', 'p', 'e'});
    SynthConfig config;
    config.soundFont = dir.file("broken.sf2");
    config.output = SynthOutput::Discard;
    SynthEngine engine(config);
    EXPECT_FALSE(engine.waitUntilReady(std::chrono::seconds(30)));
    EXPECT_NE(engine.failureReason().find("broken.sf2"), std::string::npos);
    engine.send({0x90, 60, 100, 0});
}

// The subsystem calls send() with its routing lock held, so a send must never wait for the
// engine's thread. The loader here blocks until the test releases it: whatever the senders
// do meanwhile, the engine cannot make room, so a send that waited for room would not return
// before the release. Every send returns, the overflow is counted, and what fitted is kept.
TEST_F(SynthRenderTest, AFullQueueWhileTheSoundFontLoadsDropsAndCountsInsteadOfWaiting)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> loading;
    auto config = wavConfig("full.wav");
    config.beforeLoad = [&loading, released] {
        loading.set_value();
        released.wait();
    };
    constexpr std::size_t extra = 100;
    constexpr std::size_t total = SynthEngine::earlyQueueCapacity + extra;
    {
        SynthEngine engine(config);
        loading.get_future().wait();

        // The sends run on their own thread so that a send that blocked could not hang the
        // test: it is released after a generous time either way, and the test fails.
        std::promise<std::chrono::steady_clock::duration> longest;
        std::thread sender([&] {
            std::chrono::steady_clock::duration worst{};
            for (std::size_t i = 0; i < total; ++i) {
                const auto begin = std::chrono::steady_clock::now();
                // A note on, sent early, then controller changes that change nothing audible.
                engine.send(i == 0 ? MidiBytes{0x90, 67, 110, 0} : MidiBytes{0xB0, 100, 0, 0});
                worst = std::max(worst, std::chrono::steady_clock::now() - begin);
            }
            longest.set_value(worst);
        });
        auto worst = longest.get_future();
        const bool returned = worst.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "send waited for the loading engine";
        EXPECT_EQ(engine.state(), SynthState::Loading) << "the loader was released early";
        release.set_value();
        sender.join();
        if (returned) {
            EXPECT_LT(worst.get(), std::chrono::seconds(1)) << "one send took that long";
        }
        EXPECT_EQ(engine.droppedMessages(), extra);

        ASSERT_TRUE(engine.waitUntilReady(std::chrono::seconds(30))) << engine.failureReason();
        m_clock.advanceMs(300);
        engine.finish();
        EXPECT_EQ(engine.droppedMessages(), extra);
    }
    // The first message, queued before the queue filled, plays.
    const Wav wav{tf::test::readFileBytes(m_dir.file("full.wav"))};
    EXPECT_EQ(wav.frames(), std::size_t{300} * rate / 1000);
    EXPECT_GT(wav.rms(0, 300), 300.0);
}

// The message translation, checked on the synthesizer's own state.
class ApplyMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = tf::test::testSoundFontMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        m_settings = new_fluid_settings();
        m_synth = new_fluid_synth(m_settings);
        ASSERT_NE(fluid_synth_sfload(m_synth, tf::test::testSoundFont.c_str(), 1), FLUID_FAILED);
    }
    void TearDown() override
    {
        if (m_synth)
            delete_fluid_synth(m_synth);
        if (m_settings)
            delete_fluid_settings(m_settings);
    }
    int program(int channel)
    {
        int font = 0, bank = 0, preset = 0;
        fluid_synth_get_program(m_synth, channel, &font, &bank, &preset);
        return preset;
    }
    ::testing::ScopedTrace m_soundFont{__FILE__, __LINE__, tf::test::renderedWith()};
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
};

TEST_F(ApplyMessageTest, ChannelMessagesReachTheirChannel)
{
    EXPECT_TRUE(applyMessage(m_synth, {0xC5, 40, 0, 0}));
    EXPECT_EQ(program(5), 40);
    EXPECT_EQ(program(0), 0);

    int bend = 0;
    EXPECT_TRUE(applyMessage(m_synth, {0xE3, 0x01, 0x60, 0}));
    fluid_synth_get_pitch_bend(m_synth, 3, &bend);
    EXPECT_EQ(bend, 0x60 << 7 | 0x01);

    int volume = 0;
    EXPECT_TRUE(applyMessage(m_synth, {0xB2, 7, 33, 0}));
    fluid_synth_get_cc(m_synth, 2, 7, &volume);
    EXPECT_EQ(volume, 33);

    EXPECT_TRUE(applyMessage(m_synth, {0x99, 38, 100, 0}));
    EXPECT_GT(fluid_synth_get_active_voice_count(m_synth), 0);
    EXPECT_TRUE(applyMessage(m_synth, {0xD9, 64, 0, 0}));
    EXPECT_TRUE(applyMessage(m_synth, {0xA9, 38, 64, 0}));
}

TEST_F(ApplyMessageTest, SystemResetRestoresProgramsAndControllers)
{
    applyMessage(m_synth, {0xC1, 12, 0, 0});
    applyMessage(m_synth, {0xB1, 7, 10, 0});
    applyMessage(m_synth, {0x91, 60, 100, 0});
    EXPECT_TRUE(applyMessage(m_synth, {0xFF, 0, 0, 0}));
    std::int16_t block[2 * 64];
    fluid_synth_write_s16(m_synth, 64, block, 0, 2, block, 1, 2); // voices end at the next block
    int volume = 0;
    fluid_synth_get_cc(m_synth, 1, 7, &volume);
    EXPECT_EQ(program(1), 0);
    EXPECT_EQ(volume, 100);
    EXPECT_EQ(fluid_synth_get_active_voice_count(m_synth), 0);
}

TEST_F(ApplyMessageTest, SystemMessagesOtherThanResetAreIgnored)
{
    for (std::uint8_t status : {0xF1, 0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFC, 0xFE})
        EXPECT_FALSE(applyMessage(m_synth, {status, 0, 0, 0})) << int(status);
}

} // namespace
} // namespace tf::platform::midi::synth
