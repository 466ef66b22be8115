// Whether the commands of a decoded path were said one after the other or
// run together, from the path's segments and which frames carry speech; and
// which garbage beside a command is its own sound.

#include "utterance_segment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using tf::speech::Segment;
using tf::speech::SegmentKind;

Segment command(int first, int last)
{
    return Segment{first, last, SegmentKind::Command, "P L EY"};
}
Segment quiet(int first, int last)
{
    return Segment{first, last, SegmentKind::Quiet, ""};
}
Segment garbage(int first, int last, const char* phone = "AH")
{
    return Segment{first, last, SegmentKind::Garbage, phone};
}
Segment transition(int at)
{
    return Segment{at, at - 1, SegmentKind::Transition, ""};
}

struct Case {
    const char* what;
    std::vector<Segment> path;
    std::set<int> speechFrames;
    bool runTogether;
};

TEST(CommandsRunTogether, OnlyAPauseOrGarbageNotTheirOwnGlidePartsTwoCommands)
{
    const int longestGlide = tf::speech::maxOwnGlideFrames;
    // Speech in every frame from 10 to 59; quiet around it.
    std::set<int> loud;
    for (int f = 10; f < 60; ++f)
        loud.insert(f);
    const std::vector<Case> cases = {
        {"one command", {quiet(0, 9), command(10, 30), quiet(31, 80)}, loud, false},
        {"back to back", {command(10, 30), command(31, 50)}, loud, true},
        {"a null transition only", {command(10, 30), transition(31), command(31, 50)}, loud, true},
        {"silence that carries speech throughout",
         {command(10, 30), quiet(31, 38), command(39, 58)},
         loud,
         true},
        {"through a transition and two such silences",
         {command(10, 25), quiet(26, 30), transition(31), quiet(31, 35), command(36, 58)},
         loud,
         true},
        {"one quiet frame in the silence is a pause",
         {command(10, 30), quiet(31, 38), command(39, 58)},
         [&] {
             std::set<int> s = loud;
             s.erase(35);
             return s;
         }(),
         false},
        {"a real pause", {command(10, 30), quiet(31, 99), command(100, 120)}, loud, false},
        {"garbage between them", {command(10, 30), garbage(31, 38), command(39, 58)}, loud, false},
        {"only the first one's glide, loud throughout",
         {command(10, 30), garbage(31, 36, "UW"), transition(37), command(37, 58)},
         loud,
         true},
        {"its glide, then silence that carries speech",
         {command(10, 25), garbage(26, 30, "IY"), quiet(31, 35), command(36, 58)},
         loud,
         true},
        {"a glide with quiet frames is a pause",
         {command(10, 30), garbage(31, 62, "UW"), command(63, 80)},
         loud,
         false},
        {"a glide that goes on too long is speech of its own",
         {command(10, 12), garbage(13, 13 + longestGlide, "UW"), command(14 + longestGlide, 59)},
         loud,
         false},
        {"speech-filled silence after the last command",
         {command(10, 30), quiet(31, 40)},
         loud,
         false},
    };
    for (const Case& c : cases) {
        const bool together = tf::speech::commandsRunTogether(
            c.path, [&](int frame) { return c.speechFrames.contains(frame); });
        EXPECT_EQ(together, c.runTogether) << c.what;
    }
}

// After a command ending in a diphthong, the run of close vowels the model
// hears its glide as (or its last phone drawn out) is the command's own
// sound, as long as a slow speaker's glide takes; the phone repeating its
// first one just before it too. Other phones, and a run longer than that,
// are speech beside it.
TEST(OwnSoundBeside, TheGlideOutOfTheLastPhoneUpToASlowSpeakersLength)
{
    const int longest = tf::speech::maxOwnGlideFrames;
    struct OwnCase {
        const char* what;
        std::vector<Segment> path; // the command is the first Command segment
        std::vector<std::size_t> own;
    };
    const std::vector<OwnCase> cases = {
        {"a glide of two close vowels",
         {command(0, 20), garbage(21, 30, "UW"), garbage(31, 40, "IY"), quiet(41, 60)},
         {1, 2}},
        {"the last phone drawn out", {command(0, 20), garbage(21, 30, "EY")}, {1}},
        {"a glide as long as the longest", {command(0, 20), garbage(21, 20 + longest, "UW")}, {1}},
        {"one frame longer", {command(0, 20), garbage(21, 21 + longest, "UW")}, {}},
        {"split in two and too long together",
         {command(0, 20), garbage(21, 40, "UW"), transition(41), garbage(41, 21 + longest, "IH")},
         {}},
        {"another phone ends the glide",
         {command(0, 20), garbage(21, 30, "UW"), garbage(31, 40, "S"), garbage(41, 50, "IY")},
         {1}},
        {"the first phone repeated before it",
         {garbage(0, 9, "P"), command(10, 30), garbage(31, 35, "T")},
         {0}},
        {"nothing glides out of a plosive",
         {Segment{0, 20, SegmentKind::Command, "S T AA P"}, garbage(21, 30, "UW")},
         {}},
    };
    for (const OwnCase& c : cases) {
        const auto at = static_cast<std::size_t>(
            std::find_if(c.path.begin(), c.path.end(),
                         [](const Segment& s) { return s.kind == SegmentKind::Command; }) -
            c.path.begin());
        EXPECT_EQ(tf::speech::ownSoundBeside(c.path, at), c.own) << c.what;
    }
}

} // namespace
