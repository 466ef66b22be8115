/*
 * Turns a RIFF WAVE file into mono 16-bit samples at engineSampleRate. The chunks are walked in
 * file order: the format must come before the audio, other chunks are skipped, and the first data
 * chunk ends the walk. Its channels are averaged into one and the result is resampled. Every
 * refusal throws WaveFileError through one helper, while a data chunk without a whole frame gives
 * an empty result.
 */
#include "wave_file.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tf::speech {
namespace {

// Builds the value from its lowest byte up, whatever the host's byte order or the pointer's
// alignment. The casts come before the shifts because a top byte of 128 or more would not fit a
// signed int.
std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, std::uint32_t rate)
{
    if (rate == engineSampleRate || in.empty())
        return in;
    // Input samples per output sample. At half the engine's rate it is 0.5, so output 3 lies at
    // position 1.5, midway between in[1] and in[2].
    const double step = static_cast<double>(rate) / engineSampleRate;
    // Rounding down keeps every position below in.size(), so in[k] exists.
    const auto count = static_cast<std::size_t>(static_cast<double>(in.size()) / step);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double position = static_cast<double>(i) * step;
        const auto k = static_cast<std::size_t>(position);
        const double fraction = position - static_cast<double>(k);
        const double a = in[k];
        // The last input sample has no successor and is held.
        const double b = k + 1 < in.size() ? in[k + 1] : a;
        out[i] = static_cast<std::int16_t>(a + (b - a) * fraction);
    }
    return out;
}

// Being noreturn, it lets the checks below stand as plain statements with nothing after them.
[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw WaveFileError("audio file " + path + ": " + reason + " (taken: " + acceptedAudioFiles +
                        ")");
}

std::string encodingName(std::uint16_t encoding, std::uint16_t bits)
{
    switch (encoding) {
    case 1:
        return std::to_string(bits) + "-bit PCM";
    case 3:
        return std::to_string(bits) + "-bit floating point";
    case 6:
        return "A-law";
    case 7:
        return "mu-law";
    default:
        return "encoding " + std::to_string(encoding);
    }
}

} // namespace

std::vector<std::int16_t> readWaveFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path, "cannot be opened");
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        fail(path, "not a RIFF WAVE file");

    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    // Left only by returning the samples or by fail; running out of chunks ends in "no audio
    // data".
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            fail(path, "no audio data");
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below reach up to byte 15, so 16 bytes are the least that will do.
            if (size < 16)
                fail(path, "damaged format chunk");
            // The basic format, and for the extensible kind the sub-format's
            // encoding, which sits 24 bytes in.
            unsigned char format[26] = {};
            const std::size_t wanted = std::min<std::size_t>(size, sizeof format);
            if (!in.read(reinterpret_cast<char*>(format), static_cast<std::streamsize>(wanted)))
                fail(path, "damaged format chunk");
            // Skips the rest of the chunk and the pad byte that follows an odd size. For a size of
            // 40, 26 bytes were read and 14 are skipped.
            in.seekg(static_cast<std::streamoff>(size - wanted + (size & 1)), std::ios::cur);
            std::uint16_t encoding = le16(format);
            channels = le16(format + 2);
            rate = le32(format + 4);
            const std::uint16_t bits = le16(format + 14);
            if (encoding == 0xFFFE) {
                if (wanted < 26)
                    fail(path, "damaged format chunk");
                encoding = le16(format + 24);
            }
            if (encoding != 1 || bits != 16)
                fail(path, encodingName(encoding, bits) + " is not taken");
            if (channels == 0)
                fail(path, "no channels");
            // The lower bound also keeps the rate from being 0, which resample would divide by.
            if (rate < 4000 || rate > 192000)
                fail(path, "a sample rate of " + std::to_string(rate) + " Hz is not taken");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                fail(path, "audio data before the format");
            std::vector<unsigned char> bytes;
            // Read what is there; a size field larger than the file is cut.
            constexpr std::size_t piece = 1 << 16;
            std::size_t remaining = size;
            // Growing piece by piece ties memory to the bytes really present, not to the size the
            // header claims. A short read is trimmed to what arrived and ends the loop through the
            // stream's state.
            while (remaining > 0 && in) {
                const std::size_t old = bytes.size();
                bytes.resize(old + std::min(piece, remaining));
                in.read(reinterpret_cast<char*>(bytes.data() + old),
                        static_cast<std::streamsize>(bytes.size() - old));
                bytes.resize(old + static_cast<std::size_t>(in.gcount()));
                remaining -= std::min(piece, remaining);
            }
            // Only whole frames count: 10 bytes of stereo are two frames, and the last 2 bytes are
            // dropped.
            const std::size_t frames = bytes.size() / (std::size_t{2} * channels);
            std::vector<std::int16_t> mono(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                // An int is wide enough: 65535 channels of -32768 sum to -2147450880.
                int sum = 0;
                for (std::uint16_t c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(le16(&bytes[(f * channels + c) * 2]));
                mono[f] = static_cast<std::int16_t>(sum / channels);
            }
            return resample(mono, rate);
        } else {
            // Moves over the chunk and its padding: a size of 5 skips 6 bytes.
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

} // namespace tf::speech
