// Reads every file of the fixture corpus: valid/ files must read and survive a
// write-read round trip, invalid/<reason>/ files must throw the reason's number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "tfcl/errors.hpp"
#include "tfmidi/errors.hpp"
#include "tfsupport/temp_dir.hpp"

using namespace tf::midi::test;
namespace fs = std::filesystem;

namespace {

// Keys are the directory names below invalid/, so a new reason directory needs an entry here
// before its files can pass.
const std::map<std::string, int>& reasonNumbers()
{
    static const std::map<std::string, int> numbers = {
        {"not-header-chunk", tf::midi::errNotHeaderChunk},
        {"time-code-division", tf::midi::errTimeCodeDivision},
        {"not-track-chunk", tf::midi::errNotTrackChunk},
        {"unknown-status", tf::midi::errUnknownStatus},
        {"delay-range", tf::midi::errDelayRange},
        {"key-range", tf::midi::errKeyRange},
        {"control-range", tf::midi::errControlRange},
        {"pitch-bend-range", tf::midi::errPitchBendRange},
        {"end-of-data", tf::cl::errEndOfData},
    };
    return numbers;
}

// Returns paths relative to the fixture root, such as valid/a.mid, which the tests join to the
// root again. They are sorted because a directory iterator promises no order, and the test order
// should not depend on the file system.
std::vector<std::string> fixtures(const std::string& sub)
{
    std::vector<std::string> names;
    const fs::path root = fs::path(TF_SMF_FIXTURES) / sub;
    // The iterator would throw on a missing directory; an empty list lets the size test at the end
    // report it instead.
    if (!fs::exists(root))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".mid")
            names.push_back(fs::relative(entry.path(), TF_SMF_FIXTURES).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.size() - 4);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

Bytes fixtureBytes(const std::string& relative)
{
    return tf::test::readFileBytes((fs::path(TF_SMF_FIXTURES) / relative).string());
}

} // namespace

class ValidFixture : public testing::TestWithParam<std::string> {};

TEST_P(ValidFixture, ReadsAndRoundTrips)
{
    const Bytes original = fixtureBytes(GetParam());
    ASSERT_FALSE(original.empty());
    std::unique_ptr<Midi> song;
    // Must stop the test on an error, since song is then still null and is dereferenced below.
    ASSERT_EQ(errorOf([&] { song = readSong(original); }), 0);

    // Whole file through the disk stream too: the same song.
    Midi fromDisk;
    FileIO disk((fs::path(TF_SMF_FIXTURES) / GetParam()).string(), FileIO::modeRead);
    disk >> fromDisk;
    EXPECT_EQ(songBytes(fromDisk), songBytes(*song));

    const Bytes written = songBytes(*song);
    // The file name decides the expectation: a path containing -expanded must be written
    // differently, any other must come back byte for byte.
    const bool expanded = GetParam().find("-expanded") != std::string::npos;
    if (!expanded) {
        EXPECT_EQ(written, original);
    } else {
        EXPECT_NE(written, original);
    }
    // Written bytes read back to the same events and write identically again.
    const auto again = readSong(written);
    // The loop below tests only the end of the second song, so unequal counts would run the first
    // iterator past its end.
    ASSERT_EQ(again->count(), song->count());
    auto a = song->first();
    for (auto b = again->first(); b != again->end(); ++a, ++b)
        EXPECT_EQ(events(**a), events(**b));
    EXPECT_EQ(songBytes(*again), written);
    EXPECT_EQ(again->header(), song->header());

    // Length fails only on a Set Tempo event that is too short.
    const int lengthError = errorOf([&] { (void)song->length(); });
    EXPECT_TRUE(lengthError == 0 || lengthError == tf::midi::errTempoTooShort) << lengthError;
    // The caller owns the merged track. A format 0 song or an empty one gives null.
    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*song).convertToType0());
    const unsigned format = song->header().format();
    EXPECT_EQ(merged != nullptr, format != 0 && !song->isEmpty());
    // Merging formats 1 and 2 must neither drop nor add an event: tracks of 3 and 5 events give 8.
    if (merged != nullptr && (format == 1 || format == 2)) {
        std::size_t total = 0;
        for (const MidiTrackChunk* t : *song)
            total += t->count();
        EXPECT_EQ(merged->count(), total);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ValidFixture, testing::ValuesIn(fixtures("valid")), testName);

class InvalidFixture : public testing::TestWithParam<std::string> {};

TEST_P(InvalidFixture, ThrowsTheNumberOfItsReason)
{
    const fs::path relative(GetParam());
    // The second path component: key-range in invalid/key-range/a.mid.
    const std::string reason = (++relative.begin())->string();
    const auto expected = reasonNumbers().find(reason);
    ASSERT_NE(expected, reasonNumbers().end()) << "no number for reason " << reason;
    const Bytes original = fixtureBytes(GetParam());
    EXPECT_EQ(errorOf([&] { (void)readSong(original); }), expected->second);
    Midi fromDisk;
    EXPECT_EQ(errorOf([&] {
                  FileIO disk((fs::path(TF_SMF_FIXTURES) / GetParam()).string(), FileIO::modeRead);
                  disk >> fromDisk;
              }),
              expected->second);
}

INSTANTIATE_TEST_SUITE_P(Corpus, InvalidFixture, testing::ValuesIn(fixtures("invalid")), testName);

TEST(FixtureCorpus, HasFilesOfEveryKind)
{
    // Without files the suites above would have no cases and could not fail, so a wrong or empty
    // fixture directory is caught here.
    EXPECT_GE(fixtures("valid").size(), 10U);
    EXPECT_GE(fixtures("invalid").size(), 10U);
}
