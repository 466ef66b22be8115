/*
 * Assembles byte vectors for tests through chained calls that append to one vector, so the order
 * of the calls is the order of the bytes. The fixed-width numbers are split into bytes and passed
 * to bytes(), highest byte first unless the name ends in "le".
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tf::test {

// Builds byte fixtures a reviewer can read:
//   ByteBuilder().text("MTrk").u32(7).vlq(0).bytes({0x90, 0x3C, 0x40})
class ByteBuilder {
public:
    // Keeps the low 8 bits of each value.
    ByteBuilder& bytes(std::initializer_list<unsigned> values)
    {
        for (unsigned v : values)
            m_bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    ByteBuilder& text(std::string_view s)
    {
        for (char c : s)
            m_bytes.push_back(static_cast<unsigned char>(c));
        return *this;
    }
    ByteBuilder& u16(unsigned v) { return bytes({(v >> 8) & 0xFF, v & 0xFF}); }
    ByteBuilder& u32(std::uint32_t v)
    {
        return bytes({(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF});
    }
    ByteBuilder& u16le(unsigned v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }
    ByteBuilder& u32le(std::uint32_t v)
    {
        return bytes({v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF});
    }
    // A variable-length quantity as in MIDI files.
    ByteBuilder& vlq(std::uint32_t v)
    {
        // Five groups of 7 bits hold 35 bits, enough for any 32-bit value.
        unsigned char groups[5];
        int n = 0;
        // Runs at least once, so 0 still gives one byte.
        do {
            groups[n++] = static_cast<unsigned char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        // The groups were gathered lowest first and go out in reverse, with the high bit set on
        // all but the last: 480 is 3 * 128 + 96 and gives 0x83 0x60.
        while (n > 1)
            m_bytes.push_back(static_cast<unsigned char>(groups[--n] | 0x80));
        m_bytes.push_back(groups[0]);
        return *this;
    }
    ByteBuilder& append(const std::vector<unsigned char>& more)
    {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }

    // The reference lasts only as long as the builder; the conversion below returns a copy.
    const std::vector<unsigned char>& build() const { return m_bytes; }
    operator std::vector<unsigned char>() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace tf::test
