#pragma once

#include "tfmidi/list_cursor.hpp"
#include "tfmidi/midi.hpp"

class MidiTrackChunk;

// Stands on one track ("piece") of a format-2 song. It observes the song's
// track list, so a removed track never leaves it on freed memory.
class PieceCursor {
public:
    // Stands on the song's first track.
    explicit PieceCursor(Midi& song) : m_cursor(song) {}

    // The current piece; null when the song has no track (left).
    MidiTrackChunk* track() const noexcept { return m_cursor.element(); }
    bool hasNext() const noexcept;
    bool hasPrevious() const noexcept;
    // Moving stays on the last (first) track.
    void next() noexcept;
    void previous() noexcept;

private:
    tf::midi::ListCursor<Midi> m_cursor;
};
