/*
 * Moves MIDI messages to and from byte streams and stores the variable-length content some of them
 * carry. The base classes route file and sequencer calls to the general out() and in(), or throw
 * where a kind of message does not belong on that stream. System exclusive messages and meta
 * events keep their bytes in a ContentBuffer, where the length alone decides between inline and
 * heap storage. Their readers collect the input in locals first, so data that ends early leaves
 * the message as it was.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfmidi/messages.hpp"

using namespace tf::midi;

// ---- MidiMessage and the abstract bases ------------------------------------

SequencerIO& MidiMessage::sequencerOut(SequencerIO& stream) const
{
    out(stream);
    return stream;
}

SequencerIO& MidiMessage::sequencerIn(SequencerIO& stream)
{
    in(stream);
    return stream;
}

FileIO& MidiMessage::fileOut(FileIO& stream) const
{
    out(stream);
    return stream;
}

FileIO& MidiMessage::fileIn(FileIO& stream)
{
    in(stream);
    return stream;
}

IO& MidiFileMessage::out(IO&) const
{
    throw Exception(errFileOnlyMessage);
}

IO& MidiFileMessage::in(IO&)
{
    throw Exception(errFileOnlyMessage);
}

SequencerIO& MidiFileMessage::sequencerOut(SequencerIO&) const
{
    throw Exception(errFileOnlyMessage);
}

SequencerIO& MidiFileMessage::sequencerIn(SequencerIO&)
{
    throw Exception(errFileOnlyMessage);
}

// MidiSystemReset overrides only the sequencer pair. The default sequencerOut() goes through
// out(), so without that override it would end in this throw.
IO& MidiSequencerMessage::out(IO&) const
{
    throw Exception(errSequencerOnlyMessage);
}

IO& MidiSequencerMessage::in(IO&)
{
    throw Exception(errSequencerOnlyMessage);
}

FileIO& MidiSequencerMessage::fileOut(FileIO&) const
{
    throw Exception(errSequencerOnlyMessage);
}

FileIO& MidiSequencerMessage::fileIn(FileIO&)
{
    throw Exception(errSequencerOnlyMessage);
}

// ---- Content ---------------------------------------------------------------

unsigned char* ContentBuffer::heapBytes() const noexcept
{
    unsigned char* bytes = nullptr;
    // Valid only while the length exceeds inlineCapacity; otherwise these bytes are content, not
    // an address. The storage is only four-byte aligned, so reading it through a pointer cast
    // could be a misaligned access.
    std::memcpy(&bytes, m_storage, sizeof bytes);
    return bytes;
}

const unsigned char* ContentBuffer::data() const noexcept
{
    // Tested before isInline(), which is also true for length 0 and would give the storage address
    // instead of null.
    if (m_length.value() == 0)
        return nullptr;
    return isInline() ? m_storage : heapBytes();
}

void ContentBuffer::release() noexcept
{
    if (!isInline())
        delete[] heapBytes();
    // Zero length marks the buffer as inline, so a second release() or the destructor does not
    // delete the same address again.
    m_length = MidiDelay();
}

// Both take the length by value first: it may be this buffer's own.
void ContentBuffer::assign(const unsigned char* bytes, const MidiDelay& length)
{
    const MidiDelay kept = length;
    const unsigned long count = kept.value();
    // 12 bytes stay inline, 13 go to the heap. The fresh copy is complete before adopt() frees the
    // old buffer, so the source may lie in that buffer, and a failed allocation leaves the old
    // content.
    if (count > inlineCapacity) {
        std::unique_ptr<unsigned char[]> fresh(new unsigned char[count]);
        std::memcpy(fresh.get(), bytes, count);
        adopt(std::move(fresh), kept);
        return;
    }
    // The source may be this buffer's own storage: copy before releasing.
    // Short content is most of it (names, tempos, signatures): copied byte by
    // byte and stored as a whole, without a call for a few bytes.
    unsigned char copied[inlineCapacity] = {};
    // With a count of 0 the source is not touched and may be null.
    for (unsigned long i = 0; i < count; ++i)
        copied[i] = bytes[i];
    release();
    std::memcpy(m_storage, copied, inlineCapacity);
    m_length = kept;
}

void ContentBuffer::adopt(std::unique_ptr<unsigned char[]> bytes, const MidiDelay& length) noexcept
{
    const MidiDelay kept = length;
    const unsigned long count = kept.value();
    if (count <= inlineCapacity) {
        // Short content always lives inline, whoever allocated it.
        unsigned char copied[inlineCapacity];
        // An empty buffer may arrive as null, which memcpy must not be given even for zero bytes.
        if (count != 0)
            std::memcpy(copied, bytes.get(), count);
        release();
        if (count != 0)
            std::memcpy(m_storage, copied, count);
        m_length = kept;
        return;
    }
    // The old buffer goes first: release() finds its address in the storage that the new address
    // overwrites below.
    release();
    unsigned char* owned = bytes.release();
    std::memcpy(m_storage, &owned, sizeof owned);
    m_length = kept;
}

void ContentBuffer::assign(const std::string& text)
{
    const MidiDelay length(text.size());
    assign(reinterpret_cast<const unsigned char*>(text.data()), length);
}

MidiDelay ContentBuffer::copyOut(unsigned char** bytes) const
{
    *bytes = nullptr;
    // Null is already stored, so a failed allocation does not leave the caller with a stale
    // pointer.
    if (m_length.value() != 0) {
        *bytes = new unsigned char[m_length.value()];
        std::memcpy(*bytes, data(), m_length.value());
    }
    return m_length;
}

std::string ContentBuffer::text() const
{
    if (m_length.value() == 0)
        return {};
    const unsigned char* begin = data();
    // Without a zero byte find() returns the end and the whole content is the text; the six bytes
    // "Abc", 0, "de" give "Abc".
    const unsigned char* end = std::find(begin, begin + m_length.value(), 0);
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

// ---- System messages -------------------------------------------------------

IO& StatusOnlyMessage::out(IO& stream) const
{
    return stream.put(status());
}

// Nothing is read because the status byte has already been taken from the stream, as
// MidiTrackChunk's factory does to choose the class.
IO& StatusOnlyMessage::in(IO& stream)
{
    return stream;
}

template <class Stream> void MidiSystemExclusive::write(Stream& stream) const
{
    stream.put(0xF0);
    stream.put(m_manufacturer);
    const unsigned char* bytes = m_content.data();
    for (unsigned long i = 0; i < m_content.length().value(); ++i)
        stream.put(bytes[i]);
    stream.put(0xF7);
}

// Most content is short: it is collected on the stack. Longer content goes
// into a vector that grows only as bytes actually arrive, so its size stays
// bounded by the input.
template <class Stream> void MidiSystemExclusive::read(Stream& stream)
{
    // In a file, F0 05 7E 7F 09 01 F7 gives manufacturer 05 and the four content bytes 7E 7F 09
    // 01.
    const unsigned char manufacturer = readByte(stream);
    unsigned char local[64];
    std::size_t count = 0;
    std::vector<unsigned char> spilled;
    for (;;) {
        const unsigned char b = readByte(stream);
        if (b == 0xF7)
            break;
        if (count < sizeof local) {
            local[count++] = b;
        } else {
            // Reached first by the 65th byte: the 64 collected ones move over once. count then
            // stays at 64, so later bytes come here too and find the vector filled.
            if (spilled.empty())
                spilled.assign(local, local + count);
            spilled.push_back(b);
        }
    }
    const unsigned char* bytes = spilled.empty() ? local : spilled.data();
    const MidiDelay length(spilled.empty() ? count : spilled.size());
    m_manufacturer = manufacturer;
    setContent(bytes, length);
}

// The bodies are visible only in this file, so a further stream type needs its own pair here or
// fails to link.
template void MidiSystemExclusive::write(IO&) const;
template void MidiSystemExclusive::write(FileIO&) const;
template void MidiSystemExclusive::read(IO&);
template void MidiSystemExclusive::read(FileIO&);

void MidiSystemExclusive::setContent(const unsigned char* bytes, const MidiDelay& length)
{
    m_content.assign(bytes, length);
}

void MidiSystemExclusive::setContent(const MidiSystemExclusive& other)
{
    // assign() would cope with its own bytes; returning early only spares the copy.
    if (&other == this)
        return;
    m_content.assign(other.m_content.data(), other.m_content.length());
}

MidiDelay MidiSystemExclusive::content(unsigned char** bytes) const
{
    return m_content.copyOut(bytes);
}

std::string MidiSystemExclusive::content() const
{
    return m_content.text();
}

void MidiSystemExclusive::setContent(const std::string& text)
{
    m_content.assign(text);
}

void MidiTimeCode::setTimeCode(const unsigned char timeCode)
{
    checkSevenBits(timeCode, errTimeCodeRange);
    m_timeCode = timeCode;
}

void MidiSongPositionPointer::setPosition(const unsigned short position)
{
    // read() passes at most 255 * 128 + 255 = 32895, which fits the type. The bytes 0 and 128 make
    // 16384 and are refused, leaving the old position.
    if (position > 0x3FFF)
        throw Exception(errPositionRange);
    m_position = position;
}

void MidiSongSelect::setSelect(const unsigned short select)
{
    checkSevenBits(select, errSelectRange);
    m_select = select;
}

SequencerIO& MidiSystemReset::sequencerOut(SequencerIO& stream) const
{
    stream.put(0xFF);
    return stream;
}

SequencerIO& MidiSystemReset::sequencerIn(SequencerIO& stream)
{
    // Unlike StatusOnlyMessage::in(), this takes the status byte itself, and the byte is consumed
    // even when it is wrong.
    if (readByte(stream) != 0xFF)
        throw Exception(errNotSystemReset);
    return stream;
}

// ---- Meta events -------------------------------------------------------------

SequencerIO& MidiMetaEvent::sequencerOut(SequencerIO&) const
{
    throw Exception(errMetaEventToSequencer);
}

FileIO& MidiMetaEvent::fileOut(FileIO& stream) const
{
    stream.put(0xFF).put(m_type);
    stream << m_content.length();
    const unsigned char* bytes = m_content.data();
    for (unsigned long i = 0; i < m_content.length().value(); ++i)
        stream.put(bytes[i]);
    return stream;
}

FileIO& MidiMetaEvent::fileIn(FileIO& stream)
{
    const unsigned char type = readByte(stream);
    MidiDelay length;
    stream >> length;
    const unsigned long count = length.value();
    // The loop inside ends only through the exception readByte() throws when the data runs out.
    if (count > stream.remaining()) {
        // The data cannot hold what the event declares: read on into the
        // stream's end-of-data error rather than allocating the declared size.
        for (;;)
            readByte(stream);
    }
    // Read completely before anything changes, so a failed read keeps the event.
    if (count <= ContentBuffer::inlineCapacity) {
        unsigned char local[ContentBuffer::inlineCapacity];
        for (unsigned long i = 0; i < count; ++i)
            stream.get(local[i]);
        m_type = type;
        m_content.assign(local, length);
        return stream;
    }
    // Owned from the start, so a get() that throws frees it; adopt() then takes it over without a
    // second copy.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[count]);
    for (unsigned long i = 0; i < count; ++i)
        stream.get(buffer[i]);
    m_type = type;
    m_content.adopt(std::move(buffer), length);
    return stream;
}

void MidiMetaEvent::setContent(const unsigned char* bytes, const MidiDelay& length)
{
    m_content.assign(bytes, length);
}

void MidiMetaEvent::setContent(const MidiMetaEvent& other)
{
    if (&other == this)
        return;
    m_content.assign(other.m_content.data(), other.m_content.length());
}

MidiDelay MidiMetaEvent::content(unsigned char** bytes) const
{
    return m_content.copyOut(bytes);
}

std::string MidiMetaEvent::content() const
{
    return m_content.text();
}

void MidiMetaEvent::setContent(const std::string& text)
{
    m_content.assign(text);
}

MidiMetaSetTempo::MidiMetaSetTempo()
{
    setType(typeSetTempo);
    // Gives the event its three bytes at once, so tempo() works on a new object.
    setTempo(0);
}

unsigned long MidiMetaSetTempo::tempo() const
{
    // fileIn() and setContent() accept any length, so it is checked here; bytes after the third
    // are ignored.
    if (length().value() < 3)
        throw Exception(errTempoTooShort);
    const unsigned char* b = contentBytes();
    return static_cast<unsigned long>(b[0]) * 65536 + static_cast<unsigned long>(b[1]) * 256 + b[2];
}

void MidiMetaSetTempo::setTempo(const unsigned long microsecondsPerQuarter)
{
    // High byte first: 500000 becomes 07 A1 20, and tempo() returns 7 * 65536 + 161 * 256 + 32.
    // Bits above the lowest 24 are dropped.
    const unsigned char bytes[3] = {
        static_cast<unsigned char>((microsecondsPerQuarter >> 16) & 0xFF),
        static_cast<unsigned char>((microsecondsPerQuarter >> 8) & 0xFF),
        static_cast<unsigned char>(microsecondsPerQuarter & 0xFF)};
    setContent(bytes, MidiDelay(3));
}

MidiMessage* bestimmeMidiMetaEvent(IO& stream)
{
    // Only peeked at, because fileIn() reads the type byte again as its first byte. The caller
    // owns the new event.
    if (stream.peek() == MidiMetaEvent::typeSetTempo)
        return new MidiMetaSetTempo;
    return new MidiMetaEvent;
}
