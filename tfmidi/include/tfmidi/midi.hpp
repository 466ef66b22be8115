#pragma once

#include <string>

#include "tfcl/file_io.hpp"
#include "tfmidi/export.hpp"
#include "tfmidi/list_cursor.hpp"
#include "tfmidi/owning_list.hpp"
#include "tfmidi/track_chunk.hpp"

// The header values of a MIDI file.
class TFMIDI_EXPORT MidiHeader {
public:
    // 0: one track; 1: simultaneous tracks; 2: independent pieces, one a track.
    unsigned short format() const noexcept { return m_format; }
    void setFormat(unsigned short format) noexcept { m_format = format; }
    // Ticks per quarter note (bit 15, time-code timing, is refused on reading).
    unsigned short division() const noexcept { return m_division; }
    void setDivision(unsigned short division) noexcept { m_division = division; }

    bool operator==(const MidiHeader&) const noexcept = default;

private:
    unsigned short m_format = 0;
    unsigned short m_division = 480;
};

// A whole MIDI file: the header and the track chunks in file order. The song
// owns its tracks; removing one deletes it and then notifies the observers
// (see tf::midi::OwningList).
class TFMIDI_EXPORT Midi : public tf::midi::OwningList<MidiTrackChunk> {
public:
    Midi() = default;
    ~Midi() = default;

    const MidiHeader& header() const noexcept { return m_header; }
    MidiHeader& header() noexcept { return m_header; }
    void setHeader(const MidiHeader& header) noexcept { m_header = header; }

    // A new single track with every event: format 1 merged by time (on equal
    // times the earlier track first), format 2 the pieces one after another,
    // other formats empty. Null for format 0 or without tracks. The caller owns
    // the result.
    [[nodiscard]] MidiTrackChunk* convertToType0() const;
    // Turns this song into format 0 (nothing to do for format 0 or no tracks).
    void convertToType0();

    // Playing time in milliseconds: format 0 the first track, format 1 the
    // longest track, format 2 the sum of the tracks, other formats 0.
    unsigned long length() const;
    // Title and copyright of the first track; empty without tracks.
    std::string titel() const;
    std::string copyright() const;

private:
    MidiHeader m_header;
};

// Reads a MIDI file from the stream's position and appends its tracks.
// Throws tf::midi::errNotHeaderChunk for a missing "MThd" or a header length
// other than 6, tf::midi::errTimeCodeDivision for a time-code division; errors
// of the tracks and the stream pass through.
TFMIDI_EXPORT FileIO& operator>>(FileIO& stream, Midi& song);
TFMIDI_EXPORT FileIO& operator<<(FileIO& stream, const Midi& song);

namespace tf::midi {
using SongCursor = ListCursor<Midi>;
}
