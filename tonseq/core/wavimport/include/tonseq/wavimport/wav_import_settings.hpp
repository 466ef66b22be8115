#pragma once

#include <cstdint>

// The seven settings of a WAV-to-MIDI conversion, with their defaults.
struct WavImportSettings {
    std::uint8_t referenceTone = 69;        // MIDI note that sounds at referenceFrequency
    std::uint8_t lowestTone = 48;           // lowest MIDI note emitted
    std::uint8_t highestTone = 72;          // highest MIDI note emitted
    std::uint16_t referenceFrequency = 440; // hertz
    std::uint16_t volume = 300;             // detection threshold in hundredths of a sample unit
    std::uint16_t speed = 120;              // quarter notes per minute
    std::uint8_t shortestNote = 8;          // note value of the shortest note: 8 = eighth

    friend bool operator==(const WavImportSettings&, const WavImportSettings&) = default;
};
