#pragma once

#include <cstddef>

class MidiTrackChunk;

namespace tf::midi {

// Appends to `result` copies of every message of the sources, merged by time.
void mergeByTime(const MidiTrackChunk* const* sources, std::size_t count, MidiTrackChunk& result);

// Appends copies of every message of `from` to `to`.
void appendCopies(const MidiTrackChunk& from, MidiTrackChunk& to);

} // namespace tf::midi
