#pragma once

#include <cstdint>

class WaveFileIO;

// The header of a PCM WAV file as the conversion uses it: channel count,
// sample rate and sample size, read from their fixed offsets (22, 24, 34).
// Nothing else of the header is examined. After construction the stream
// stands at byte 44, where the samples begin; everything from there to the
// physical end of the file is delivered as samples.
class WavHeader {
public:
    // Reads the header fields; a file shorter than 44 bytes ends in the
    // stream's end-of-data exception.
    explicit WavHeader(WaveFileIO& stream);

    WavHeader(const WavHeader&) = delete;
    WavHeader& operator=(const WavHeader&) = delete;

    // Reads count × channels × (bitsPerSample / 8) bytes into buffer and
    // returns how many were read: fewer at the end of the file, 0 when
    // nothing was left. End of file and read errors are not errors here.
    int readSamples(int count, unsigned char* buffer);

    std::uint8_t channels = 0;
    std::uint8_t bitsPerSample = 0;
    std::uint32_t sampleRate = 0;
    WaveFileIO& file;
};
