/*
 * Turns one short MIDI message into the matching FluidSynth call by splitting its status byte into
 * kind and channel. FluidSynth's own results are ignored, so true means the kind was recognised,
 * not that the call succeeded.
 */
#include "tfplatform/midi/synth/synth_engine.hpp"

#include <fluidsynth.h>

namespace tf::platform::midi::synth {

bool applyMessage(fluid_synth_t* synth, const MidiBytes& message) noexcept
{
    const int status = message[0];
    const int channel = status & 0x0F;
    const int data1 = message[1] & 0x7F;
    const int data2 = message[2] & 0x7F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, data1);
        return true;
    case 0x90: // velocity 0 is a note-off; FluidSynth treats it so
        fluid_synth_noteon(synth, channel, data1, data2);
        return true;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        return true;
    case 0xB0: // includes 120 All Sound Off and 123 All Notes Off, which FluidSynth handles
        fluid_synth_cc(synth, channel, data1, data2);
        return true;
    case 0xC0:
        fluid_synth_program_change(synth, channel, data1);
        return true;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, data1);
        return true;
    case 0xE0:
        // The low seven bits come first: data bytes 0x00 and 0x40 give 64 << 7 = 8192, the centre
        // position.
        fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
        return true;
    default:
        break;
    }
    // System messages all mask to 0xF0 above, so Reset needs the full status byte.
    if (status == 0xFF) {
        fluid_synth_system_reset(synth);
        return true;
    }
    return false;
}

} // namespace tf::platform::midi::synth
