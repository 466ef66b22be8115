#pragma once

#include "tfmidi/export.hpp"

// Error numbers thrown by the MIDI library. The stream's own errors (end of
// data and the like, tfcl/errors.hpp) pass through the readers unchanged.
namespace tf::midi {
enum : int {
    errDelayRange = 10,           // a delta time above 0x0FFFFFFF
    errChannelRange = 11,         // a channel above 15
    errKeyRange = 12,             // a key above 127
    errDynamicRange = 13,         // a dynamic (velocity, pressure) above 127
    errControlRange = 18,         // a controller number or value above 127
    errProgramRange = 20,         // a program above 127
    errPressureRange = 22,        // a channel pressure above 127
    errPitchBendRange = 24,       // a pitch bend above 0x3FFF
    errTimeCodeRange = 26,        // a time code above 127
    errPositionRange = 28,        // a song position above 0x3FFF
    errSelectRange = 30,          // a song number above 127
    errNotSystemReset = 33,       // a System Reset read from the sequencer was not 0xFF
    errNotHeaderChunk = 34,       // a file without "MThd" or with a header length other than 6
    errNotTrackChunk = 35,        // a chunk where a track is expected is not "MTrk"
    errUnknownStatus = 36,        // a status byte no message has (or a data byte as status)
    errFileOnlyMessage = 38,      // a meta event used on a plain or sequencer stream
    errSequencerOnlyMessage = 39, // a System Reset used on a plain or file stream
    errMetaEventToSequencer = 45, // a meta event sent to the sequencer
    errTempoTooShort = 46,        // a Set Tempo event with fewer than three content bytes
    errTimeCodeDivision = 47,     // a file whose division is time-code based
};

// What went wrong, in a few words, for every error that reading a MIDI file's
// bytes can end in: the readers' own and the stream's end of data. Null for
// any other number (a failing disk, a wrong call), which a caller describes
// itself.
TFMIDI_EXPORT const char* readErrorText(int number) noexcept;
} // namespace tf::midi
