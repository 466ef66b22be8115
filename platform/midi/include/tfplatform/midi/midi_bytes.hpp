#pragma once

#include <array>
#include <cstddef>

namespace tf::platform::midi {

// One MIDI message as it travels through the subsystem and its backends:
// status byte first, unused bytes 0. A System Reset is the single byte 0xFF.
using MidiBytes = std::array<unsigned char, 4>;

// How many of the four bytes a message with this status byte uses (1 to 3).
// System exclusive never travels as one record; 0xF0 counts as 1.
constexpr std::size_t midiMessageLength(unsigned char status) noexcept
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        default:
            return 1;
        }
    default:
        return 3;
    }
}

} // namespace tf::platform::midi
