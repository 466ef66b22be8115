/*
 * Checks which font file findSoundFont picks from a configured path and a directory of known
 * names. The tests lay out files in temporary directories, fill a SoundFontSearch and look at the
 * choice: a path, or a reason when there is none. The files hold a few bytes and no real font, so
 * only the lookup is tested, not loading.
 */
#include "tfplatform/midi/synth/soundfont.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

namespace tf::platform::midi::synth {
namespace {

class SoundFontSearchTest : public ::testing::Test {
protected:
    // Leaves configuredPath unset; tests that need one set it on the result.
    SoundFontSearch searchIn(std::vector<std::string> present)
    {
        for (const auto& name : present)
            tf::test::writeFileBytes(m_dir.file(name), {'R', 'I', 'F', 'F'});
        SoundFontSearch search;
        search.directory = m_dir.path();
        return search;
    }
    tf::test::TempDir m_dir;
};

TEST_F(SoundFontSearchTest, TakesTheFirstNameInOrderThatExists)
{
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    const Case cases[] = {
        {{"TimGM6mb.sf2", "default-GM.sf2", "FluidR3_GM.sf2"}, "FluidR3_GM.sf2"},
        {{"TimGM6mb.sf2", "default-GM.sf2"}, "default-GM.sf2"},
        {{"TimGM6mb.sf2"}, "TimGM6mb.sf2"},
    };
    for (const auto& c : cases) {
        // Each case needs a new directory: a FluidR3_GM.sf2 left over from the first would win in
        // the second.
        tf::test::TempDir dir;
        for (const auto& name : c.present)
            tf::test::writeFileBytes(dir.file(name), {0});
        SoundFontSearch search;
        search.directory = dir.path();
        const auto choice = findSoundFont(search);
        // Stops the test here, since the next line dereferences the path.
        ASSERT_TRUE(choice.path);
        EXPECT_EQ(choice.path->filename(), c.expected);
    }
}

TEST_F(SoundFontSearchTest, ConfiguredPathWinsWhenItExists)
{
    auto search = searchIn({"TimGM6mb.sf2"});
    // A second directory keeps mine.sf2 out of the searched one, so only the configured path can
    // lead to it.
    tf::test::TempDir other;
    tf::test::writeFileBytes(other.file("mine.sf2"), {0});
    search.configuredPath = other.file("mine.sf2");
    EXPECT_EQ(findSoundFont(search).path, other.file("mine.sf2"));
}

TEST_F(SoundFontSearchTest, MissingConfiguredPathFallsBackToTheDirectory)
{
    auto search = searchIn({"TimGM6mb.sf2"});
    search.configuredPath = m_dir.file("gone.sf2");
    EXPECT_EQ(findSoundFont(search).path, m_dir.path() / "TimGM6mb.sf2");
}

TEST_F(SoundFontSearchTest, NothingFoundGivesAReasonNamingWhatWasTried)
{
    auto search = searchIn({});
    search.configuredPath = m_dir.file("gone.sf2");
    std::filesystem::create_directory(m_dir.path() / "FluidR3_GM.sf2"); // a directory is no font
    const auto choice = findSoundFont(search);
    EXPECT_FALSE(choice.path);
    EXPECT_NE(choice.reason.find("gone.sf2"), std::string::npos);
    EXPECT_NE(choice.reason.find("TimGM6mb.sf2"), std::string::npos);
}

} // namespace
} // namespace tf::platform::midi::synth
