#include "utterance_segment.hpp"

namespace tf::speech {

bool commandsRunTogether(std::span<const Segment> segments,
                         const std::function<bool(int)>& speechIn)
{
    const auto allSpeech = [&](const Segment& s) {
        for (int f = s.first; f <= s.last; ++f)
            if (!speechIn(f))
                return false;
        return true;
    };
    // Whether a command came before and nothing since has parted it from
    // what follows.
    bool afterCommand = false;
    for (const Segment& s : segments) {
        switch (s.kind) {
        case SegmentKind::Command:
            if (afterCommand)
                return true;
            afterCommand = true;
            break;
        case SegmentKind::Transition:
            break;
        case SegmentKind::Quiet:
            afterCommand = afterCommand && allSpeech(s);
            break;
        case SegmentKind::Garbage:
            afterCommand = false;
            break;
        }
    }
    return false;
}

} // namespace tf::speech
