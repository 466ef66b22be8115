#pragma once

#include "tfplatform/midi/subsystem.hpp"

namespace tf::seq {

// The process-wide MIDI subsystem every part of the sequencer talks to.
inline platform::midi::Subsystem& midiSubsystem()
{
    return platform::midi::Subsystem::instance();
}

} // namespace tf::seq
