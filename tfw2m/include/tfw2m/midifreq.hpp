#pragma once

#include "tfw2m/export.hpp"

// The frequencies of the 128 MIDI notes, tuned so that one reference note
// sounds at a given frequency, with the band edges between neighbouring notes.
// Immutable after construction; may be read from any thread.
//
// The constant names are note names in German octave naming: C3 is MIDI note
// 0, a1 the 440 Hz tuning note 69, g6 the highest MIDI note 127.
class TFW2M_EXPORT MidiFrequencies {
public:
    static constexpr int C3 = 0;
    static constexpr int a1 = 69;
    static constexpr int g6 = 127;
    static constexpr int INVALID = -1;

    // Builds the table so that `note` sounds at `frequency` hertz. Throws
    // std::invalid_argument unless C3 <= note <= g6 and frequency is a
    // positive finite number: any other reference would leave the table
    // unfilled or write outside it.
    MidiFrequencies(double frequency, int note);

    // The note whose band holds `frequency`; a frequency on an edge belongs to
    // the lower note. INVALID below the lowest band or above the highest.
    int getTone(double frequency) const;

    double getFrequency(int note) const
    {
        return note >= C3 && note <= g6 ? frequencies[note] : 0.0;
    }

    // The edge below note n is bound(n), the edge above it bound(n + 1).
    double bound(int edge) const { return edge >= 0 && edge <= g6 + 1 ? bounds[edge] : 0.0; }

private:
    static constexpr int CIS3 = 1;
    static constexpr int C2 = 12;
    static constexpr int C1 = 24;
    static constexpr int C = 36;
    static constexpr int c = 48;
    static constexpr int c1 = 60;
    static constexpr int c2 = 72;
    static constexpr int c3 = 84;
    static constexpr int c4 = 96;
    static constexpr int c5 = 108;
    static constexpr int g5 = 115;

    // Semitone ratio 2^(1/12) and quarter-tone ratio 2^(1/24), computed when
    // the library is loaded.
    static const double _12root2;
    static const double _24root2;

    // Sets the anchor `note` and the notes it is responsible for: five below
    // and six above, or everything down to C3 (up to g6) for the lowest
    // (highest) anchor.
    void setNeighbors(int note, double frequency);

    double frequencies[128] = {};
    double bounds[129] = {};
};
