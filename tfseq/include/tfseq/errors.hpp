#pragma once

// Error numbers thrown by the sequencer.
namespace tf::seq {
enum : int {
    errReadPastRecord = 40,  // a fifth byte read from a message record
    errWritePastRecord = 41, // a fifth byte written into a message record
    errNoHardware = 42,      // open finds no hardware instance
    errCannotRecord =
        43, // retrieving while the input cannot send (thru: or the output cannot receive)
    errCannotPlay = 44, // sending while the output cannot receive
    errSubsystem = 45,  // a MIDI subsystem operation failed
    errTimer = 46,      // the MIDI timer or delay failed
};
} // namespace tf::seq
