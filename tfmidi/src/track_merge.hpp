#pragma once

#include <cstddef>

class MidiMessage;
class MidiTrackChunk;

namespace tf::midi {

// Appends to `result` copies of every message of the sources, merged by time.
void mergeByTime(const MidiTrackChunk* const* sources, std::size_t count, MidiTrackChunk& result);

// A new copy of the message (as message.copy() makes), the caller owns it.
MidiMessage* copyMessage(const MidiMessage& message);
// Appends copies of every message of `from` to `to`.
void appendCopies(const MidiTrackChunk& from, MidiTrackChunk& to);

} // namespace tf::midi
