/*
 * Checks which names FileFinder returns for a directory and a pattern, in what order, and how it
 * reports the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"
#include "tfcl/file_finder.hpp"
#include "tfsupport/temp_dir.hpp"

namespace {

// next() ends the list by throwing, so the loop leaves only through the catch; any other error
// number fails the test.
std::vector<std::string> all(FileFinder& finder)
{
    std::vector<std::string> names;
    for (;;) {
        try {
            names.push_back(finder.next());
        } catch (const Exception& e) {
            EXPECT_EQ(e.number(), tf::cl::errNoMoreFiles);
            return names;
        }
    }
}

} // namespace

TEST(FileFinder, ListsMatchingFilesSortedByName)
{
    tf::test::TempDir dir;
    for (const char* name : {"b.mid", "a.mid", "C.MID", "notes.txt", ".hidden.mid", "song.mid.bak"})
        tf::test::writeFileBytes(dir.file(name), {0});
    // Matches the pattern but is a directory, so it must not be listed.
    std::filesystem::create_directory(dir.path() / "folder.mid");

    FileFinder finder(dir.path().string(), "*.mid");
    // Matching ignores case, sorting does not: 'C' comes before 'a' in ASCII.
    EXPECT_EQ(all(finder), (std::vector<std::string>{"C.MID", "a.mid", "b.mid"}));
    EXPECT_THROW(finder.next(), Exception);
}

TEST(FileFinder, AMissingDirectoryListsNothing)
{
    FileFinder finder("/nonexistent/tonfolio", "*.mid");
    EXPECT_TRUE(all(finder).empty());
}
