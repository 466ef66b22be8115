#include "tonseq/wavimport/wav_header.hpp"

#include <algorithm>
#include <climits>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"

WavHeader::WavHeader(WaveFileIO& stream) : file(stream)
{
    unsigned char byte = 0;
    unsigned short word = 0;
    unsigned long value = 0;

    // Of the 16-bit channel and sample size fields only the low byte is
    // kept; their high bytes are skipped.
    file.seek(22);
    file.readChar(channels);
    file.readChar(byte);
    file.readLong(value);
    sampleRate = static_cast<std::uint32_t>(value);
    file.readLong(value); // byte rate
    file.readShort(word); // block alignment
    file.readChar(bitsPerSample);
    file.readChar(byte);
    file.readLong(value); // data chunk tag
    file.readLong(value); // data chunk size: samples run to the end of the file
}

int WavHeader::readSamples(int count, unsigned char* buffer)
{
    if (count <= 0)
        return 0;
    const long long wanted = std::min<long long>(
        static_cast<long long>(count) * channels * (bitsPerSample / 8), INT_MAX);
    int read = 0;
    try {
        while (read < wanted) {
            file.readChar(buffer[read]);
            ++read;
        }
    } catch (const Exception&) {
        // End of file (or a read error): what was read so far is the chunk.
    }
    return read;
}
