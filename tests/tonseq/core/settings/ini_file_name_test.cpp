/*
 * Checks the order in which iniFileName looks for a name: the switch, the environment variable,
 * the entry in the shared profile, and last the fixed tonseq.ini. The fixture redirects the home
 * and configuration directories, so the lookup meets only what a test puts there. Because the
 * environment belongs to the whole process, each test saves it first and restores it afterwards.
 */
#include "tonseq/settings/ini_file_name.hpp"

#include "tfplatform/profile/profile_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using tf::settings::iniFileName;

namespace {

// A home of its own for each test: HOME and XDG_CONFIG_HOME point into a
// temporary directory and TONFOLIOSEQUENCERINI is unset until a test sets it.
class IniFileNameTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TONFOLIOSEQUENCERINI"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because the setenv calls below may invalidate the
            // pointer from getenv. The optional keeps an unset variable apart from an empty one.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::unsetenv("TONFOLIOSEQUENCERINI");
    }
    void TearDown() override
    {
        // A variable that was unset before is removed again, not left empty.
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    void recordInSharedProfile(const std::string& name)
    {
        tf::profile::ProfileFile(sharedProfile)
            .writeString("IniDatei 1.0", name, "Tonfolio Sequencer");
    }

    tf::test::TempDir home;
    // Lies below the XDG_CONFIG_HOME that SetUp sets; the two paths must agree. It is initialised
    // from home, which therefore comes first.
    std::filesystem::path sharedProfile = home.path() / "config" / "tonfolio" / "system.ini";

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

} // namespace

TEST_F(IniFileNameTest, WithoutSwitchVariableOrSharedEntryItIsTonseqIniHere)
{
    EXPECT_EQ(iniFileName(std::nullopt), "tonseq.ini");
    EXPECT_FALSE(std::filesystem::exists(sharedProfile)); // looking did not create it
}

TEST_F(IniFileNameTest, TheFirstRuleThatGivesANameWins)
{
    // The sources are added from the weakest to the strongest and the earlier ones stay in place,
    // so each check shows one overriding those below it.
    recordInSharedProfile("/opt/tonseq/shared.ini");
    EXPECT_EQ(iniFileName(std::nullopt), "/opt/tonseq/shared.ini");

    ::setenv("TONFOLIOSEQUENCERINI", "/srv/env.ini", 1);
    EXPECT_EQ(iniFileName(std::nullopt), "/srv/env.ini");

    EXPECT_EQ(iniFileName("relative/switch.ini"), "relative/switch.ini");
}

TEST_F(IniFileNameTest, EmptyNamesCountAsNone)
{
    recordInSharedProfile("");
    ::setenv("TONFOLIOSEQUENCERINI", "", 1);
    // All three sources are present but empty, and each is passed over.
    EXPECT_EQ(iniFileName(std::string()), "tonseq.ini");
}

TEST_F(IniFileNameTest, AnUnreadableSharedProfileFallsBackToTonseqIni)
{
    std::filesystem::create_directories(sharedProfile.parent_path());
    tf::test::writeFileBytes(sharedProfile.string(), {0xFF, 0xFE, 0x00, 0x01});
    EXPECT_EQ(iniFileName(std::nullopt), "tonseq.ini");
    // Still four bytes: the lookup left the file it could not read as it was.
    EXPECT_EQ(tf::test::readFileBytes(sharedProfile.string()).size(), 4u);
}
