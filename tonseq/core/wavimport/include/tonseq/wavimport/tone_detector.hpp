#pragma once

#include <vector>

// Measures how strongly one pitch class sounds in a chunk of samples: the
// chunk is correlated with a sine and a cosine at the detector's base
// frequency and at each octave above it. The window is the longest run of
// whole base periods that fits in a chunk, so every tested frequency is an
// exact bin of the window and a constant offset (the 128 of 8-bit silence)
// contributes nothing.
class ToneDetector {
public:
    // sampleRate R, chunkSize K samples, octaves tested above the base
    // octave (a negative count tests nothing), baseFrequency in hertz.
    ToneDetector(unsigned sampleRate, int chunkSize, int octaves, double baseFrequency);

    // Raises `best` and sets `frequency` when a component of one of the
    // octaves correlates more strongly than `best`. Comparisons are strict,
    // so on equal values the earlier candidate (lower octave, cosine before
    // sine, earlier detector) keeps the lead. Sample is std::uint8_t or
    // std::int16_t; only the first windowLength() samples are read.
    template <typename Sample>
    void detect(const Sample* samples, double& best, double& frequency) const;

    int windowLength() const noexcept { return m_windowLength; }
    int basePeriods() const noexcept { return m_basePeriods; }
    int octaves() const noexcept { return m_octaves; }
    double baseFrequency() const noexcept { return m_baseFrequency; }

private:
    int m_windowLength = 0;
    double m_angleStep = 0.0;
    std::vector<double> m_sineTable;
    int m_basePeriods = 0;
    int m_octaves = 0;
    double m_baseFrequency = 0.0;
};
