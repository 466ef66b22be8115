/*
 * Checks how a profile file behaves on disk: what opening creates or refuses, what a write leaves
 * of the existing text, mode, link and neighbouring files, and which reason a failure carries.
 * Every test gets a fixture with its own temporary folder, so no state passes between them.
 * Several tests look twice, through the writing object and then through a second object or the raw
 * bytes, because an object's own answer does not prove that the write reached the file.
 */
#include "tfplatform/profile/profile_error.hpp"
#include "tfplatform/profile/profile_file.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using tf::profile::ProfileError;
using tf::profile::ProfileFile;
using Reason = ProfileError::Reason;
using tf::test::fileText;
using tf::test::writeText;

namespace {

// Runs f and returns the reason of the ProfileError it throws. An exception of another type is not
// caught here and fails the test by itself.
template <class F> Reason reasonOf(F&& f)
{
    try {
        f();
    } catch (const ProfileError& error) {
        return error.reason();
    }
    ADD_FAILURE() << "no ProfileError thrown";
    // ADD_FAILURE does not leave the function, so a value is still needed. No test here expects
    // io, so the caller's comparison fails too.
    return Reason::io;
}

class ProfileFileTest : public testing::Test {
protected:
    tf::test::TempDir dir;
    // Built from dir, so it must stay declared after it. It is only a path: the file does not
    // exist until a test creates it.
    std::string name = dir.file("tonseq.ini");
};

} // namespace

TEST_F(ProfileFileTest, OpeningCreatesTheFileAndItsFolder)
{
    const std::string nested = dir.file("config/tonfolio/system.ini");
    ProfileFile profile(nested);
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));
    EXPECT_TRUE(profile.applicationNames().empty());

    EXPECT_EQ(
        reasonOf([&] { ProfileFile(dir.file("absent.ini"), ProfileFile::OpenMode::existing); }),
        Reason::missingEntry);
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.ini")));
}

TEST_F(ProfileFileTest, ValuesSurviveTheFile)
{
    std::string bytes;
    // All 256 byte values in falling order, so the value holds line breaks, '=' and brackets and
    // ends with a zero byte.
    for (int b = 255; b >= 0; --b)
        bytes += static_cast<char>(b);
    {
        ProfileFile profile(name);
        profile.writeString("Daten", bytes, "Binär");
        // The smallest int, written as a difference because 2147483648 does not fit an int.
        profile.writeInteger("Breite", -2147483647 - 1, "Tonfolio Sequencer");
        profile.writeInteger("Höhe", 2147483647, "Tonfolio Sequencer");
        EXPECT_EQ(profile.readString("Daten", "Binär"), bytes); // this object's own write
    }
    const ProfileFile profile(name);
    EXPECT_EQ(profile.readString("Daten", "Binär"), bytes);
    EXPECT_EQ(profile.readInteger("Breite", "Tonfolio Sequencer"), -2147483647 - 1);
    EXPECT_EQ(profile.readInteger("Höhe", "Tonfolio Sequencer"), 2147483647);
    EXPECT_EQ(profile.readString("Höhe", "Tonfolio Sequencer"), "2147483647");
    EXPECT_TRUE(profile.containsKey("Breite", "Tonfolio Sequencer"));
    EXPECT_FALSE(profile.containsKey("Breite", "Binär"));
    EXPECT_EQ(profile.applicationNames(),
              (std::vector<std::string>{"Binär", "Tonfolio Sequencer"}));
}

TEST_F(ProfileFileTest, MissingOrNonIntegerEntriesThrow)
{
    ProfileFile profile(name);
    profile.writeString("Name", "abc", "App");
    EXPECT_EQ(reasonOf([&] { (void)profile.readString("Other", "App"); }), Reason::missingEntry);
    EXPECT_EQ(reasonOf([&] { (void)profile.readString("Name", "Other"); }), Reason::missingEntry);
    EXPECT_EQ(reasonOf([&] { (void)profile.readInteger("Name", "App"); }), Reason::badValue);
}

TEST_F(ProfileFileTest, WritersOfDifferentEntriesKeepEachOthersEntries)
{
    ProfileFile first(name);
    ProfileFile second(name); // opened before the first one writes
    first.writeString("A", "1", "One");
    second.writeString("B", "2", "Two");
    // No application has this name, so nothing is removed, but first must not put back its older
    // picture, which lacks B.
    first.deleteApplication("Nothing");
    const ProfileFile reader(name);
    EXPECT_EQ(reader.readString("A", "One"), "1");
    EXPECT_EQ(reader.readString("B", "Two"), "2");
    EXPECT_EQ(first.readString("B", "Two"), "2"); // a write refreshes the writer's picture
}

TEST_F(ProfileFileTest, DeleteApplicationRemovesOnlyThatApplication)
{
    ProfileFile profile(name);
    profile.writeInteger("Breite", 640, "Tonfolio Sequencer");
    profile.writeInteger("Anzahl", 0, "Recall");
    profile.deleteApplication("Tonfolio Sequencer");
    EXPECT_EQ(profile.applicationNames(), std::vector<std::string>{"Recall"});
    // A fresh object reads the file itself, where the line above asked the object that did the
    // deleting.
    EXPECT_EQ(ProfileFile(name).applicationNames(), std::vector<std::string>{"Recall"});
}

TEST_F(ProfileFileTest, HandEditedTextStaysAsItWasAroundAWrite)
{
    // The spaces after the 0 and the line without '=' must survive byte for byte. Toolbar is the
    // last section, so its new key lands at the end.
    const std::string text = "; written by hand\n[Toolbar]\nAnzeigen = 0   \nnonsense line\n";
    writeText(name, text);
    ProfileFile profile(name);
    profile.writeString("Neu", "1", "Toolbar");
    EXPECT_EQ(fileText(name),
              "; written by hand\n[Toolbar]\nAnzeigen = 0   \nnonsense line\nNeu=1\n");
}

TEST_F(ProfileFileTest, AFileThatIsNoProfileIsNeverWrittenOver)
{
    // The length is given because the bytes contain zeros: without it the string would stop after
    // "MThd", 4 bytes instead of 15.
    const std::string binary("MThd\0\0\0\x06\0\x01\0\x02\x01\xE0\xFF", 15);
    writeText(name, binary);
    EXPECT_EQ(reasonOf([&] { ProfileFile profile(name); }), Reason::notAProfile);

    // Turned into a non-profile after this object opened it: the write refuses too.
    writeText(name, "[App]\nkey=1\n");
    ProfileFile profile(name);
    writeText(name, binary);
    EXPECT_EQ(reasonOf([&] { profile.writeString("key", "2", "App"); }), Reason::notAProfile);
    EXPECT_EQ(fileText(name), binary);

    // A FIFO would block a reader for ever.
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(reasonOf([&] { ProfileFile fromFifo(fifo); }), Reason::notAProfile);
}

TEST_F(ProfileFileTest, AWriteKeepsTheModeAndALinkToTheProfile)
{
    const std::string real = dir.file("real.ini");
    writeText(real, "[App]\nold=1\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, name);

    ProfileFile profile(name);
    profile.writeString("new", "2", "App");

    // Renaming a new file over name itself would have replaced the link and left real.ini without
    // the new key.
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    EXPECT_EQ(fileText(real), "[App]\nold=1\nnew=2\n");
    struct stat status {};
    ASSERT_EQ(::stat(real.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The two entries are real.ini and the link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2); // no temporary file left
}

TEST_F(ProfileFileTest, AWriteClearsTemporariesOfAKilledWriter)
{
    ProfileFile profile(name);
    // Six letters and digits follow ".tmp-" here; the unrelated name has seven characters there,
    // one a hyphen, and must be spared.
    const std::string abandoned = name + ".tmp-Ab12Cd";
    const std::string unrelated = name + ".tmp-keep-me";
    writeText(abandoned, "[half");
    writeText(unrelated, "x");
    profile.writeString("k", "v", "App");
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(std::filesystem::exists(unrelated));
}
