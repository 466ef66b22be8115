#include "tfw2m/midifreq.hpp"

#include <cmath>
#include <stdexcept>

const double MidiFrequencies::_12root2 = std::pow(2.0, 1.0 / 12.0);
const double MidiFrequencies::_24root2 = std::pow(2.0, 1.0 / 24.0);

MidiFrequencies::MidiFrequencies(double frequency, int note)
{
    if (note < C3 || note > g6 || !(frequency > 0.0) || !std::isfinite(frequency))
        throw std::invalid_argument("MidiFrequencies: reference note or frequency out of range");

    // The anchors are exact octaves of the reference, each halved or doubled
    // from the one before.
    double v = frequency;
    for (int a = note; a >= C3; a -= 12) {
        setNeighbors(a, v);
        v = v * 0.5;
    }
    v = frequency + frequency;
    for (int a = note + 12; a <= g6; a += 12) {
        setNeighbors(a, v);
        v = v + v;
    }

    // Each edge lies a quarter tone above the note below it.
    bounds[0] = frequencies[0] / _24root2;
    for (int i = 0; i <= g6; ++i)
        bounds[i + 1] = frequencies[i] * _24root2;
}

void MidiFrequencies::setNeighbors(int note, double frequency)
{
    frequencies[note] = frequency;

    // Neighbours come from repeated division and multiplication, so the
    // values match what the table has always produced bit for bit.
    double g = frequency / _12root2;
    for (int i = note - 1; i >= C3 && !(i < note - 5 && note >= C2); --i) {
        frequencies[i] = g;
        g = g / _12root2;
    }
    g = frequency * _12root2;
    for (int j = note + 1; j <= g6 && !(j > note + 6 && note <= g5); ++j) {
        frequencies[j] = g;
        g = g * _12root2;
    }
}

int MidiFrequencies::getTone(double frequency) const
{
    if (frequency < bounds[0])
        return INVALID;
    if (frequency > bounds[g6 + 1])
        return INVALID;
    for (int i = 1; i <= g6 + 1; ++i) {
        if (frequency <= bounds[i])
            return i - 1;
    }
    return INVALID; // NaN compares false with every edge
}
