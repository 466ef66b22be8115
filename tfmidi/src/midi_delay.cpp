/*
 * Writes a delay in seven-bit groups, highest first, bit 7 marking continuation.
 */
#include "tfmidi/midi_delay.hpp"

#include "tfcl/file_io.hpp"

FileIO& operator<<(FileIO& stream, const MidiDelay& delay)
{
    // Each mask covers all higher groups too, so inner zeros survive: 16384 gives 0x81 0x80 0x00.
    const std::uint32_t v = static_cast<std::uint32_t>(delay.value());
    if ((v & 0x0FE00000U) != 0) stream.put(static_cast<unsigned char>((v >> 21) | 0x80));
    if ((v & 0x0FFFC000U) != 0) stream.put(static_cast<unsigned char>(((v >> 14) & 0x7F) | 0x80));
    if ((v & 0x0FFFFF80U) != 0) stream.put(static_cast<unsigned char>(((v >> 7) & 0x7F) | 0x80));
    return stream.put(static_cast<unsigned char>(v & 0x7F));
}
