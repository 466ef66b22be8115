// Whether the commands of a decoded path were said one after the other or
// run together, from the path's segments and which frames carry speech.

#include "utterance_segment.hpp"

#include <gtest/gtest.h>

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
Segment garbage(int first, int last)
{
    return Segment{first, last, SegmentKind::Garbage, "UH"};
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

TEST(CommandsRunTogether, OnlyAPauseOrGarbagePartsTwoCommands)
{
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

} // namespace
