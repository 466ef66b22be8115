/*
 * Judges from the decoder's path whether two commands were spoken without a pause. A single pass
 * over the segments, in time order, remembers whether a command is still joined to what follows.
 * At each command it collects the neighbouring garbage that is the command's own sound, by
 * comparing phones, and later garbage breaks the join unless it is in that collection. Nothing is
 * kept between calls.
 */
#include "utterance_segment.hpp"

#include "phones.hpp"

#include <algorithm>

namespace tf::speech {

bool isDiphthong(const std::string& phone)
{
    return phone == "EY" || phone == "AY" || phone == "OY" || phone == "OW" || phone == "AW";
}

bool continuesPhone(const std::string& phone, const std::string& garbage)
{
    // Any phone may be drawn out, but only a diphthong may glide on: AY then IH continues, IH then
    // IY does not.
    if (garbage == phone)
        return true;
    const bool close = garbage == "IH" || garbage == "IY" || garbage == "UH" || garbage == "UW";
    return isDiphthong(phone) && close;
}

std::vector<std::size_t> ownSoundBeside(std::span<const Segment> segments, std::size_t at)
{
    const std::vector<std::string> phones = splitPhones(segments[at].phones);
    std::vector<std::size_t> own;
    if (phones.empty())
        return own;
    // Looks only at the nearest segment that is not a transition. Testing before the decrement
    // keeps the unsigned index from wrapping when at is 0.
    for (std::size_t j = at; j-- > 0;) {
        if (segments[j].kind == SegmentKind::Transition)
            continue;
        if (segments[j].kind == SegmentKind::Garbage && segments[j].phones == phones.front())
            own.push_back(j);
        break;
    }
    std::vector<std::size_t> glide;
    int glideFrames = 0;
    for (std::size_t j = at + 1; j < segments.size(); ++j) {
        if (segments[j].kind == SegmentKind::Transition)
            continue;
        if (segments[j].kind != SegmentKind::Garbage ||
            !continuesPhone(phones.back(), segments[j].phones))
            break;
        glide.push_back(j);
        // Both ends are inclusive: frames 10 to 19 are 10 frames.
        glideFrames += segments[j].last - segments[j].first + 1;
    }
    // All or nothing: runs of 20 and 24 frames make 44, over the limit of 43, so neither counts as
    // the command's own.
    if (glideFrames <= maxOwnGlideFrames)
        own.insert(own.end(), glide.begin(), glide.end());
    return own;
}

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
    // what follows; and the garbage that is that command's own glide.
    bool afterCommand = false;
    std::vector<std::size_t> glide;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        switch (s.kind) {
        case SegmentKind::Command:
            if (afterCommand)
                return true;
            afterCommand = true;
            // Replaces the previous command's list. It may also hold the index just before this
            // command, which the loop has already passed.
            glide = ownSoundBeside(segments, i);
            break;
        case SegmentKind::Transition:
            break;
        case SegmentKind::Quiet:
            // Once lost, the join comes back only with the next command.
            afterCommand = afterCommand && allSpeech(s);
            break;
        case SegmentKind::Garbage:
            afterCommand = afterCommand &&
                           std::find(glide.begin(), glide.end(), i) != glide.end() && allSpeech(s);
            break;
        }
    }
    return false;
}

} // namespace tf::speech
