#pragma once

#include <cstdint>

class FileIO;

// A delta time in ticks: 0 to 0x0FFFFFFF, the largest value a four-byte
// variable-length quantity holds. Setting a larger value throws
// tf::midi::errDelayRange and keeps the old one.
class MidiDelay {
public:
    static constexpr unsigned long maximum = 0x0FFFFFFF;

    MidiDelay() noexcept = default;
    MidiDelay(const unsigned long value); // NOLINT: converting on purpose
    MidiDelay(const MidiDelay&) noexcept = default;
    MidiDelay& operator=(const unsigned long value);
    MidiDelay& operator=(const MidiDelay&) noexcept = default;

    unsigned long value() const noexcept { return m_value; }
    operator unsigned long() const noexcept { return m_value; } // NOLINT

private:
    std::uint32_t m_value = 0;
};

// The variable-length quantity codec of MIDI files: seven bits a byte, most
// significant group first, bit 7 set on every byte but the last. Reading takes
// any number of bytes (bits shifted out at the top of 32 are lost) and checks
// the range of the result.
FileIO& operator<<(FileIO& stream, const MidiDelay& delay);
FileIO& operator>>(FileIO& stream, MidiDelay& delay);
