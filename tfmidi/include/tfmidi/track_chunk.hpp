#pragma once

#include <string>

#include "tfcl/file_io.hpp"
#include "tfcl/io.hpp"
#include "tfmidi/export.hpp"
#include "tfmidi/list_cursor.hpp"
#include "tfmidi/message.hpp"
#include "tfmidi/owning_list.hpp"

// One MIDI track: its messages in playing order, each with the delta time since
// the one before. The track owns its messages (see tf::midi::OwningList for
// positions, removal and observers).
class TFMIDI_EXPORT MidiTrackChunk : public tf::midi::OwningList<MidiMessage>,
                                     public tf::midi::ListLinks {
public:
    MidiTrackChunk() = default;
    // Copies of the other track's messages and its running status; observers
    // and the place in a song are not copied.
    MidiTrackChunk(const MidiTrackChunk& other);
    // Removes every own message (observers notified), then appends copies of
    // the other's messages and takes its running status.
    MidiTrackChunk& operator=(const MidiTrackChunk& other);
    // Detaches the observers (without notifying them) and deletes the messages.
    ~MidiTrackChunk() = default;

    // The message factory. Reads the status byte when the next byte has bit 7
    // set (it becomes the running status; system and meta status bytes too),
    // else keeps the running status and leaves the data byte in the stream.
    // Returns a new, default-constructed message of the class chosen, channel
    // set for channel messages; its data bytes are still in the stream. Throws
    // tf::midi::errUnknownStatus for 0xF4, 0xF5, 0xF9, 0xFD or a data byte as
    // running status.
    [[nodiscard]] MidiMessage* bestimmeMidiMessage(IO& stream);

    unsigned char runningStatus() const noexcept { return m_runningStatus; }
    void setRunningStatus(unsigned char status) noexcept { m_runningStatus = status; }

    // Playing time in milliseconds, starting at 500000 µs per quarter note and
    // following the Set Tempo events, each message's share computed in 32-bit
    // arithmetic. A division of 0 gives 0: such a track has no time base.
    unsigned long length(const unsigned short division) const;
    // The text of the first track-name (type 3) or copyright (type 2) meta
    // event anywhere in the track; empty when there is none.
    std::string titel() const;
    std::string copyright() const;

    // Merges the other track in by time; on equal times this track's messages
    // come first. The other track is not changed.
    MidiTrackChunk& operator|=(const MidiTrackChunk& other);

    // Internal to the library: replaces the messages with those of `other`
    // (which is left empty), notifying observers of the removed ones.
    void takeMessages(MidiTrackChunk& other);
    // Internal to the library: appends a run of messages (the reader's).
    using OwningList<MidiMessage>::Appender;

private:
    template <class Stream> MidiMessage* chooseMessage(Stream& stream);
    MidiMessage* readFileMessage(FileIO& stream);
    MidiMessage* readOtherMessage(FileIO& stream);
    friend FileIO& operator>>(FileIO& stream, MidiTrackChunk& track);

    unsigned char m_runningStatus = 0x90;
};

// Reads one "MTrk" chunk into the track, whose messages are removed first. One
// stray byte before the identifier is skipped. Throws tf::midi::errNotTrackChunk
// when the identifier is wrong; the messages read before an error stay.
TFMIDI_EXPORT FileIO& operator>>(FileIO& stream, MidiTrackChunk& track);
// Writes one "MTrk" chunk: every message with its delta time and full status
// byte, nothing added or left out.
TFMIDI_EXPORT FileIO& operator<<(FileIO& stream, const MidiTrackChunk& track);

namespace tf::midi {
using TrackCursor = ListCursor<MidiTrackChunk>;
}
