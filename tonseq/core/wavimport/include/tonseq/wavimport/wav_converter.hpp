#pragma once

#include <cstdint>
#include <vector>

#include "tfmidi/track_chunk.hpp"
#include "tfw2m/midifreq.hpp"
#include "tonseq/wavimport/tone_detector.hpp"

class WavHeader;

namespace tf::wavimport {
enum : int {
    // The recording cannot be converted: more than one channel, or a sample
    // size other than 8 or 16 bits.
    errRejected = 1111,
    // Sample rate or settings for which the analysis has no meaning (a rate
    // or speed of 0, a note outside the MIDI range, a chunk too large to hold).
    errUnusableParameters = 1112,
};

// Largest sample rate accepted; a header beyond it is taken as damaged.
inline constexpr unsigned maxSampleRate = 768000;
// Largest chunk accepted, in samples (about six minutes at 44.1 kHz): the
// detectors hold a table of this many doubles each.
inline constexpr int maxChunkSize = 1 << 24;
} // namespace tf::wavimport

// Cuts a recording into chunks of one rhythmic unit each and finds the
// strongest chromatic tone in every chunk. Sample is std::uint8_t (8-bit
// files, silence = 128) or std::int16_t (16-bit files).
//
// The chunk is one shortest note at the given speed, divided into k equal
// parts, where k is the largest count that still leaves every part at least
// ten periods of the lowest analysed note long.
template <typename Sample> class WavConverter {
public:
    // sampleRate R in hertz, speed S in quarter notes per minute,
    // shortestNote D (a 1/D note), lowestTone and highestTone limit the
    // notes emitted, threshold is the minimum amplitude in sample units, and
    // the table is tuned so that referenceTone sounds at referenceFrequency.
    // With verbose set, the chosen sizes are printed as "info:" lines on the
    // standard error stream. Throws Exception errUnusableParameters when the
    // arguments leave the arithmetic meaningless.
    WavConverter(unsigned sampleRate, unsigned speed, unsigned shortestNote, int lowestTone,
                 int highestTone, double threshold, double referenceFrequency, int referenceTone,
                 bool verbose);

    WavConverter(const WavConverter&) = delete;
    WavConverter& operator=(const WavConverter&) = delete;

    // The frequency of the strongest tone in the first chunkSize() samples,
    // a frequency of the tuning table, or 0.0 when nothing exceeds the
    // threshold.
    double analyseChunk(const Sample* samples) const;

    // Reads the remaining samples of the recording chunk by chunk and inserts
    // before `position` the tempo event and one note-on/note-off pair for
    // every run of chunks that report the same note within lowestTone ..
    // highestTone; `division` is the song's ticks per quarter note. Pass the
    // track's end position to append. A short last chunk is analysed too.
    // Throws Exception errRejected when the header does not describe mono
    // samples of this converter's size.
    void convert(WavHeader& header, unsigned short division, MidiTrackChunk& track,
                 MidiTrackChunk::Position position) const;

    // Microseconds per quarter note of the converted song.
    unsigned long tempo() const noexcept;

    int chunkSize() const noexcept { return m_chunkSize; }
    int shortestValue() const noexcept { return m_shortestValue; }
    double shortestLength() const noexcept { return m_shortestLength; }
    int minimumChunkSize() const noexcept { return m_minimumChunkSize; }
    int maximumChunkSize() const noexcept { return m_maximumChunkSize; }
    const MidiFrequencies& table() const noexcept { return m_table; }
    const ToneDetector& detector(int pitchClass) const { return m_detectors.at(pitchClass); }

private:
    int m_chunkSize = 0;
    int m_shortestValue = 0;
    double m_shortestLength = 0.0;
    double m_threshold = 0.0;
    int m_lowestTone = 0;
    int m_highestTone = 0;
    MidiFrequencies m_table;
    std::vector<ToneDetector> m_detectors; // twelve, from the analysis start note up
    int m_minimumChunkSize = 0;
    int m_maximumChunkSize = 0;
};

extern template class WavConverter<std::uint8_t>;
extern template class WavConverter<std::int16_t>;
