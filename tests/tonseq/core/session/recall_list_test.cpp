/*
 * Checks a most-recent-first list of five file names, in memory and through an ini file. A list
 * reads its entries when constructed and writes them when destroyed, so the tests use inner scopes
 * to fix when the file changes. SettingsProfile looks at the same file from the other side.
 */
#include "tonseq/session/recall_list.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

class RecallListTest : public testing::Test {
protected:
    tf::test::TempDir dir;
    // Built from dir, so dir has to be declared before it.
    std::string ini = dir.file("tonseq.ini");
};

TEST_F(RecallListTest, AddKeepsFiveMostRecentFirst)
{
    RecallList list(ini, "Unbenannt.mid");
    for (const char* name : {"a", "b", "c", "d", "e"})
        list.add(name);
    EXPECT_EQ(list.entries(), (Names{"e", "d", "c", "b", "a"}));
    list.add("f"); // the sixth drops the oldest
    EXPECT_EQ(list.entries(), (Names{"f", "e", "d", "c", "b"}));
    list.add("c"); // a listed name moves to the top, the count stays
    // "c" leaves the fourth place and goes to the front; "f", "e" and "d" each move down one and
    // "b" stays last.
    EXPECT_EQ(list.entries(), (Names{"c", "f", "e", "d", "b"}));
    list.add("C"); // exact comparison: another name
    EXPECT_EQ(list.entries(), (Names{"C", "c", "f", "e", "d"}));
    list.add("Unbenannt.mid"); // never listed
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.entry(0), "C");
    EXPECT_THROW(list.entry(5), tf::session::InvalidRequest);
}

TEST_F(RecallListTest, RoundTripThroughTheIniFile)
{
    {
        RecallList list(ini, "x");
        list.add("/m/eins.mid");
        list.add("/m/zwei.mid");
    } // written when it goes
    EXPECT_EQ(SettingsProfile(ini).readRecallList().names, (Names{"/m/zwei.mid", "/m/eins.mid"}));
    RecallList again(ini, "x");
    EXPECT_EQ(again.entries(), (Names{"/m/zwei.mid", "/m/eins.mid"}));
    // FAIL is reached only if entry(2) returns: with two names the valid indexes are 0 and 1.
    try {
        again.entry(2);
        FAIL();
    } catch (const tf::session::InvalidRequest& failure) {
        EXPECT_STREQ(failure.what(), "Wrong recall Number!");
    }
}

TEST_F(RecallListTest, IncompleteStoredListStartsEmpty)
{
    {
        SettingsProfile profile(ini);
        profile.writeInteger("Anzahl", 3, "Recall");
        profile.writeString("Name 0", "/a.mid", "Recall");
        profile.writeString("Name 1", "/b.mid", "Recall");
    }
    // The stored count is 3 but there is no "Name 2", so the two names present are dropped as
    // well.
    EXPECT_EQ(RecallList(ini, "x").count(), 0u);
}

} // namespace
