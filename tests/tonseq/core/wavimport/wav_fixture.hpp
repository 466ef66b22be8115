/*
 * Builds the WAV images and sample data for the import tests in memory. The sine functions return
 * raw sample bytes, concat joins such pieces into a recording, and wavFile puts the header in
 * front. samples16 turns the bytes of sine16 back into numbers for tests that call the analysis
 * without a file.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tfsupport/byte_builder.hpp"
#include "tfsupport/temp_dir.hpp"

namespace tf::test {

// A PCM WAV file image: the 44-byte header followed by the given sample bytes.
inline std::vector<unsigned char> wavFile(unsigned channels, std::uint32_t sampleRate,
                                          unsigned bitsPerSample,
                                          const std::vector<unsigned char>& samples)
{
    // Bytes for one sample on all channels: 2 * 24 / 8 = 6. Multiplying first keeps the integer
    // division exact for the sizes used.
    const unsigned blockAlign = channels * bitsPerSample / 8;
    // The image is exactly 44 bytes plus the samples, which the tests of short files count on. The
    // 36 is the rest of the header after the first 8 bytes.
    return ByteBuilder()
        .text("RIFF")
        .u32le(static_cast<std::uint32_t>(36 + samples.size()))
        .text("WAVEfmt ")
        .u32le(16)
        .u16le(1)
        .u16le(channels)
        .u32le(sampleRate)
        .u32le(sampleRate * blockAlign)
        .u16le(blockAlign)
        .u16le(bitsPerSample)
        .text("data")
        .u32le(static_cast<std::uint32_t>(samples.size()))
        .append(samples);
}

// count samples of amplitude × sin(2π f t), as 16-bit little-endian words.
inline std::vector<unsigned char> sine16(double hertz, double amplitude, std::uint32_t sampleRate,
                                         std::size_t count)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // Computed from the index instead of added up, so no rounding error grows over a long
        // recording.
        const double t = static_cast<double>(i) / sampleRate;
        // The amplitude must not exceed 32767, or the rounded value no longer fits.
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hertz * t)));
        // Unsigned, so the shift yields the plain high byte: -2 is 0xFFFE and is stored as FE FF.
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

// count samples of 128 + amplitude × sin(2π f t), as unsigned bytes.
inline std::vector<unsigned char> sine8(double hertz, double amplitude, std::uint32_t sampleRate,
                                        std::size_t count)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // With an amplitude of 100 the bytes run from 28 to 228; above 127 they would leave the
        // range of a byte.
        bytes.push_back(static_cast<unsigned char>(
            std::lround(128.0 + amplitude * std::sin(2.0 * std::numbers::pi * hertz * t))));
    }
    return bytes;
}

inline std::vector<std::int16_t> samples16(const std::vector<unsigned char>& bytes)
{
    // An odd last byte is dropped by the division.
    std::vector<std::int16_t> out(bytes.size() / 2);
    // The bytes are joined as int and then narrowed, which restores the sign: FE FF gives 65534
    // and so -2.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

inline std::vector<unsigned char> concat(std::vector<unsigned char> a,
                                         const std::vector<unsigned char>& b)
{
    // The first argument is a copy, so the caller's pieces stay unchanged and can be used again,
    // even as both arguments.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace tf::test
