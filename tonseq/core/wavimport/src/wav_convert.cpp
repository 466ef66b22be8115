// The conversion loop: chunk pitches become note-on and note-off events.
#include <bit>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfmidi/channel_messages.hpp"
#include "tfmidi/meta_events.hpp"
#include "tonseq/wavimport/wav_converter.hpp"
#include "tonseq/wavimport/wav_header.hpp"

namespace {

// Inserts an event before `position` with the given delay, in ticks.
void insert(MidiTrackChunk& track, MidiTrackChunk::Position position,
            std::unique_ptr<MidiMessage> message, unsigned long ticks)
{
    message->setDelay(MidiDelay(ticks));
    track.insertBefore(position, message.release());
}

// A note-on (velocity 127) or note-off (velocity 0) on channel 0.
template <class Note>
void insertNote(MidiTrackChunk& track, MidiTrackChunk::Position position, int key,
                unsigned char velocity, unsigned long ticks)
{
    auto note = std::make_unique<Note>();
    note->setChannel(0);
    note->setKey(static_cast<unsigned char>(key));
    note->setDynamic(velocity);
    insert(track, position, std::move(note), ticks);
}

// 16-bit samples arrive least significant byte first.
void toHostOrder([[maybe_unused]] std::int16_t* samples, [[maybe_unused]] std::size_t count)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            samples[i] = static_cast<std::int16_t>((u >> 8) | (u << 8));
        }
    }
}

void toHostOrder(std::uint8_t*, std::size_t) {}

} // namespace

template <typename Sample> unsigned long WavConverter<Sample>::tempo() const noexcept
{
    // The duration of a quarter note: k chunks make one shortest note. A set
    // tempo event holds 24 bits; a slower tempo is kept at the slowest one it
    // can express rather than wrapping around to a fast one.
    const double microseconds = m_shortestValue * m_shortestLength * 0.25;
    return microseconds >= 0xFFFFFF ? 0xFFFFFFUL : static_cast<unsigned long>(microseconds);
}

template <typename Sample>
void WavConverter<Sample>::convert(WavHeader& header, unsigned short division,
                                   MidiTrackChunk& track, MidiTrackChunk::Position position) const
{
    if (header.channels != 1 || header.bitsPerSample != 8 * sizeof(Sample))
        throw Exception(tf::wavimport::errRejected);

    const unsigned long ticksPerChunk = (division * 4UL) / static_cast<unsigned>(m_shortestValue);

    auto tempoEvent = std::make_unique<MidiMetaSetTempo>();
    tempoEvent->setTempo(tempo());
    insert(track, position, std::move(tempoEvent), 0);

    // One buffer for the whole file. Zero-filled, so that a first chunk
    // shorter than a whole one is analysed on silence; later short chunks
    // keep the tail of the chunk before.
    std::vector<Sample> buffer(static_cast<std::size_t>(m_chunkSize));
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    int current = MidiFrequencies::INVALID;
    unsigned long pending = 0; // ticks since the last event

    while (header.readSamples(m_chunkSize, bytes) > 0) {
        toHostOrder(buffer.data(), buffer.size());
        const int note = m_table.getTone(analyseChunk(buffer.data()));
        if (note != current) {
            if (current != MidiFrequencies::INVALID) {
                insertNote<MidiNoteOff>(track, position, current, 0, pending);
                pending = 0;
            }
            if (note == MidiFrequencies::INVALID || note < m_lowestTone || note > m_highestTone) {
                current = MidiFrequencies::INVALID;
            } else {
                insertNote<MidiNoteOn>(track, position, note, 127, pending);
                pending = 0;
                current = note;
            }
        }
        pending += ticksPerChunk;
    }
    if (current != MidiFrequencies::INVALID)
        insertNote<MidiNoteOff>(track, position, current, 0, pending);
}

template unsigned long WavConverter<std::uint8_t>::tempo() const noexcept;
template unsigned long WavConverter<std::int16_t>::tempo() const noexcept;
template void WavConverter<std::uint8_t>::convert(WavHeader&, unsigned short, MidiTrackChunk&,
                                                  MidiTrackChunk::Position) const;
template void WavConverter<std::int16_t>::convert(WavHeader&, unsigned short, MidiTrackChunk&,
                                                  MidiTrackChunk::Position) const;
