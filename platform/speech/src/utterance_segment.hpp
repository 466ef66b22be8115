#pragma once

#include <functional>
#include <span>
#include <string>

namespace tf::speech {

// A segment of the decoder's best path through an utterance: a command, a
// garbage phone (or filler word, or the decoder's own noise word), silence,
// or one of the grammar's null transitions.
enum class SegmentKind { Command, Garbage, Quiet, Transition };

struct Segment {
    int first;
    int last;
    SegmentKind kind;
    std::string phones;     // a command's or garbage phone's
    bool wholeWord = false; // a filler or neighbour: a garbage word however short
};

// Whether two commands of the path follow each other without a pause:
// nothing but null transitions between them, or only silence that carries
// speech in every frame (speechIn(frame)). Commands said one after the
// other have a moment of quiet between them; two commands run together are
// ordinary speech that happens to fit them, and the decoder may take part
// of a loud, steady sound inside a word for silence ("previous" heard as
// "play", silence, "play"). Garbage between two commands parts them: the
// rules about speech beside a command judge that.
bool commandsRunTogether(std::span<const Segment> segments,
                         const std::function<bool(int)>& speechIn);

} // namespace tf::speech
