// The console player renders a song on the built-in synthesizer into a WAV file.
#include "test_soundfont.hpp"
#include "tfsupport/temp_dir.hpp"
#include "tfsupport/wav.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int rate = 44100;

// Format 0, division 960, default tempo (520 µs per tick): an organ (program 16) holds middle C
// for 1920 ticks = 998 ms. The sequencer's own All Notes Off sequences before and after the
// song then take 16 ticks each, about 8 ms.
const std::vector<unsigned char> song = {
    'M',  'T', 'h', 'd',  0,    0,    0,  6, 0,    0,    0,    1,    0x03,
    0xC0, 'M', 'T', 'r',  'k',  0,    0,  0, 16,   0x00, 0xC0, 16,   0x00,
    0x90, 60,  100, 0x8F, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00,
};
constexpr double playingTimeMs = 1920 * 520 / 1000.0;

TEST(TfplayWavTest, RendersTheSongAsLongAsItPlaysAndAudibleWhereItsNotePlays)
{
    const std::string tfplay = TFPLAY;
    if (tfplay.empty())
        GTEST_SKIP() << "tfplay is not part of this build (tools off, or its libraries)";
    // Its target can exist without the program built yet (a build of this suite alone).
    if (!std::filesystem::exists(tfplay))
        GTEST_SKIP() << "tfplay is not built: " << tfplay;
    if (const auto missing = tf::test::testSoundFontMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    SCOPED_TRACE(tf::test::renderedWith());
    tf::test::TempDir dir;
    tf::test::writeFileBytes(dir.file("song.mid"), song);
    const std::string command = "cd '" + dir.path().string() + "' && TONFOLIO_SOUNDFONT='" +
                                tf::test::testSoundFont.string() +
                                "' TONFOLIO_SYNTH_WAV=out.wav JACK_NO_START_SERVER=1 '" + tfplay +
                                "' song.mid 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    ASSERT_EQ(pclose(pipe), 0) << output;

    const auto wav = tf::test::readFileBytes(dir.file("out.wav"));
    ASSERT_GT(wav.size(), 44u) << output;
    const double lengthMs = double(wav.size() - 44) / 4 / rate * 1000;
    EXPECT_NEAR(lengthMs, playingTimeMs, 50.0) << output;
    EXPECT_GT(tf::test::wavRms(wav, 100, 900), 300.0) << "the held note is not heard";
}

} // namespace
