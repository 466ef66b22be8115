#include "tfmidi/midi_delay.hpp"

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/errors.hpp"

MidiDelay::MidiDelay(const unsigned long value)
{
    *this = value;
}

MidiDelay& MidiDelay::operator=(const unsigned long value)
{
    if (value > maximum) throw Exception(tf::midi::errDelayRange);
    m_value = static_cast<std::uint32_t>(value);
    return *this;
}

FileIO& operator<<(FileIO& stream, const MidiDelay& delay)
{
    const std::uint32_t v = static_cast<std::uint32_t>(delay.value());
    if ((v & 0x0FE00000U) != 0) stream.put(static_cast<unsigned char>((v >> 21) | 0x80));
    if ((v & 0x0FFFC000U) != 0) stream.put(static_cast<unsigned char>(((v >> 14) & 0x7F) | 0x80));
    if ((v & 0x0FFFFF80U) != 0) stream.put(static_cast<unsigned char>(((v >> 7) & 0x7F) | 0x80));
    return stream.put(static_cast<unsigned char>(v & 0x7F));
}

FileIO& operator>>(FileIO& stream, MidiDelay& delay)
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
