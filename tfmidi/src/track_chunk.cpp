#include "tfmidi/track_chunk.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "message_pool_inline.hpp"
#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"
#include "tfmidi/messages.hpp"
#include "track_merge.hpp"

using namespace tf::midi;

// A copy owns copies of the messages and sits in no list: the bases start empty.
// NOLINTNEXTLINE(bugprone-copy-constructor-init): the bases are not copied on purpose
MidiTrackChunk::MidiTrackChunk(const MidiTrackChunk& other)
    : OwningList<MidiMessage>(), ListLinks(), m_runningStatus(other.m_runningStatus)
{
    tf::midi::appendCopies(other, *this);
}

MidiTrackChunk& MidiTrackChunk::operator=(const MidiTrackChunk& other)
{
    if (&other == this)
        return *this;
    removeAll();
    tf::midi::appendCopies(other, *this);
    m_runningStatus = other.m_runningStatus;
    return *this;
}

void MidiTrackChunk::takeMessages(MidiTrackChunk& other)
{
    if (&other == this)
        return;
    removeAll();
    spliceAll(other);
}

template <class Stream> MidiMessage* MidiTrackChunk::chooseMessage(Stream& stream)
{
    if ((stream.peek() & 0x80) != 0)
        stream.get(m_runningStatus);
    const unsigned char status = m_runningStatus;
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    MidiChannelMessage* channelMessage = nullptr;
    switch (status & 0xF0) {
    case 0x80:
        channelMessage = new MidiNoteOff;
        break;
    case 0x90:
        channelMessage = new MidiNoteOn;
        break;
    case 0xA0:
        channelMessage = new MidiKeyPressure;
        break;
    case 0xB0:
        channelMessage = new MidiControlChange;
        break;
    case 0xC0:
        channelMessage = new MidiProgramChange;
        break;
    case 0xD0:
        channelMessage = new MidiChannelPressure;
        break;
    case 0xE0:
        channelMessage = new MidiPitchBendChange;
        break;
    case 0xF0:
        switch (status) {
        case 0xF0:
            return new MidiSystemExclusive;
        case 0xF1:
            return new MidiTimeCode;
        case 0xF2:
            return new MidiSongPositionPointer;
        case 0xF3:
            return new MidiSongSelect;
        case 0xF6:
            return new MidiTuneRequest;
        case 0xF7:
            return new MidiEndOfExclusive;
        case 0xF8:
            return new MidiTimingClock;
        case 0xFA:
            return new MidiStart;
        case 0xFB:
            return new MidiContinue;
        case 0xFC:
            return new MidiStop;
        case 0xFE:
            return new MidiActiveSensing;
        case 0xFF:
            return bestimmeMidiMetaEvent(stream);
        default:
            throw Exception(errUnknownStatus); // 0xF4, 0xF5, 0xF9, 0xFD
        }
    default:
        throw Exception(errUnknownStatus); // a data byte as running status
    }
    channelMessage->setChannel(channel); // 0 to 15: cannot throw
    return channelMessage;
}

MidiMessage* MidiTrackChunk::bestimmeMidiMessage(IO& stream)
{
    return chooseMessage(stream);
}

namespace {

// A channel message of two data bytes, each through its setter.
template <class T, auto setFirst, auto setSecond>
MidiMessage* twoDataBytes(unsigned char channel, unsigned char first, FileIO& stream)
{
    std::unique_ptr<T> message(new T);
    message->setChannel(channel);
    (message.get()->*setFirst)(first);
    unsigned char second = 0;
    stream.get(second);
    (message.get()->*setSecond)(second);
    return message.release();
}

// What the first byte of a delta time of one or two bytes contributes: the
// whole value when it is the only byte (below 0x80), else its seven bits
// shifted above the second byte's.
constexpr auto kDelayHigh = [] {
    std::array<std::uint16_t, 256> high{};
    for (unsigned b = 0; b < 256; ++b)
        high[b] = static_cast<std::uint16_t>(b < 0x80 ? b : (b & 0x7FU) << 7);
    return high;
}();

// Every channel message class has the size of a note.
using ChannelSlots = SlotRun<sizeClassOf<MidiNoteOn>>;

// A channel message made in a pool slot from values already checked.
template <class T, auto setFirst, auto setSecond, bool roomKnown = false>
[[gnu::always_inline]] inline MidiMessage* channelMessage(ChannelSlots& slots, unsigned channel,
                                                          unsigned char first, unsigned char second,
                                                          std::uint32_t delay)
{
    T* message = nullptr;
    if constexpr (roomKnown)
        message = slots.take<T>();
    else
        message = slots.make<T>();
    message->setChannel(static_cast<unsigned char>(channel)); // 0 to 15
    (message->*setFirst)(first);                              // checked by the caller
    if constexpr (!std::is_same_v<decltype(setSecond), std::nullptr_t>)
        (message->*setSecond)(second);
    message->setDelay(MidiDelay(delay)); // checked by the caller
    return message;
}

// A memory stream's bytes from its position on, read in place; tell() and the
// running status go back to the stream and the track when the reading ends,
// by an error too.
//
// The position and the running status live in locals while the messages are
// read: the messages' byte members may alias anything, and kept in members
// both would be stored and loaded again around every message made.
class InPlaceReader {
public:
    InPlaceReader(FileIO& stream, const unsigned char* data, MidiTrackChunk& track,
                  unsigned char& runningStatus)
        : m_stream(stream), m_data(data), m_at(data + stream.tell()),
          m_end(data + stream.tell() + stream.remaining()), m_track(track),
          m_runningStatus(runningStatus)
    {
    }
    ~InPlaceReader()
    {
        // A message read through the stream left it where it failed.
        if (!m_inStream)
            m_stream.seek(static_cast<unsigned long>(m_at - m_data));
    }
    InPlaceReader(const InPlaceReader&) = delete;
    InPlaceReader& operator=(const InPlaceReader&) = delete;

    // The messages up to the chunk's end, which lies `length` bytes on.
    // Channel messages are decoded here; any other status goes through the
    // stream (readOther).
    template <class ReadOther> void readMessages(unsigned long long length, ReadOther readOther)
    {
        // A chunk declaring more than the data holds is read into the
        // end-of-data error; a message running past the declared end is read
        // whole.
        const auto available = static_cast<unsigned long long>(m_end - m_at);
        const bool runsPastData = length > available;
        const unsigned char* chunkEnd = m_at + (runsPastData ? available : length);
        const unsigned char* at = m_at;
        unsigned char status = m_runningStatus;
        // Nearly every event lies wholly before the last few bytes of the data
        // and has a delta time of one or two bytes: runs of such channel
        // messages are read without a check per byte (readChannelRun), and
        // one comparison with fastEnd tells whether an event may be. The
        // others are read checked, one at a time.
        const unsigned char* fastEnd = m_end - at >= kShortEventBytes
                                           ? std::min(chunkEnd, m_end - (kShortEventBytes - 1))
                                           : at;
        for (;;) {
            if (at < fastEnd) [[likely]] {
                const Run run = readChannelRun(at, status, fastEnd);
                at = run.at;
                status = run.status;
            }
            // An event the run did not take, or the end.
            if (at >= chunkEnd)
                break;
            Event event;
            {
                ChannelSlots slots;
                event = readEvent(at, status, slots);
            }
            at = event.at;
            status = event.status;
            if (event.message != nullptr) {
                m_track.append(event.message);
                continue;
            }
            const Event meta = readMetaEvent(at, event.delay);
            if (meta.message != nullptr) {
                m_track.append(meta.message);
                at = meta.at;
                status = meta.status;
                continue;
            }
            // The factory reads the status byte (or leaves the data byte)
            // itself.
            m_at = at;
            m_runningStatus = status;
            m_stream.seek(static_cast<unsigned long>(at - m_data));
            m_inStream = true;
            MidiMessage* message = readOther(event.delay);
            m_inStream = false;
            m_track.append(message);
            at = m_data + m_stream.tell();
            status = m_runningStatus;
        }
        m_at = at;
        m_runningStatus = status;
        // Data ending where a message ends, before the declared end: the next
        // delta time is missing.
        if (runsPastData)
            fail(tf::cl::errEndOfData, at, status);
    }

private:
    // The most a run looks at of one event: a delta time of two bytes, a
    // status and two data bytes.
    static constexpr std::ptrdiff_t kShortEventBytes = 5;

    // What reading one event gave: the message (null when the stream's
    // factory is to read it from `at` on, after the delay), the position
    // behind what was read and the running status.
    struct Event {
        const unsigned char* at = nullptr;
        MidiMessage* message = nullptr;
        std::uint32_t delay = 0;
        unsigned char status = 0;
    };

    // Where a run of channel messages stopped, and the running status there.
    struct Run {
        const unsigned char* at;
        unsigned char status;
    };

    // Hands the position and the running status of the failing read back and
    // throws; the messages read before stay.
    [[noreturn]] [[gnu::noinline, gnu::cold]] void fail(int number, const unsigned char* at,
                                                        unsigned char status)
    {
        m_at = at;
        m_runningStatus = status;
        throw Exception(number);
    }

    // A meta event from its status byte at `at` on, made as the factory and
    // fileIn make it, when its type, length and content all lie in the data
    // (tempo maps and names are most of what is not a channel message); else
    // nothing, and the stream's own reading takes it with every check.
    Event readMetaEvent(const unsigned char* at, std::uint32_t delay)
    {
        if (*at != 0xFF || m_end - at < 3)
            return {};
        const unsigned char type = at[1];
        const unsigned char* content = at + 2;
        std::uint32_t length = 0;
        for (int bytes = 0;; ++bytes) {
            if (bytes == 4 || content == m_end)
                return {};
            const unsigned char b = *content++;
            length = (length << 7) + (b & 0x7FU);
            if (b < 0x80)
                break;
        }
        if (length > static_cast<std::uint64_t>(m_end - content))
            return {};
        // A plain meta event (a name, a text, a signature, the end of the
        // track) from the pool's inline path; a tempo's constructor lies in
        // the library.
        std::unique_ptr<MidiMetaEvent> meta(type == MidiMetaEvent::typeSetTempo
                                                ? new MidiMetaSetTempo
                                                : makeMessage<MidiMetaEvent>());
        meta->setType(type);
        meta->setContent(content, MidiDelay(length));
        meta->setDelay(MidiDelay(delay));
        return {content + length, meta.release(), delay, 0xFF};
    }

    // The channel messages from `at` on, as long as each lies before fastEnd
    // and has a delta time of one or two bytes, and the thread's slab has
    // room. Each is read without a check per byte and appended; the run stops
    // in front of the first event it does not take, which the caller reads
    // checked.
    //
    // Kept apart from the rest of the reading and free of calls but the error
    // path's, so that the compiler keeps its whole state in registers.
    [[gnu::noinline]] Run readChannelRun(const unsigned char* at, unsigned char status,
                                         const unsigned char* fastEnd)
    {
        ChannelSlots slots;
        if (slots.exhausted())
            return {at, status}; // the caller's make() takes a fresh slab
        // Every event takes two bytes at least (a delta time and a data
        // byte): a run over no more than twice as many bytes as the slab has
        // slots left never runs out of them.
        const std::size_t room = slots.room();
        if (static_cast<std::size_t>(fastEnd - at) / 2 > room)
            fastEnd = at + 2 * room;
        MidiTrackChunk::Appender appender(m_track);
        do {
            // The delta time, one byte or two, as good as random from event to
            // event: told apart by arithmetic rather than by a branch the
            // processor would mispredict. Longer ones are read checked.
            const std::uint32_t b0 = at[0];
            const std::uint32_t b1 = at[1];
            if ((b0 & b1 & 0x80) != 0)
                break;
            const std::uint32_t two = b0 >> 7;
            const std::uint32_t delay = kDelayHigh[b0] | (b1 & (0U - two));
            // A status byte or, under running status, the first data byte.
            const unsigned char* next = at + 1 + two;
            unsigned char first = *next++;
            unsigned char newStatus = status;
            if (first >= 0x80) {
                newStatus = first;
                first = *next++;
            }
            // Note ons first, then note offs, they are most of a song; a
            // status that is no channel status (a system or meta event, or a
            // data byte under a running status that is none) ends the run.
            // (The note offs are told by a test of another form, so that the
            // compiler does not fold them into a search over the other kinds.)
            MidiMessage* message = nullptr;
            const unsigned channel = newStatus & 0x0FU;
            const unsigned kind = newStatus & 0xF0U;
            if (kind == 0x90) {
                message = twoDataBytes<MidiNoteOn, &MidiNoteOn::setKey, &MidiNoteOn::setDynamic,
                                       errKeyRange, errDynamicRange>(next, newStatus, channel,
                                                                     first, delay, slots);
            } else if (static_cast<unsigned char>(newStatus - 0x80) < 0x10) {
                message = twoDataBytes<MidiNoteOff, &MidiNoteOff::setKey, &MidiNoteOff::setDynamic,
                                       errKeyRange, errDynamicRange>(next, newStatus, channel,
                                                                     first, delay, slots);
            } else if (kind == 0xB0) {
                message =
                    twoDataBytes<MidiControlChange, &MidiControlChange::setControl,
                                 &MidiControlChange::setValue, errControlRange, errControlRange>(
                        next, newStatus, channel, first, delay, slots);
            } else if (kind == 0xE0) {
                const unsigned char high = *next++;
                message = pitchBend<true>(next, newStatus, first, high, delay, slots);
            } else if (kind == 0xA0) {
                message = twoDataBytes<MidiKeyPressure, &MidiKeyPressure::setKey,
                                       &MidiKeyPressure::setDynamic, errKeyRange, errDynamicRange>(
                    next, newStatus, channel, first, delay, slots);
            } else if (kind == 0xC0) {
                if (first > 127)
                    fail(errProgramRange, next, newStatus);
                message = channelMessage<MidiProgramChange, &MidiProgramChange::setProgram, nullptr,
                                         true>(slots, channel, first, 0, delay);
            } else if (kind == 0xD0) {
                if (first > 127)
                    fail(errPressureRange, next, newStatus);
                message = channelMessage<MidiChannelPressure, &MidiChannelPressure::setPressure,
                                         nullptr, true>(slots, channel, first, 0, delay);
            } else {
                break;
            }
            appender.append(message);
            at = next;
            status = newStatus;
        } while (at < fastEnd);
        return {at, status};
    }

    // The error of two data bytes read unchecked, one of them above 127: the
    // first one's when it is, at the position behind it; else the second's.
    [[noreturn]] [[gnu::noinline, gnu::cold]] void failDataBytes(const unsigned char* at,
                                                                 unsigned char status,
                                                                 unsigned char first,
                                                                 int firstError, int secondError)
    {
        if (first > 127)
            fail(firstError, at - 1, status);
        fail(secondError, at, status);
    }

    // A channel message of two data bytes in a slot of a run known to have
    // room: the first byte has been read, the second is read here, both are
    // checked with one test.
    template <class T, auto setFirst, auto setSecond, int firstError, int secondError>
    [[gnu::always_inline]] MidiMessage* twoDataBytes(const unsigned char*& at, unsigned char status,
                                                     unsigned channel, unsigned char first,
                                                     std::uint32_t delay, ChannelSlots& slots)
    {
        const unsigned char second = *at++;
        if (((first | second) & 0x80) != 0)
            failDataBytes(at, status, first, firstError, secondError);
        assumeDataBytes(first, second);
        return channelMessage<T, setFirst, setSecond, true>(slots, channel, first, second, delay);
    }

    // Tells the compiler what one test of both bytes has shown, so that the
    // setters' own checks fold away.
    [[gnu::always_inline]] static void assumeDataBytes(unsigned char first, unsigned char second)
    {
        if (first > 127 || second > 127)
            __builtin_unreachable();
    }

    // A pitch bend from its two data bytes, `at` behind them. Joined unmasked,
    // as fileIn does: only a value past 14 bits is refused.
    template <bool roomKnown = false>
    [[gnu::always_inline]] MidiMessage* pitchBend(const unsigned char* at, unsigned char status,
                                                  unsigned low, unsigned high, std::uint32_t delay,
                                                  ChannelSlots& slots)
    {
        const unsigned value = high * 128U + low;
        if (value > 0x3FFF)
            fail(errPitchBendRange, at, status);
        MidiPitchBendChange* bend = nullptr;
        if constexpr (roomKnown)
            bend = slots.take<MidiPitchBendChange>();
        else
            bend = slots.make<MidiPitchBendChange>();
        bend->setChannel(static_cast<unsigned char>(status & 0x0F));
        bend->setPitchBend(static_cast<unsigned short>(value));
        bend->setDelay(MidiDelay(delay));
        return bend;
    }

    // One byte at `at`, which moves on; the end of the data throws.
    unsigned char nextByte(const unsigned char*& at, unsigned char status)
    {
        if (at == m_end) [[unlikely]]
            fail(tf::cl::errEndOfData, at, status);
        return *at++;
    }

    // One event from `at` on, every byte checked against the end of the data.
    // The order of reads and checks is that of the stream's own reading and
    // the messages' setters, so the same bad byte gives the same error at the
    // same position.
    Event readEvent(const unsigned char* at, unsigned char status, ChannelSlots& slots)
    {
        // The delta time: seven bits a byte, bits above 32 shifted out; then
        // the range of MidiDelay.
        std::uint32_t delay = nextByte(at, status);
        if (delay >= 0x80) {
            delay &= 0x7FU;
            for (;;) {
                const unsigned char b = nextByte(at, status);
                delay = (delay << 7) + (b & 0x7FU);
                if (b < 0x80)
                    break;
            }
            if (delay > MidiDelay::maximum)
                fail(errDelayRange, at, status);
        }

        unsigned char first = nextByte(at, status);
        if (first >= 0x80)
            status = first;
        if (status < 0x80 || status >= 0xF0) // for the factory, the byte given back
            return {at - 1, nullptr, delay, status};
        if (first >= 0x80)
            first = nextByte(at, status);
        const unsigned channel = status & 0x0FU;
        MidiMessage* message = nullptr;
        switch (status >> 4) {
        case 0x8:
        case 0x9:
        case 0xA:
        case 0xB: {
            const bool isControl = status >= 0xB0;
            if (first > 127)
                fail(isControl ? errControlRange : errKeyRange, at, status);
            const unsigned char second = nextByte(at, status);
            if (second > 127)
                fail(isControl ? errControlRange : errDynamicRange, at, status);
            switch (status >> 4) {
            case 0x8:
                message =
                    channelMessage<MidiNoteOff, &MidiNoteOff::setKey, &MidiNoteOff::setDynamic>(
                        slots, channel, first, second, delay);
                break;
            case 0x9:
                message = channelMessage<MidiNoteOn, &MidiNoteOn::setKey, &MidiNoteOn::setDynamic>(
                    slots, channel, first, second, delay);
                break;
            case 0xA:
                message = channelMessage<MidiKeyPressure, &MidiKeyPressure::setKey,
                                         &MidiKeyPressure::setDynamic>(slots, channel, first,
                                                                       second, delay);
                break;
            default:
                message = channelMessage<MidiControlChange, &MidiControlChange::setControl,
                                         &MidiControlChange::setValue>(slots, channel, first,
                                                                       second, delay);
                break;
            }
            break;
        }
        case 0xC:
            if (first > 127)
                fail(errProgramRange, at, status);
            message = channelMessage<MidiProgramChange, &MidiProgramChange::setProgram, nullptr>(
                slots, channel, first, 0, delay);
            break;
        case 0xD:
            if (first > 127)
                fail(errPressureRange, at, status);
            message =
                channelMessage<MidiChannelPressure, &MidiChannelPressure::setPressure, nullptr>(
                    slots, channel, first, 0, delay);
            break;
        default: { // 0xE
            const unsigned char high = nextByte(at, status);
            message = pitchBend(at, status, first, high, delay, slots);
            break;
        }
        }
        return {at, message, delay, status};
    }

    FileIO& m_stream;
    const unsigned char* m_data;
    const unsigned char* m_at;
    const unsigned char* m_end;
    MidiTrackChunk& m_track;
    unsigned char& m_runningStatus;
    bool m_inStream = false;
};

} // namespace

// The reader's own decoding of the channel messages, which are nearly every
// event of a file: it has taken the byte after the delta time already (the
// status or, under running status, the first data byte), so it fills the
// message with the same setters fileIn uses instead of peeking first. Any
// other status goes through the factory and fileIn.
MidiMessage* MidiTrackChunk::readFileMessage(FileIO& stream)
{
    unsigned char first = 0;
    stream.get(first);
    const bool isStatus = (first & 0x80) != 0;
    if (isStatus)
        m_runningStatus = first;
    const unsigned char status = m_runningStatus;
    if (status >= 0x80 && status < 0xF0) {
        if (isStatus)
            stream.get(first);
        const auto channel = static_cast<unsigned char>(status & 0x0F);
        switch (status & 0xF0) {
        case 0x80:
            return twoDataBytes<MidiNoteOff, &MidiNoteOff::setKey, &MidiNoteOff::setDynamic>(
                channel, first, stream);
        case 0x90:
            return twoDataBytes<MidiNoteOn, &MidiNoteOn::setKey, &MidiNoteOn::setDynamic>(
                channel, first, stream);
        case 0xA0:
            return twoDataBytes<MidiKeyPressure, &MidiKeyPressure::setKey,
                                &MidiKeyPressure::setDynamic>(channel, first, stream);
        case 0xB0:
            return twoDataBytes<MidiControlChange, &MidiControlChange::setControl,
                                &MidiControlChange::setValue>(channel, first, stream);
        case 0xC0: {
            std::unique_ptr<MidiProgramChange> message(new MidiProgramChange);
            message->setChannel(channel);
            message->setProgram(first);
            return message.release();
        }
        case 0xD0: {
            std::unique_ptr<MidiChannelPressure> message(new MidiChannelPressure);
            message->setChannel(channel);
            message->setPressure(first);
            return message.release();
        }
        default: { // 0xE0
            std::unique_ptr<MidiPitchBendChange> message(new MidiPitchBendChange);
            message->setChannel(channel);
            unsigned char high = 0;
            stream.get(high);
            // Joined unmasked, as fileIn does: a low byte with bit 7 set is refused
            // by the setter as out of range.
            message->setPitchBend(static_cast<unsigned short>(high * 128U + first));
            return message.release();
        }
        }
    }
    // The factory reads the status byte (or leaves the data byte) itself: give
    // the byte back.
    stream.seek(stream.tell() - 1);
    return readOtherMessage(stream);
}

MidiMessage* MidiTrackChunk::readOtherMessage(FileIO& stream)
{
    std::unique_ptr<MidiMessage> message(chooseMessage(stream));
    message->fileIn(stream);
    return message.release();
}

FileIO& operator>>(FileIO& stream, MidiTrackChunk& track)
{
    unsigned char id[4] = {};
    stream.get(id[0]);
    if (id[0] != 'M')
        stream.get(id[0]); // one stray byte before a chunk is tolerated
    stream.get(id[1]).get(id[2]).get(id[3]);
    if (std::memcmp(id, "MTrk", 4) != 0)
        throw Exception(errNotTrackChunk);
    unsigned long length = 0;
    stream.readLong(length);
    const unsigned long long chunkEnd = static_cast<unsigned long long>(stream.tell()) + length;

    track.removeAll();
    // A stream in memory is read in place, without a call per byte. Its bytes()
    // are all of it exactly when what lies behind the position is what remains
    // (a disk file has none, a stream being written has nothing remaining).
    if (stream.remaining() != 0) {
        const std::vector<unsigned char>& bytes = stream.bytes();
        if (!bytes.empty() &&
            bytes.size() == stream.tell() + static_cast<unsigned long long>(stream.remaining())) {
            InPlaceReader reader(stream, bytes.data(), track, track.m_runningStatus);
            reader.readMessages(length, [&](std::uint32_t delay) {
                std::unique_ptr<MidiMessage> message(track.readOtherMessage(stream));
                message->setDelay(MidiDelay(delay));
                return message.release();
            });
            return stream;
        }
    }
    // Each pass consumes at least the delta time's byte, so the loop ends at
    // the chunk's end or in the stream's end-of-data error. A message running
    // past the declared end is read whole.
    while (stream.tell() < chunkEnd) {
        MidiDelay delay;
        stream >> delay;
        std::unique_ptr<MidiMessage> message(track.readFileMessage(stream));
        message->setDelay(delay);
        track.append(message.release());
    }
    return stream;
}

namespace {

template <class T>
const T* ifExactly(const MidiMessage& message, const std::type_info& type) noexcept
{
    return &type == &typeid(T) ? static_cast<const T*>(&message) : nullptr;
}

// A channel message's status byte as written.
unsigned char statusOf(unsigned char kind, const MidiChannelMessage& message) noexcept
{
    return static_cast<unsigned char>(kind | message.channel());
}

// The delta time and the bytes fileOut writes, for the channel messages
// gathered and written at once without a virtual call (their class is
// compared as in copyInline); the others through fileOut.
void writeFileMessage(FileIO& stream, const MidiMessage& message)
{
    unsigned char bytes[7]; // the longest delta time and three bytes
    std::size_t n = encodeDelay(message.delay(), bytes);
    const auto add = [&](std::initializer_list<unsigned char> more) {
        for (const unsigned char b : more)
            bytes[n++] = b;
    };
    const std::type_info& type = typeid(message);
    if (const auto* on = ifExactly<MidiNoteOn>(message, type)) {
        add({statusOf(0x90, *on), on->key(), on->dynamic()});
    } else if (const auto* off = ifExactly<MidiNoteOff>(message, type)) {
        add({statusOf(0x80, *off), off->key(), off->dynamic()});
    } else if (const auto* control = ifExactly<MidiControlChange>(message, type)) {
        add({statusOf(0xB0, *control), control->control(), control->value()});
    } else if (const auto* bend = ifExactly<MidiPitchBendChange>(message, type)) {
        add({statusOf(0xE0, *bend), static_cast<unsigned char>(bend->pitchBend() & 0x7F),
             static_cast<unsigned char>(bend->pitchBend() >> 7)});
    } else if (const auto* program = ifExactly<MidiProgramChange>(message, type)) {
        add({statusOf(0xC0, *program), program->program()});
    } else if (const auto* pressure = ifExactly<MidiChannelPressure>(message, type)) {
        add({statusOf(0xD0, *pressure), pressure->pressure()});
    } else if (const auto* key = ifExactly<MidiKeyPressure>(message, type)) {
        add({statusOf(0xA0, *key), key->key(), key->dynamic()});
    } else {
        stream.write(bytes, n);
        message.fileOut(stream);
        return;
    }
    stream.write(bytes, n);
}

} // namespace

FileIO& operator<<(FileIO& stream, const MidiTrackChunk& track)
{
    stream.put('M').put('T').put('r').put('k');
    const unsigned long lengthAt = stream.tell();
    stream.writeLong(0);
    for (const MidiMessage* message : track)
        writeFileMessage(stream, *message);
    const unsigned long endAt = stream.tell();
    stream.seek(lengthAt);
    stream.writeLong(endAt - lengthAt - 4);
    stream.seek(endAt);
    return stream;
}

namespace {

const MidiMetaEvent* asMetaEvent(const MidiMessage* message)
{
    if (message->status() != 0xFF)
        return nullptr;
    return dynamic_cast<const MidiMetaEvent*>(message);
}

// Microseconds per quarter note of a Set Tempo event, whatever class holds it.
std::uint32_t tempoOf(const MidiMetaEvent& event)
{
    if (event.length().value() < 3)
        throw Exception(errTempoTooShort);
    const unsigned char* b = event.contentBytes();
    return (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
}

std::string firstMetaText(const MidiTrackChunk& track, unsigned char type)
{
    for (const MidiMessage* message : track) {
        const MidiMetaEvent* meta = asMetaEvent(message);
        if (meta != nullptr && meta->type() == type)
            return meta->content();
    }
    return {};
}

} // namespace

unsigned long MidiTrackChunk::length(const unsigned short division) const
{
    if (division == 0)
        return 0;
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
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        return *this = other;
    MidiTrackChunk merged;
    const MidiTrackChunk* sources[2] = {this, &other};
    tf::midi::mergeByTime(sources, 2, merged);
    takeMessages(merged);
    return *this;
}

namespace {

// A copy of a message of exactly the class T in a pool slot, by its copy
// constructor; null when the message is of another class. The type_info
// addresses match only for the same class (a message made in another library
// may carry another copy of its class's type_info: it is then copied through
// copy(), which is never wrong).
template <class T>
MidiMessage* copyIfExactly(const MidiMessage& message, const std::type_info& type) noexcept
{
    if (&type != &typeid(T))
        return nullptr;
    return makeMessage<T>(static_cast<const T&>(message));
}

// The channel messages, nearly every event, without a virtual call and with
// the pool's inline allocation; the others through copy().
[[gnu::always_inline]] inline MidiMessage* copyInline(const MidiMessage& message)
{
    const std::type_info& type = typeid(message);
    MidiMessage* copy = copyIfExactly<MidiNoteOn>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiNoteOff>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiControlChange>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiPitchBendChange>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiProgramChange>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiChannelPressure>(message, type);
    if (copy == nullptr)
        copy = copyIfExactly<MidiKeyPressure>(message, type);
    if (copy == nullptr)
        copy = message.copy();
    return copy;
}

} // namespace

void tf::midi::appendCopies(const MidiTrackChunk& from, MidiTrackChunk& to)
{
    MidiTrackChunk::Appender appender(to);
    for (const MidiMessage* message : from)
        appender.append(copyInline(*message));
}

namespace {

// The merge of mergeByTime on one width of key. A head's key is its absolute
// time shifted above its index (heads are numbered in source order, so
// comparing keys compares time, then source); an exhausted head has the
// largest key. The key carries the index, so the tree holds keys alone and a
// match is one comparison of two numbers.
template <class Key>
void mergeHeads(const MidiTrackChunk* const* sources, std::size_t count, unsigned indexBits,
                MidiTrackChunk& result)
{
    constexpr Key exhausted = ~Key{0};
    const Key indexMask = (Key{1} << indexBits) - 1;
    // `ahead` runs a few messages in front of `position`, and the memory of
    // each message it reaches is asked for at once: walking many tracks in turn
    // defeats the processor's own prefetching, and waiting for every message
    // to arrive from memory was most of the merge's time.
    struct Head {
        MidiTrackChunk::Position position;
        MidiTrackChunk::Position end;
        MidiTrackChunk::Position ahead;
        void stepAhead() noexcept
        {
            if (ahead != end) {
                ++ahead;
                __builtin_prefetch(ahead.address());
            }
        }
    };
    constexpr int lookahead = 4;
    std::vector<Head> heads;
    heads.reserve(count);
    // Node n has children 2n and 2n + 1; head i is the leaf k + i. Each inner
    // node keeps the key of the loser of the match played there; the overall
    // winner is kept apart.
    std::vector<Key> tree;
    tree.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (sources[i]->isEmpty())
            continue;
        const Key time = (*sources[i]->first())->delay().value();
        tree.push_back((time << indexBits) | heads.size());
        heads.push_back({sources[i]->first(), sources[i]->end(), sources[i]->first()});
        Head& head = heads.back();
        for (int step = 0; step < lookahead; ++step)
            head.stepAhead();
    }
    if (heads.empty())
        return;
    const std::size_t k = heads.size();
    std::vector<Key> losers(k);
    {
        std::vector<Key> winners(2 * k);
        for (std::size_t i = 0; i < k; ++i)
            winners[k + i] = tree[i];
        for (std::size_t n = k - 1; n >= 1; --n) {
            winners[n] = std::min(winners[2 * n], winners[2 * n + 1]);
            losers[n] = std::max(winners[2 * n], winners[2 * n + 1]);
        }
        losers[0] = k == 1 ? winners[k] : winners[1];
    }
    Key winner = losers[0];
    unsigned long long lastTime = 0;
    MidiTrackChunk::Appender appender(result);
    while (winner != exhausted) {
        const auto index = static_cast<std::size_t>(winner & indexMask);
        Head& head = heads[index];
        const auto time = static_cast<unsigned long long>(winner >> indexBits);
        MidiMessage* copy = copyInline(**head.position);
        // Never more than the message's own delta: a valid delay.
        copy->setDelay(MidiDelay(static_cast<unsigned long>(time - lastTime)));
        appender.append(copy);
        lastTime = time;
        ++head.position;
        head.stepAhead();
        if (head.position == head.end) {
            winner = exhausted;
        } else {
            const unsigned long delta = (*head.position)->delay().value();
            // A successor at the same time as the message just taken wins
            // again without replaying its matches.
            if (delta == 0)
                continue;
            winner += Key{delta} << indexBits;
        }
        // Replay the winner's matches from its leaf up. Who wins a match is
        // as good as random, so the two keys change places by a mask rather
        // than by a branch the processor would mispredict half the time.
        for (std::size_t n = (k + index) / 2; n >= 1; n /= 2) {
            const Key loser = losers[n];
            const Key swap = (loser ^ winner) & (Key{0} - Key{loser < winner});
            losers[n] = loser ^ swap;
            winner ^= swap;
        }
    }
}

} // namespace

void tf::midi::mergeByTime(const MidiTrackChunk* const* sources, std::size_t count,
                           MidiTrackChunk& result)
{
    // A stable merge by absolute time: on equal times the source listed first
    // wins, and each source keeps its order. Every appended copy carries the
    // ticks since the message appended before it, which is never more than its
    // own delta, so it stays a valid MidiDelay.
    //
    // The pending heads play a tournament (a loser tree), so a song with many
    // tracks merges in O(n log k) with one comparison per level. Keys are 64
    // bits when no track can reach a time that does not fit beside the index
    // (every song short of a million maximal delta times in one track), else
    // 128.
    unsigned indexBits = 1;
    while ((std::size_t{1} << indexBits) < count + 1)
        ++indexBits;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count; ++i)
        longest = std::max(longest, sources[i]->count());
    const unsigned long long timeLimit = (~0ULL >> indexBits) - 1;
    if (indexBits < 64 && longest <= timeLimit / MidiDelay::maximum) {
        mergeHeads<unsigned long long>(sources, count, indexBits, result);
    } else {
        __extension__ using Wide = unsigned __int128;
        mergeHeads<Wide>(sources, count, 64, result);
    }
}
