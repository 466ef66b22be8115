#pragma once

#include <cstddef>

class MidiTrackChunk;

namespace tf::midi {

// Appends to `result` copies of every message of the sources, merged by time.
void mergeByTime(const MidiTrackChunk* const* sources, std::size_t count, MidiTrackChunk& result);

} // namespace tf::midi
