#include "tfmidi/track_chunk.hpp"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfmidi/messages.hpp"
#include "track_merge.hpp"

using namespace tf::midi;

MidiTrackChunk::MidiTrackChunk(const MidiTrackChunk& other)
    : OwningList<MidiMessage>(), m_runningStatus(other.m_runningStatus)
{
    appendCopies(other.first(), other.end());
}

MidiTrackChunk& MidiTrackChunk::operator=(const MidiTrackChunk& other)
{
    if (&other == this) return *this;
    removeAll();
    appendCopies(other.first(), other.end());
    m_runningStatus = other.m_runningStatus;
    return *this;
}

void MidiTrackChunk::takeMessages(MidiTrackChunk& other)
{
    if (&other == this) return;
    removeAll();
    spliceAll(other);
}

template <class Stream> MidiMessage* MidiTrackChunk::chooseMessage(Stream& stream)
{
    if ((stream.peek() & 0x80) != 0) stream.get(m_runningStatus);
    const unsigned char status = m_runningStatus;
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    MidiChannelMessage* channelMessage = nullptr;
    switch (status & 0xF0) {
    case 0x80: channelMessage = new MidiNoteOff; break;
    case 0x90: channelMessage = new MidiNoteOn; break;
    case 0xA0: channelMessage = new MidiKeyPressure; break;
    case 0xB0: channelMessage = new MidiControlChange; break;
    case 0xC0: channelMessage = new MidiProgramChange; break;
    case 0xD0: channelMessage = new MidiChannelPressure; break;
    case 0xE0: channelMessage = new MidiPitchBendChange; break;
    case 0xF0:
        switch (status) {
        case 0xF0: return new MidiSystemExclusive;
        case 0xF1: return new MidiTimeCode;
        case 0xF2: return new MidiSongPositionPointer;
        case 0xF3: return new MidiSongSelect;
        case 0xF6: return new MidiTuneRequest;
        case 0xF7: return new MidiEndOfExclusive;
        case 0xF8: return new MidiTimingClock;
        case 0xFA: return new MidiStart;
        case 0xFB: return new MidiContinue;
        case 0xFC: return new MidiStop;
        case 0xFE: return new MidiActiveSensing;
        case 0xFF: return bestimmeMidiMetaEvent(stream);
        default: throw Exception(errUnknownStatus); // 0xF4, 0xF5, 0xF9, 0xFD
        }
    default: throw Exception(errUnknownStatus); // a data byte as running status
    }
    channelMessage->setChannel(channel); // 0 to 15: cannot throw
    return channelMessage;
}

MidiMessage* MidiTrackChunk::bestimmeMidiMessage(IO& stream)
{
    return chooseMessage(stream);
}

FileIO& operator>>(FileIO& stream, MidiTrackChunk& track)
{
    unsigned char id[4] = {};
    stream.get(id[0]);
    if (id[0] != 'M') stream.get(id[0]); // one stray byte before a chunk is tolerated
    stream.get(id[1]).get(id[2]).get(id[3]);
    if (std::memcmp(id, "MTrk", 4) != 0) throw Exception(errNotTrackChunk);
    unsigned long length = 0;
    stream.readLong(length);
    const unsigned long long chunkEnd = static_cast<unsigned long long>(stream.tell()) + length;

    track.removeAll();
    // Each pass consumes at least the delta time's byte, so the loop ends at
    // the chunk's end or in the stream's end-of-data error. A message running
    // past the declared end is read whole.
    while (stream.tell() < chunkEnd) {
        MidiDelay delay;
        stream >> delay;
        std::unique_ptr<MidiMessage> message(track.chooseMessage(stream));
        message->fileIn(stream);
        message->setDelay(delay);
        track.append(message.release());
    }
    return stream;
}

FileIO& operator<<(FileIO& stream, const MidiTrackChunk& track)
{
    stream.put('M').put('T').put('r').put('k');
    const unsigned long lengthAt = stream.tell();
    stream.writeLong(0);
    for (const MidiMessage* message : track) {
        stream << message->delay();
        message->fileOut(stream);
    }
    const unsigned long endAt = stream.tell();
    stream.seek(lengthAt);
    stream.writeLong(endAt - lengthAt - 4);
    stream.seek(endAt);
    return stream;
}

namespace {

const MidiMetaEvent* asMetaEvent(const MidiMessage* message)
{
    if (message->status() != 0xFF) return nullptr;
    return dynamic_cast<const MidiMetaEvent*>(message);
}

// Microseconds per quarter note of a Set Tempo event, whatever class holds it.
std::uint32_t tempoOf(const MidiMetaEvent& event)
{
    if (event.length().value() < 3) throw Exception(errTempoTooShort);
    const unsigned char* b = event.contentBytes();
    return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

std::string firstMetaText(const MidiTrackChunk& track, unsigned char type)
{
    for (const MidiMessage* message : track) {
        const MidiMetaEvent* meta = asMetaEvent(message);
        if (meta != nullptr && meta->type() == type) return meta->content();
    }
    return {};
}

} // namespace

unsigned long MidiTrackChunk::length(const unsigned short division) const
{
    if (division == 0) return 0;
    std::uint32_t microsPerTick = 500000U / division;
    std::uint32_t total = 0;
    for (const MidiMessage* message : *this) {
        const auto ticks = static_cast<std::uint32_t>(message->delay().value());
        total += static_cast<std::uint32_t>(ticks * microsPerTick) / 1000U;
        const MidiMetaEvent* meta = asMetaEvent(message);
        if (meta != nullptr && meta->type() == MidiMetaEvent::typeSetTempo)
            microsPerTick = tempoOf(*meta) / division;
    }
    return total;
}

std::string MidiTrackChunk::titel() const
{
    return firstMetaText(*this, MidiMetaEvent::typeTrackName);
}

std::string MidiTrackChunk::copyright() const
{
    return firstMetaText(*this, MidiMetaEvent::typeCopyright);
}

MidiTrackChunk& MidiTrackChunk::operator|=(const MidiTrackChunk& other)
{
    if (other.isEmpty()) return *this;
    if (isEmpty()) return *this = other;
    MidiTrackChunk merged;
    const MidiTrackChunk* sources[2] = {this, &other};
    tf::midi::mergeByTime(sources, 2, merged);
    takeMessages(merged);
    return *this;
}

void tf::midi::mergeByTime(const MidiTrackChunk* const* sources, std::size_t count,
                           MidiTrackChunk& result)
{
    // A stable merge by absolute time: on equal times the source listed first
    // wins, and each source keeps its order. Every appended copy carries the
    // ticks since the message appended before it, which is never more than its
    // own delta, so it stays a valid MidiDelay. The pending heads sit in a
    // min-heap, so a song with many tracks merges in O(n log k).
    struct Head {
        unsigned long long time; // absolute time of the message at position
        std::size_t source;
        MidiTrackChunk::Position position;
    };
    const auto later = [](const Head& a, const Head& b) {
        return a.time != b.time ? a.time > b.time : a.source > b.source;
    };
    std::vector<Head> heads;
    heads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (sources[i]->isEmpty()) continue;
        heads.push_back({(*sources[i]->first())->delay().value(), i, sources[i]->first()});
    }
    std::make_heap(heads.begin(), heads.end(), later);
    unsigned long long lastTime = 0;
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& head = heads.back();
        MidiMessage* copy = (*head.position)->copy();
        copy->setDelay(MidiDelay(static_cast<unsigned long>(head.time - lastTime)));
        result.append(copy);
        lastTime = head.time;
        ++head.position;
        if (head.position == sources[head.source]->end()) {
            heads.pop_back();
        } else {
            head.time += (*head.position)->delay().value();
            std::push_heap(heads.begin(), heads.end(), later);
        }
    }
}
