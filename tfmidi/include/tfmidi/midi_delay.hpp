#pragma once

#include <cstddef>
#include <cstdint>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/errors.hpp"
#include "tfmidi/export.hpp"

// A delta time in ticks: 0 to 0x0FFFFFFF, the largest value a four-byte
// variable-length quantity holds. Setting a larger value throws
// tf::midi::errDelayRange and keeps the old one.
class TFMIDI_EXPORT MidiDelay {
public:
    static constexpr unsigned long maximum = 0x0FFFFFFF;

    MidiDelay() noexcept = default;
    MidiDelay(const unsigned long value) { *this = value; } // NOLINT: converting on purpose
    MidiDelay(const MidiDelay&) noexcept = default;
    MidiDelay& operator=(const unsigned long value)
    {
        if (value > maximum)
            throw Exception(tf::midi::errDelayRange);
        m_value = static_cast<std::uint32_t>(value);
        return *this;
    }
    MidiDelay& operator=(const MidiDelay&) noexcept = default;

    unsigned long value() const noexcept { return m_value; }
    operator unsigned long() const noexcept { return m_value; } // NOLINT

private:
    std::uint32_t m_value = 0;
};

namespace tf::midi {
// The variable-length quantity codec of MIDI files: seven bits a byte, most
// significant group first, bit 7 set on every byte but the last. Reading takes
// any number of bytes (bits shifted out at the top of 32 are lost) and checks
// the range of the result.
// (All are inline: the track reader and writer code one per event.)

// Encodes into `bytes`, which has room for four; returns how many it took.
inline std::size_t encodeDelay(const MidiDelay& delay, unsigned char* bytes) noexcept
{
    const auto v = static_cast<std::uint32_t>(delay.value());
    std::size_t n = 0;
    if ((v & 0x0FE00000U) != 0)
        bytes[n++] = static_cast<unsigned char>((v >> 21) | 0x80);
    if ((v & 0x0FFFC000U) != 0)
        bytes[n++] = static_cast<unsigned char>(((v >> 14) & 0x7F) | 0x80);
    if ((v & 0x0FFFFF80U) != 0)
        bytes[n++] = static_cast<unsigned char>(((v >> 7) & 0x7F) | 0x80);
    bytes[n++] = static_cast<unsigned char>(v & 0x7F);
    return n;
}
} // namespace tf::midi

inline FileIO& operator<<(FileIO& stream, const MidiDelay& delay)
{
    unsigned char bytes[4];
    return stream.write(bytes, tf::midi::encodeDelay(delay, bytes));
}
inline FileIO& operator>>(FileIO& stream, MidiDelay& delay)
{
    std::uint32_t v = 0;
    unsigned char b = 0;
    do {
        stream.get(b);
        v = (v << 7) + (b & 0x7FU);
    } while ((b & 0x80) != 0);
    delay = v;
    return stream;
}
