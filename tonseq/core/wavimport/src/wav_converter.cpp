#include "tonseq/wavimport/wav_converter.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "tfcl/exception.hpp"

namespace {

bool isMidiNote(int note)
{
    return note >= MidiFrequencies::C3 && note <= MidiFrequencies::g6;
}

// The tuning table, built only once the arguments have been found usable, so
// that no division by zero or out-of-range note reaches the arithmetic.
MidiFrequencies checkedTable(unsigned sampleRate, unsigned speed, unsigned shortestNote,
                             int lowestTone, int highestTone, double referenceFrequency,
                             int referenceTone)
{
    const bool usable = sampleRate > 0 && sampleRate <= tf::wavimport::maxSampleRate && speed > 0 &&
                        shortestNote > 0 && shortestNote <= 255 && isMidiNote(lowestTone) &&
                        isMidiNote(highestTone) && isMidiNote(referenceTone) &&
                        referenceFrequency > 0.0 && std::isfinite(referenceFrequency);
    if (!usable)
        throw Exception(tf::wavimport::errUnusableParameters);
    return MidiFrequencies(referenceFrequency, referenceTone);
}

// Truncates toward zero into an int; the caller has bounded the value or
// accepts the cap (a minimum chunk beyond INT_MAX compares like INT_MAX).
int truncated(double value)
{
    return static_cast<int>(std::min(value, double{INT_MAX}));
}

} // namespace

template <typename Sample>
WavConverter<Sample>::WavConverter(unsigned sampleRate, unsigned speed, unsigned shortestNote,
                                   int lowestTone, int highestTone, double threshold,
                                   double referenceFrequency, int referenceTone, bool verbose)
    : m_threshold(threshold), m_lowestTone(lowestTone), m_highestTone(highestTone),
      m_table(checkedTable(sampleRate, speed, shortestNote, lowestTone, highestTone,
                           referenceFrequency, referenceTone))
{
    // The bank starts two octaves below the lowest note that may be emitted.
    const int startNote = std::max(lowestTone - 24, 0);
    const double rate = sampleRate;

    // Smallest chunk: ten periods of the start note. Largest: one 1/D note.
    m_minimumChunkSize = truncated(rate * 10 / m_table.getFrequency(startNote));
    const double maximum = rate * 60.0 / speed * (4.0 / shortestNote);
    if (maximum > tf::wavimport::maxChunkSize)
        throw Exception(tf::wavimport::errUnusableParameters);
    m_maximumChunkSize = static_cast<int>(maximum);

    // k: the most parts a 1/D note can be cut into while each part still
    // holds the minimum; at least one.
    const int m = m_minimumChunkSize;
    const int M = m_maximumChunkSize;
    int parts = 1;
    if (m < M / 2) {
        int g = 3;
        while (m < M / g)
            ++g;
        parts = g - 1;
    }
    m_chunkSize = M / parts;
    m_shortestValue = static_cast<int>(shortestNote) * parts;
    m_shortestLength = m_chunkSize * 1000000.0 / rate;

    if (verbose) {
        std::fprintf(stderr, "info: minimum chunk size: %d samples\n", m_minimumChunkSize);
        std::fprintf(stderr, "info: maximum chunk size: %d samples\n", m_maximumChunkSize);
        std::fprintf(stderr, "info: selected chunk size: %d samples\n", m_chunkSize);
        std::fprintf(stderr, "info: length of shortest tone: %.0f \u00b5s\n", m_shortestLength);
        std::fprintf(stderr, "info: value of shortest tone: 1/%d\n", m_shortestValue);
    }

    m_detectors.reserve(12);
    for (int j = 0; j < 12; ++j) {
        const int note = startNote + j;
        // Integer division truncates toward zero: a highest tone less than an
        // octave below the note still tests its base octave.
        m_detectors.emplace_back(sampleRate, m_chunkSize, (highestTone - note) / 12,
                                 m_table.getFrequency(note));
    }
}

template <typename Sample> double WavConverter<Sample>::analyseChunk(const Sample* samples) const
{
    double best = m_threshold;
    double frequency = 0.0;
    for (const ToneDetector& detector : m_detectors)
        detector.detect(samples, best, frequency);
    return frequency;
}

template class WavConverter<std::uint8_t>;
template class WavConverter<std::int16_t>;
