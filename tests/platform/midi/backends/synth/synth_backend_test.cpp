/*
 * Runs a separate probe program and judges the synthesizer backend by the text it prints and the
 * WAV file it writes. The tests give runProbe a path in a temporary directory, look at the exit
 * status or the output and, where sound is expected, read the file back.
 */
#include "test_soundfont.hpp"
#include "tfsupport/temp_dir.hpp"
#include "tfsupport/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr int rate = 44100;

// The status stays -1 when the pipe cannot be opened, so a check for 0 fails; otherwise it is what
// pclose returns.
struct ProbeRun {
    int status = -1;
    std::string output;
};

// The probe plays through the subsystem with the test SoundFont and exits; only then is its
// WAV file complete.
ProbeRun runProbe(const std::string& wavFile)
{
    // The variables are set for this one command only, so the test's own environment stays as it
    // is. Standard error joins the output, so a failed check can print it.
    const std::string command = "TONFOLIO_SOUNDFONT='" + tf::test::testSoundFont.string() +
                                "' TONFOLIO_SYNTH_WAV='" + wavFile +
                                "' '" SYNTH_RENDER_PROBE "' 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 256> chunk{};
    // A line longer than 255 characters comes in pieces, which the appending joins again.
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        run.output += chunk.data();
    run.status = pclose(pipe);
    return run;
}

class SynthBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means that the font is there.
        if (const auto missing = tf::test::testSoundFontMissing(); !missing.empty())
            GTEST_SKIP() << missing;
    }

    ::testing::ScopedTrace m_soundFont{__FILE__, __LINE__, tf::test::renderedWith()};
    tf::test::TempDir m_dir;
};

TEST_F(SynthBackendTest, IsTheDefaultDeviceAndRendersWhatTheSubsystemSendsOnItsClock)
{
    const ProbeRun run = runProbe(m_dir.file("out.wav"));
    ASSERT_EQ(run.status, 0) << run.output;
    // The newline ends the number, so attributes 10 would not match.
    EXPECT_NE(run.output.find("last hardware: Tonfolio Synthesizer attributes 1\n"),
              std::string::npos)
        << run.output;
    // The space before the 0 keeps "10 lost" from matching.
    EXPECT_NE(run.output.find("sent, 0 lost\n"), std::string::npos) << run.output;

    const auto wav = tf::test::readFileBytes(m_dir.file("out.wav"));
    // The header takes 44 bytes and a frame 4, so 900 ms make 39690 frames. A shorter file would
    // make the unsigned subtraction below wrap.
    ASSERT_GE(wav.size(), 44u);
    // From the first message (100 ms) to the end (1000 ms) of the virtual clock.
    EXPECT_EQ((wav.size() - 44) / 4, std::size_t{900} * rate / 1000);
    EXPECT_GT(tf::test::wavRms(wav, 10, 500), 300.0); // the held chord
    EXPECT_LT(tf::test::wavRms(wav, 750, 900),
              tf::test::wavRms(wav, 10, 500) / 20); // released, silenced
}

TEST_F(SynthBackendTest, SameSongOnTheVirtualClockGivesTheSameWavBytes)
{
    const ProbeRun first = runProbe(m_dir.file("first.wav"));
    const ProbeRun second = runProbe(m_dir.file("second.wav"));
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(second.status, 0) << second.output;
    const auto a = tf::test::readFileBytes(m_dir.file("first.wav"));
    const auto b = tf::test::readFileBytes(m_dir.file("second.wav"));
    ASSERT_GT(a.size(), 44u);
    // The sizes must agree first, because std::mismatch reads b as far as a goes.
    ASSERT_EQ(a.size(), b.size()) << first.output << second.output;
    // The message turns the byte offset into a frame: a difference at byte 444 is reported as
    // frame 100.
    const auto differ = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(differ.first == a.end())
        << "first difference at frame " << (differ.first - a.begin() - 44) / 4 << "\n"
        << first.output << second.output;
}

TEST_F(SynthBackendTest, UnwritableWavFileLeavesTheSynthesizerOutWithTheReason)
{
    const ProbeRun run = runProbe(m_dir.file("no-such-dir/out.wav"));
    EXPECT_NE(run.output.find("unavailable: synth: cannot write TONFOLIO_SYNTH_WAV="),
              std::string::npos)
        << run.output;
    // Leaves out the attributes, so the synthesizer listed last with any value fails the test.
    EXPECT_EQ(run.output.find("last hardware: Tonfolio Synthesizer"), std::string::npos)
        << run.output;
}

} // namespace
