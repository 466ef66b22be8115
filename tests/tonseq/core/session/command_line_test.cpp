/*
 * Runs parseCommandLine over a table of argument lists and compares the whole StartupOptions, so a
 * switch that also touches a wrong field fails its row.
 */
#include "tonseq/session/command_line.hpp"

#include <gtest/gtest.h>

namespace {

using tf::session::parseCommandLine;
using tf::session::StartupOptions;

TEST(CommandLineTest, SwitchesAndFileNames)
{
    struct Case {
        std::vector<std::string> arguments;
        // Rows fill the members by position: the -i name, the -r name, the song file, the -s flag.
        // Reordering StartupOptions changes what they mean.
        StartupOptions expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"-iA.ini"}, {"A.ini", std::nullopt, std::nullopt, false}},
        {{"/Ia.ini", "-ib.ini"}, {"b.ini", std::nullopt, std::nullopt, false}}, // a later -i wins
        {{"-Rtfsresen"}, {std::nullopt, "tfsresen", std::nullopt, false}},
        {{"-s"}, {std::nullopt, std::nullopt, std::nullopt, true}},
        {{"/S"}, {std::nullopt, std::nullopt, std::nullopt, true}},
        {{"-x"}, {}},
        {{"-"}, {}},
        {{"a.mid", "b.mid"}, {std::nullopt, std::nullopt, "b.mid", false}},
        {{"song.mid", "-s", "-i"}, {"", std::nullopt, "song.mid", true}},
        // An absolute path is a file name, not the switch of its first letter.
        {{"/home/ich/lied.mid"}, {std::nullopt, std::nullopt, "/home/ich/lied.mid", false}},
        {{"-r/usr/share/tfsresen.rcc"},
         {std::nullopt, "/usr/share/tfsresen.rcc", std::nullopt, false}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += a + " ";
        // EXPECT_EQ lets the loop go on after a mismatch, and the joined arguments tell which row
        // failed.
        EXPECT_EQ(parseCommandLine(c.arguments), c.expected) << joined;
    }
}

} // namespace
