#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfmidi/messages.hpp"

using namespace tf::midi;

namespace {

template <class Stream> unsigned char readByte(Stream& stream)
{
    unsigned char b = 0;
    stream.get(b);
    return b;
}

unsigned char lowSeven(unsigned short value)
{
    return static_cast<unsigned char>(value & 0x7F);
}

unsigned char highSeven(unsigned short value)
{
    return static_cast<unsigned char>(value >> 7);
}

// Two data bytes, low first, joined unmasked: a low byte with bit 7 set adds
// 128 and may push the value past 14 bits (which the setter then refuses).
template <class Stream> unsigned short readFourteenBits(Stream& stream)
{
    const unsigned low = readByte(stream);
    const unsigned high = readByte(stream);
    return static_cast<unsigned short>(high * 128 + low);
}

// The copy of a message whose members are plain values: the copy constructor,
// one pool allocation and no range checks (the source's values passed them).
template <class T> MidiMessage* copyOf(const T& source)
{
    return new T(source);
}

} // namespace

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

// ---- Channel messages --------------------------------------------------------
// Each writes and reads through a template so that a FileIO takes its inline
// byte path; the plain-stream overloads share the same code.

template <class Stream> void KeyMessage::write(Stream& stream) const
{
    stream.put(statusWithChannel());
    stream.put(m_key);
    stream.put(m_dynamic);
}

template <class Stream> void KeyMessage::read(Stream& stream)
{
    setKey(readByte(stream));
    setDynamic(readByte(stream));
}

IO& KeyMessage::out(IO& stream) const
{
    write(stream);
    return stream;
}

IO& KeyMessage::in(IO& stream)
{
    read(stream);
    return stream;
}

FileIO& KeyMessage::fileOut(FileIO& stream) const
{
    write(stream);
    return stream;
}

FileIO& KeyMessage::fileIn(FileIO& stream)
{
    read(stream);
    return stream;
}

MidiMessage* MidiNoteOff::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiNoteOn::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiKeyPressure::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiControlChange::copy() const
{
    return copyOf(*this);
}

template <class Stream> void MidiControlChange::write(Stream& stream) const
{
    stream.put(statusWithChannel());
    stream.put(m_control);
    stream.put(m_value);
}

template <class Stream> void MidiControlChange::read(Stream& stream)
{
    setControl(readByte(stream));
    setValue(readByte(stream));
}

IO& MidiControlChange::out(IO& stream) const
{
    write(stream);
    return stream;
}

IO& MidiControlChange::in(IO& stream)
{
    read(stream);
    return stream;
}

FileIO& MidiControlChange::fileOut(FileIO& stream) const
{
    write(stream);
    return stream;
}

FileIO& MidiControlChange::fileIn(FileIO& stream)
{
    read(stream);
    return stream;
}

MidiMessage* MidiProgramChange::copy() const
{
    return copyOf(*this);
}

IO& MidiProgramChange::out(IO& stream) const
{
    return stream.put(statusWithChannel()).put(m_program);
}

IO& MidiProgramChange::in(IO& stream)
{
    setProgram(readByte(stream));
    return stream;
}

FileIO& MidiProgramChange::fileOut(FileIO& stream) const
{
    return stream.put(statusWithChannel()).put(m_program);
}

FileIO& MidiProgramChange::fileIn(FileIO& stream)
{
    setProgram(readByte(stream));
    return stream;
}

MidiMessage* MidiChannelPressure::copy() const
{
    return copyOf(*this);
}

IO& MidiChannelPressure::out(IO& stream) const
{
    return stream.put(statusWithChannel()).put(m_pressure);
}

IO& MidiChannelPressure::in(IO& stream)
{
    setPressure(readByte(stream));
    return stream;
}

FileIO& MidiChannelPressure::fileOut(FileIO& stream) const
{
    return stream.put(statusWithChannel()).put(m_pressure);
}

FileIO& MidiChannelPressure::fileIn(FileIO& stream)
{
    setPressure(readByte(stream));
    return stream;
}

MidiMessage* MidiPitchBendChange::copy() const
{
    return copyOf(*this);
}

template <class Stream> void MidiPitchBendChange::write(Stream& stream) const
{
    stream.put(statusWithChannel());
    stream.put(lowSeven(m_pitchBend));
    stream.put(highSeven(m_pitchBend));
}

template <class Stream> void MidiPitchBendChange::read(Stream& stream)
{
    setPitchBend(readFourteenBits(stream));
}

IO& MidiPitchBendChange::out(IO& stream) const
{
    write(stream);
    return stream;
}

IO& MidiPitchBendChange::in(IO& stream)
{
    read(stream);
    return stream;
}

FileIO& MidiPitchBendChange::fileOut(FileIO& stream) const
{
    write(stream);
    return stream;
}

FileIO& MidiPitchBendChange::fileIn(FileIO& stream)
{
    read(stream);
    return stream;
}

// ---- Content ---------------------------------------------------------------

unsigned char* ContentBuffer::heapBytes() const noexcept
{
    unsigned char* bytes = nullptr;
    std::memcpy(&bytes, m_storage, sizeof bytes);
    return bytes;
}

const unsigned char* ContentBuffer::data() const noexcept
{
    if (m_length.value() == 0) return nullptr;
    return isInline() ? m_storage : heapBytes();
}

void ContentBuffer::release() noexcept
{
    if (!isInline()) delete[] heapBytes();
    m_length = MidiDelay();
}

// Both take the length by value first: it may be this buffer's own.
void ContentBuffer::assign(const unsigned char* bytes, const MidiDelay& length)
{
    const MidiDelay kept = length;
    const unsigned long count = kept.value();
    if (count > inlineCapacity) {
        std::unique_ptr<unsigned char[]> fresh(new unsigned char[count]);
        std::memcpy(fresh.get(), bytes, count);
        adopt(std::move(fresh), kept);
        return;
    }
    // The source may be this buffer's own storage: copy before releasing.
    unsigned char copied[inlineCapacity];
    if (count != 0) std::memcpy(copied, bytes, count);
    release();
    if (count != 0) std::memcpy(m_storage, copied, count);
    m_length = kept;
}

void ContentBuffer::adopt(std::unique_ptr<unsigned char[]> bytes, const MidiDelay& length) noexcept
{
    const MidiDelay kept = length;
    const unsigned long count = kept.value();
    if (count <= inlineCapacity) {
        // Short content always lives inline, whoever allocated it.
        unsigned char copied[inlineCapacity];
        if (count != 0) std::memcpy(copied, bytes.get(), count);
        release();
        if (count != 0) std::memcpy(m_storage, copied, count);
        m_length = kept;
        return;
    }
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
    if (m_length.value() != 0) {
        *bytes = new unsigned char[m_length.value()];
        std::memcpy(*bytes, data(), m_length.value());
    }
    return m_length;
}

std::string ContentBuffer::text() const
{
    if (m_length.value() == 0) return {};
    const unsigned char* begin = data();
    const unsigned char* end = std::find(begin, begin + m_length.value(), 0);
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

// ---- System messages -------------------------------------------------------

IO& StatusOnlyMessage::out(IO& stream) const
{
    return stream.put(status());
}

IO& StatusOnlyMessage::in(IO& stream)
{
    return stream;
}

MidiMessage* MidiSystemExclusive::copy() const
{
    auto result = std::make_unique<MidiSystemExclusive>();
    result->setDelay(delay());
    result->setManufacturer(m_manufacturer);
    result->setContent(m_content.data(), m_content.length());
    return result.release();
}

template <class Stream> void MidiSystemExclusive::write(Stream& stream) const
{
    stream.put(0xF0);
    stream.put(m_manufacturer);
    const unsigned char* bytes = m_content.data();
    for (unsigned long i = 0; i < m_content.length().value(); ++i) stream.put(bytes[i]);
    stream.put(0xF7);
}

// Most content is short: it is collected on the stack. Longer content goes
// into a vector that grows only as bytes actually arrive, so its size stays
// bounded by the input.
template <class Stream> void MidiSystemExclusive::read(Stream& stream)
{
    const unsigned char manufacturer = readByte(stream);
    unsigned char local[64];
    std::size_t count = 0;
    std::vector<unsigned char> spilled;
    for (;;) {
        const unsigned char b = readByte(stream);
        if (b == 0xF7) break;
        if (count < sizeof local) {
            local[count++] = b;
        } else {
            if (spilled.empty()) spilled.assign(local, local + count);
            spilled.push_back(b);
        }
    }
    const unsigned char* bytes = spilled.empty() ? local : spilled.data();
    const MidiDelay length(spilled.empty() ? count : spilled.size());
    m_manufacturer = manufacturer;
    setContent(bytes, length);
}

IO& MidiSystemExclusive::out(IO& stream) const
{
    write(stream);
    return stream;
}

IO& MidiSystemExclusive::in(IO& stream)
{
    read(stream);
    return stream;
}

FileIO& MidiSystemExclusive::fileOut(FileIO& stream) const
{
    write(stream);
    return stream;
}

FileIO& MidiSystemExclusive::fileIn(FileIO& stream)
{
    read(stream);
    return stream;
}

void MidiSystemExclusive::setContent(const unsigned char* bytes, const MidiDelay& length)
{
    m_content.assign(bytes, length);
}

void MidiSystemExclusive::setContent(const MidiSystemExclusive& other)
{
    if (&other == this) return;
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

MidiMessage* MidiTimeCode::copy() const
{
    return copyOf(*this);
}

IO& MidiTimeCode::out(IO& stream) const
{
    return stream.put(0xF1).put(m_timeCode);
}

IO& MidiTimeCode::in(IO& stream)
{
    setTimeCode(readByte(stream));
    return stream;
}

void MidiSongPositionPointer::setPosition(const unsigned short position)
{
    if (position > 0x3FFF) throw Exception(errPositionRange);
    m_position = position;
}

MidiMessage* MidiSongPositionPointer::copy() const
{
    return copyOf(*this);
}

IO& MidiSongPositionPointer::out(IO& stream) const
{
    return stream.put(0xF2).put(lowSeven(m_position)).put(highSeven(m_position));
}

IO& MidiSongPositionPointer::in(IO& stream)
{
    setPosition(readFourteenBits(stream));
    return stream;
}

void MidiSongSelect::setSelect(const unsigned short select)
{
    checkSevenBits(select, errSelectRange);
    m_select = select;
}

MidiMessage* MidiSongSelect::copy() const
{
    return copyOf(*this);
}

IO& MidiSongSelect::out(IO& stream) const
{
    return stream.put(0xF3).put(static_cast<unsigned char>(m_select & 0xFF));
}

IO& MidiSongSelect::in(IO& stream)
{
    setSelect(readByte(stream));
    return stream;
}

MidiMessage* MidiTuneRequest::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiEndOfExclusive::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiTimingClock::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiStart::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiContinue::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiStop::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiActiveSensing::copy() const
{
    return copyOf(*this);
}

MidiMessage* MidiSystemReset::copy() const
{
    return copyOf(*this);
}

SequencerIO& MidiSystemReset::sequencerOut(SequencerIO& stream) const
{
    stream.put(0xFF);
    return stream;
}

SequencerIO& MidiSystemReset::sequencerIn(SequencerIO& stream)
{
    if (readByte(stream) != 0xFF) throw Exception(errNotSystemReset);
    return stream;
}

// ---- Meta events -------------------------------------------------------------

void MidiMetaEvent::copyTo(MidiMetaEvent& target) const
{
    target.setDelay(delay());
    target.setType(m_type);
    target.setContent(m_content.data(), m_content.length());
}

MidiMessage* MidiMetaEvent::copy() const
{
    auto result = std::make_unique<MidiMetaEvent>();
    copyTo(*result);
    return result.release();
}

SequencerIO& MidiMetaEvent::sequencerOut(SequencerIO&) const
{
    throw Exception(errMetaEventToSequencer);
}

FileIO& MidiMetaEvent::fileOut(FileIO& stream) const
{
    stream.put(0xFF).put(m_type);
    stream << m_content.length();
    const unsigned char* bytes = m_content.data();
    for (unsigned long i = 0; i < m_content.length().value(); ++i) stream.put(bytes[i]);
    return stream;
}

FileIO& MidiMetaEvent::fileIn(FileIO& stream)
{
    const unsigned char type = readByte(stream);
    MidiDelay length;
    stream >> length;
    const unsigned long count = length.value();
    if (count > stream.remaining()) {
        // The data cannot hold what the event declares: read on into the
        // stream's end-of-data error rather than allocating the declared size.
        for (;;) readByte(stream);
    }
    // Read completely before anything changes, so a failed read keeps the event.
    if (count <= ContentBuffer::inlineCapacity) {
        unsigned char local[ContentBuffer::inlineCapacity];
        for (unsigned long i = 0; i < count; ++i) stream.get(local[i]);
        m_type = type;
        m_content.assign(local, length);
        return stream;
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[count]);
    for (unsigned long i = 0; i < count; ++i) stream.get(buffer[i]);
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
    if (&other == this) return;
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
    setTempo(0);
}

MidiMessage* MidiMetaSetTempo::copy() const
{
    auto result = std::make_unique<MidiMetaSetTempo>();
    copyTo(*result);
    return result.release();
}

unsigned long MidiMetaSetTempo::tempo() const
{
    if (length().value() < 3) throw Exception(errTempoTooShort);
    const unsigned char* b = contentBytes();
    return static_cast<unsigned long>(b[0]) * 65536 + static_cast<unsigned long>(b[1]) * 256 + b[2];
}

void MidiMetaSetTempo::setTempo(const unsigned long microsecondsPerQuarter)
{
    const unsigned char bytes[3] = {static_cast<unsigned char>((microsecondsPerQuarter >> 16) & 0xFF),
                                    static_cast<unsigned char>((microsecondsPerQuarter >> 8) & 0xFF),
                                    static_cast<unsigned char>(microsecondsPerQuarter & 0xFF)};
    setContent(bytes, MidiDelay(3));
}

MidiMessage* bestimmeMidiMetaEvent(IO& stream)
{
    if (stream.peek() == MidiMetaEvent::typeSetTempo) return new MidiMetaSetTempo;
    return new MidiMetaEvent;
}
