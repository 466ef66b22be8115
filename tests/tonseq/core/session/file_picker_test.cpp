#include "tonseq/session/file_picker.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using tf::session::FilePicker;

TEST(FilePickerTest, WalkCountsOnFromTheLastDraw)
{
    const std::vector<std::string> listing{"a.mid", "b.mid", "c.mid"};
    FilePicker picker(1);
    // n = r*50/32767 + s: r = 32767 gives 50, the 50th name of a walk over
    // three names that starts again at the end is the second.
    EXPECT_EQ(picker.pickIndex(listing, 32767), 1u);
    EXPECT_EQ(picker.lifetimeCounter(), 50u);
    // r = 0 now gives n = 50 again: s carries over.
    EXPECT_EQ(picker.pickIndex(listing, 0), 1u);
    EXPECT_EQ(picker.pickIndex(listing, 1000), (50u + 1000 * 50 / 32767 - 1) % 3);
    EXPECT_EQ(picker.pickIndex({}, 5), std::nullopt);
}

TEST(FilePickerTest, FirstDrawOfZeroTakesTheFirstName)
{
    FilePicker picker(1);
    EXPECT_EQ(picker.pickIndex({"a.mid", "b.mid"}, 0), 0u);
    EXPECT_EQ(picker.lifetimeCounter(), 0u);
}

TEST(FilePickerTest, PicksOnlyMidiFilesOfTheFolder)
{
    tf::test::TempDir dir;
    EXPECT_EQ(FilePicker(3).pick(dir.path().string()), std::nullopt); // nothing to pick: ends
    EXPECT_EQ(FilePicker(3).pick(dir.file("missing")), std::nullopt);
    std::ofstream(dir.file("Lied.MID")) << "x";
    std::ofstream(dir.file("notes.txt")) << "x";
    FilePicker picker(3);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(picker.pick(dir.path().string()), dir.file("Lied.MID"));
    EXPECT_EQ(FilePicker::directoryOf("/m/a.mid"), "/m");
    EXPECT_EQ(FilePicker::directoryOf("a.mid"), "");
}

} // namespace
