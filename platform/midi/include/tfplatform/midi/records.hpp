#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The records exchanged with the MIDI subsystem: fixed-size byte blocks whose
// numbers are little-endian unsigned 32-bit values.
namespace tf::platform::midi {

using ClassRecord = std::array<unsigned char, 48>;    // 4-7 number, 8.. name
using InstanceRecord = std::array<unsigned char, 52>; // 4-7 number, 8-11 class, 48-51 attributes
using NameBuffer = std::array<unsigned char, 32>;     // zero-terminated name
using MessageRecord =
    std::array<unsigned char, 16>; // 0-3 source, 4-11 two fields, 12-15 MIDI bytes

namespace record {
enum : std::size_t {
    classNumber = 4,
    className = 8,
    instanceNumber = 4,
    instanceClass = 8,
    instanceAttributes = 48,
    messageSource = 0,
    messageBytes = 12,
};
enum : std::uint32_t { canReceive = 1, canSend = 2 };
} // namespace record

inline std::uint32_t readLe32(const unsigned char* bytes) noexcept
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void writeLe32(unsigned char* bytes, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A zero-filled name buffer holding `name`, cut to 31 bytes.
inline NameBuffer makeName(std::string_view name) noexcept
{
    NameBuffer buffer{};
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), buffer.size() - 1));
    return buffer;
}

// The text of a zero-terminated buffer (the whole buffer when it has no zero).
template <std::size_t N>
std::string_view nameOf(const std::array<unsigned char, N>& bytes, std::size_t offset = 0) noexcept
{
    const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
    const std::size_t room = N - offset;
    return std::string_view(text, strnlen(text, room));
}

// The setup block. Its two result addresses are pointers of this platform's
// width, so the block is 8 + 2 pointers + 16 reserved bytes long, and its
// first field holds that length.
struct SetupBlock {
    std::uint32_t length = sizeof(SetupBlock);
    std::uint32_t* result = nullptr;
    void** handle = nullptr;
    unsigned char reserved[16] = {};
};

} // namespace tf::platform::midi
