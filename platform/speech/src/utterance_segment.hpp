#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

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

// The longest glide out of a command's final sound that is still that sound,
// in frames. The slow voices of the tuning and evaluation sets glide out of
// the EY of "play" for up to 300 ms (espeak-ng's American voices, heard as
// UW and IY), a held-back voice in fan noise for 380 ms (the noise after the
// word drawing the glide out); a "glide" of 470 ms was the rest of a longer
// word ("previous piece" heard as play and a long UW). Halfway between.
inline constexpr int maxOwnGlideFrames = 43;

// Whether phone is a diphthong of the acoustic model's phone set.
bool isDiphthong(const std::string& phone);

// Whether a garbage phone right after a command that ends in phone is that
// phone going on: the same phone drawn out (flite's long final EY of
// "play"), or the glide out of a diphthong, which the model may hear as a
// run of close vowels, front or back (EY gliding into IH; espeak-ng's long
// "play" as EY, then UW and IY).
bool continuesPhone(const std::string& phone, const std::string& garbage);

// The garbage phones beside the command at segments[at] that are its own
// sound: the one just before it that repeats its first phone, and the whole
// run just after it that continues its last, when that run takes no more
// than maxOwnGlideFrames (a longer one is speech of its own).
std::vector<std::size_t> ownSoundBeside(std::span<const Segment> segments, std::size_t at);

// Whether two commands of the path follow each other without a pause:
// nothing but null transitions between them, or only silence that carries
// speech in every frame (speechIn(frame)), or the first command's own glide
// (see ownSoundBeside) carrying speech in every frame. Commands said one
// after the other have a moment of quiet between them; two commands run
// together are ordinary speech that happens to fit them, and the decoder may
// take part of a loud, steady sound inside a word for silence ("previous"
// heard as "play", silence, "play") or for the glide out of the first
// ("play", UW, "play"). Other garbage between two commands parts them: the
// rules about speech beside a command judge that.
bool commandsRunTogether(std::span<const Segment> segments,
                         const std::function<bool(int)>& speechIn);

} // namespace tf::speech
