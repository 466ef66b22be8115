/*
 * Holds the message classes to fixed bytes and error numbers. A message built through setters must
 * write the bytes of its table row, and those bytes must read back to an equal message: the
 * factory takes the status byte and picks the class, then the new object reads the rest.
 * messageCases feeds the write, read and copy tests alike, so a row added there is checked in all
 * three. The other tests cover delay encoding, value ranges, the streams a message refuses, meta
 * event content and independent copies.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"
#include "tfcl/memory_io.hpp"
#include "tfmidi/messages.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfsupport/byte_builder.hpp"
#include "tfsupport/error_of.hpp"

using Bytes = std::vector<unsigned char>;
using tf::test::ByteBuilder;
using tf::test::errorOf;

namespace {

// Going through operator<< shows the delay exactly as it stands in front of an event in a track.
Bytes encodeDelay(unsigned long value)
{
    FileIO out;
    out << MidiDelay(value);
    return out.bytes();
}

// Gives the message without its delay: the copy test sets a delay of 1234 and still expects just
// the bytes of the table.
Bytes written(const MidiMessage& m)
{
    MemoryIO io;
    m.out(io);
    return io.bytes();
}

// Meta events have to be written this way, because their out throws.
Bytes fileWritten(const MidiMessage& m)
{
    FileIO io;
    m.fileOut(io);
    return io.bytes();
}

} // namespace

TEST(ErrorNumbers, NamesPinnedToNumbers)
{
    using namespace tf::midi;
    // The right-hand numbers are literals on purpose of the check: renumbering a constant must
    // fail here. The range and stream tests below compare with the same literals.
    const std::pair<int, int> table[] = {
        {errDelayRange, 10},      {errChannelRange, 11},         {errKeyRange, 12},
        {errDynamicRange, 13},    {errControlRange, 18},         {errProgramRange, 20},
        {errPressureRange, 22},   {errPitchBendRange, 24},       {errTimeCodeRange, 26},
        {errPositionRange, 28},   {errSelectRange, 30},          {errNotSystemReset, 33},
        {errNotHeaderChunk, 34},  {errNotTrackChunk, 35},        {errUnknownStatus, 36},
        {errFileOnlyMessage, 38}, {errSequencerOnlyMessage, 39}, {errMetaEventToSequencer, 45},
        {errTempoTooShort, 46},   {errTimeCodeDivision, 47},
    };
    for (const auto& [name, number] : table)
        EXPECT_EQ(name, number);
}

// ---- Delta times --------------------------------------------------------------

struct VlqCase {
    unsigned long value;
    Bytes bytes;
};

// A delay is written in groups of seven bits, highest first, with the top bit set on each byte but
// the last. 0x2000 is 64 * 128 + 0, so it becomes 0xC0 0x00.
TEST(MidiDelayCodec, EncodesAndDecodesBothWays)
{
    // The rows sit on both sides of each step in length: 0x7F still fits one byte and 0x80 needs
    // two, 0x3FFF fits two and 0x4000 needs three. The last row is the largest delay, 28 bits in
    // four bytes.
    const VlqCase cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeDelay(c.value), c.bytes) << c.value;
        FileIO in(c.bytes);
        MidiDelay d;
        in >> d;
        EXPECT_EQ(d.value(), c.value);
        // The read must stop at the first byte without the top bit and take nothing beyond it.
        EXPECT_EQ(in.remaining(), 0U);
    }
}

TEST(MidiDelayCodec, AcceptsLeadingZeroGroups)
{
    // The reader limits the value, not the number of bytes. A group of 0x80 adds nothing by itself
    // but still shifts what came before it: 0x81 0x80 0x00 is 1 * 128 * 128 = 16384.
    const std::pair<Bytes, unsigned long> cases[] = {
        {{0x80, 0x00}, 0},
        {{0x81, 0x80, 0x00}, 16384},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x05}, 5}, // any number of bytes
    };
    for (const auto& [bytes, value] : cases) {
        FileIO in(bytes);
        MidiDelay d;
        in >> d;
        EXPECT_EQ(d.value(), value);
    }
}

TEST(MidiDelayCodec, RangeAndTruncatedInput)
{
    // One above the largest delay, 0x0FFFFFFF.
    EXPECT_EQ(errorOf([] { MidiDelay d(0x10000000); }), tf::midi::errDelayRange);
    MidiDelay kept(7);
    EXPECT_EQ(errorOf([&] { kept = 0x10000000UL; }), tf::midi::errDelayRange);
    // The range is checked before the value is stored, so a failed assignment leaves the old
    // delay.
    EXPECT_EQ(kept.value(), 7U);
    // Five groups: the value exceeds 28 bits.
    FileIO big(Bytes{0x81, 0x80, 0x80, 0x80, 0x00});
    MidiDelay d;
    // These bytes give 1 * 128^4 = 0x10000000, one too many. It is the value that is refused, as
    // six bytes holding 5 are accepted above.
    EXPECT_EQ(errorOf([&] { big >> d; }), tf::midi::errDelayRange);
    // Unterminated: the stream's end ends the read.
    FileIO cut(Bytes{0x81, 0x80});
    // Both bytes have the top bit set, so the read asks for a third.
    EXPECT_EQ(errorOf([&] { cut >> d; }), tf::cl::errEndOfData);
}

// ---- Encoding and decoding, table of byte fixtures ----------------------------

struct MessageCase {
    const char* name;
    // Each call makes a new object that the caller owns and has to delete.
    std::function<MidiMessage*()> make;           // the message as built through setters
    Bytes bytes;                                  // what out writes (status byte first)
    std::function<bool(const MidiMessage&)> same; // what in must give back
};

// The cast is to a reference, so an object of the wrong class throws std::bad_cast instead of
// handing the predicates a null pointer.
template <class T> const T& as(const MidiMessage& m)
{
    return dynamic_cast<const T&>(m);
}

// Rows must be messages that plain, file and sequencer streams all accept, because the tests send
// each row through all three. Meta events and the system reset refuse some of them and are tested
// separately. For channel messages the low four bits of the first byte are the channel.
std::vector<MessageCase> messageCases()
{
    return {
        {"note on ch9",
         [] {
             auto* m = new MidiNoteOn;
             // The first byte is 0x90 for the kind plus 9 for the channel.
             m->setChannel(9), m->setKey(60), m->setDynamic(100);
             return m;
         },
         {0x99, 0x3C, 0x64},
         [](const MidiMessage& m) {
             return as<MidiNoteOn>(m).key() == 60 && as<MidiNoteOn>(m).dynamic() == 100;
         }},
        {"note off",
         [] {
             auto* m = new MidiNoteOff;
             // Uses the highest key and the lowest dynamic, both of which are in range.
             m->setChannel(1), m->setKey(127), m->setDynamic(0);
             return m;
         },
         {0x81, 0x7F, 0x00},
         [](const MidiMessage& m) { return as<MidiNoteOff>(m).key() == 127; }},
        {"key pressure",
         [] {
             auto* m = new MidiKeyPressure;
             m->setChannel(15), m->setKey(1), m->setDynamic(2);
             return m;
         },
         {0xAF, 0x01, 0x02},
         [](const MidiMessage& m) { return as<MidiKeyPressure>(m).dynamic() == 2; }},
        {"control change",
         [] {
             auto* m = new MidiControlChange;
             m->setChannel(2), m->setControl(7), m->setValue(100);
             return m;
         },
         {0xB2, 0x07, 0x64},
         [](const MidiMessage& m) {
             return as<MidiControlChange>(m).control() == 7 &&
                    as<MidiControlChange>(m).value() == 100;
         }},
        {"program change",
         [] {
             auto* m = new MidiProgramChange;
             m->setChannel(3), m->setProgram(42);
             return m;
         },
         {0xC3, 0x2A},
         [](const MidiMessage& m) { return as<MidiProgramChange>(m).program() == 42; }},
        {"channel pressure",
         [] {
             auto* m = new MidiChannelPressure;
             // The channel is left alone, so the 0xD0 in the bytes also pins channel 0 as the
             // default.
             m->setPressure(99);
             return m;
         },
         {0xD0, 0x63},
         [](const MidiMessage& m) { return as<MidiChannelPressure>(m).pressure() == 99; }},
        {"pitch bend centre",
         [] {
             auto* m = new MidiPitchBendChange;
             // Fourteen bits are split into two data bytes, low seven first: 0x2000 is 0x40 * 128
             // + 0x00, hence 0x00 0x40.
             m->setChannel(4), m->setPitchBend(0x2000);
             return m;
         },
         {0xE4, 0x00, 0x40},
         [](const MidiMessage& m) { return as<MidiPitchBendChange>(m).pitchBend() == 0x2000; }},
        {"pitch bend top",
         [] {
             auto* m = new MidiPitchBendChange;
             // The largest value, with all seven bits set in both bytes.
             m->setPitchBend(0x3FFF);
             return m;
         },
         {0xE0, 0x7F, 0x7F},
         [](const MidiMessage& m) { return as<MidiPitchBendChange>(m).pitchBend() == 0x3FFF; }},
        {"system exclusive",
         [] {
             auto* m = new MidiSystemExclusive;
             const unsigned char c[] = {0x10, 0x4C};
             // The length counts the content alone. The manufacturer in front and the closing 0xF7
             // are written around it, so a length of 2 takes five bytes.
             m->setManufacturer(0x43), m->setContent(c, MidiDelay(2));
             return m;
         },
         {0xF0, 0x43, 0x10, 0x4C, 0xF7},
         [](const MidiMessage& m) {
             const auto& s = as<MidiSystemExclusive>(m);
             return s.manufacturer() == 0x43 && s.length() == 2 && s.contentBytes()[1] == 0x4C;
         }},
        {"system exclusive empty",
         [] {
             auto* m = new MidiSystemExclusive;
             // With no content set, the closing byte follows the manufacturer directly, and
             // reading that back must give a null content pointer.
             m->setManufacturer(0x7E);
             return m;
         },
         {0xF0, 0x7E, 0xF7},
         [](const MidiMessage& m) {
             const auto& s = as<MidiSystemExclusive>(m);
             return s.manufacturer() == 0x7E && s.length() == 0 && s.contentBytes() == nullptr;
         }},
        {"system exclusive high data",
         [] {
             auto* m = new MidiSystemExclusive;
             const unsigned char c[] = {0x90, 0xFF};
             // Content bytes with the top bit set are kept as data, not taken for a new status.
             // The manufacturer is not set here and is written as 0x00.
             m->setContent(c, MidiDelay(2));
             return m;
         },
         {0xF0, 0x00, 0x90, 0xFF, 0xF7},
         [](const MidiMessage& m) { return as<MidiSystemExclusive>(m).contentBytes()[1] == 0xFF; }},
        {"time code",
         [] {
             auto* m = new MidiTimeCode;
             m->setTimeCode(0x71);
             return m;
         },
         {0xF1, 0x71},
         [](const MidiMessage& m) { return as<MidiTimeCode>(m).timeCode() == 0x71; }},
        {"song position",
         [] {
             auto* m = new MidiSongPositionPointer;
             // Split like the pitch bend: 0x1234 is 0x24 * 128 + 0x34, so 0x34 comes first.
             m->setPosition(0x1234);
             return m;
         },
         {0xF2, 0x34, 0x24},
         [](const MidiMessage& m) { return as<MidiSongPositionPointer>(m).position() == 0x1234; }},
        {"song select",
         [] {
             auto* m = new MidiSongSelect;
             m->setSelect(127);
             return m;
         },
         {0xF3, 0x7F},
         [](const MidiMessage& m) { return as<MidiSongSelect>(m).select() == 127; }},
        {"tune request",
         [] { return new MidiTuneRequest; },
         {0xF6},
         [](const MidiMessage&) { return true; }},
        {"end of exclusive",
         [] { return new MidiEndOfExclusive; },
         {0xF7},
         [](const MidiMessage&) { return true; }},
        {"timing clock",
         [] { return new MidiTimingClock; },
         {0xF8},
         [](const MidiMessage&) { return true; }},
        {"start", [] { return new MidiStart; }, {0xFA}, [](const MidiMessage&) { return true; }},
        {"continue",
         [] { return new MidiContinue; },
         {0xFB},
         [](const MidiMessage&) { return true; }},
        {"stop", [] { return new MidiStop; }, {0xFC}, [](const MidiMessage&) { return true; }},
        {"active sensing",
         [] { return new MidiActiveSensing; },
         {0xFE},
         [](const MidiMessage&) { return true; }},
    };
}

TEST(MessageCodec, WritesTheTableBytesOnEveryStreamKind)
{
    for (const auto& c : messageCases()) {
        std::unique_ptr<MidiMessage> m(c.make());
        EXPECT_EQ(written(*m), c.bytes) << c.name;
        EXPECT_EQ(fileWritten(*m), c.bytes) << c.name;
        // The sequencer route has its own virtual function, which for these messages must give the
        // same bytes as the other two.
        MemoryIO seq;
        m->sequencerOut(seq);
        EXPECT_EQ(seq.bytes(), c.bytes) << c.name;
        // status leaves out the channel: 0x99 gives 0x90. From 0xF0 upwards the low bits belong to
        // the kind of message, so 0xF8 stays whole.
        EXPECT_EQ(m->status(), c.bytes[0] & (c.bytes[0] < 0xF0 ? 0xF0 : 0xFF)) << c.name;
    }
}

TEST(MessageCodec, FactoryAndReadGiveTheMessageBackOnEveryStreamKind)
{
    // The factory consumes the status byte and returns a default object of the
    // class; the read must then set every field from the data bytes.
    for (const auto& c : messageCases()) {
        // Each of the three streams begins with a status byte of its own, so one chooser can serve
        // them in turn.
        MidiTrackChunk chooser;
        MemoryIO plainIn(c.bytes);
        FileIO fileIn(c.bytes);
        MemoryIO seqIn(c.bytes);
        std::unique_ptr<MidiMessage> plain(chooser.bestimmeMidiMessage(plainIn));
        std::unique_ptr<MidiMessage> viaFile(chooser.bestimmeMidiMessage(fileIn));
        std::unique_ptr<MidiMessage> viaSeq(chooser.bestimmeMidiMessage(seqIn));
        // Has to come after the factory call on the same stream; the message expects its first
        // data byte next.
        plain->in(plainIn);
        viaFile->fileIn(fileIn);
        viaSeq->sequencerIn(seqIn);
        EXPECT_TRUE(c.same(*plain)) << c.name;
        EXPECT_TRUE(c.same(*viaFile)) << c.name;
        EXPECT_TRUE(c.same(*viaSeq)) << c.name;
        // Nothing may be left over. For a system exclusive this means that the closing 0xF7 was
        // taken too.
        EXPECT_EQ(plainIn.remaining(), 0U) << c.name;
        EXPECT_EQ(fileIn.remaining(), 0U) << c.name;
        // For messages without data the predicate just returns true, so writing the object again
        // is what shows that the factory chose the right class.
        EXPECT_EQ(written(*plain), c.bytes) << c.name;
    }
}

TEST(MessageCodec, DefaultObjectsReadIntoEveryField)
{
    // Reading into a default-constructed object (as the factory makes them).
    MidiNoteOn on;
    // No status byte here, since in begins at the data: 0x3C is key 60 and 0x40 is dynamic 64.
    MemoryIO a(Bytes{0x3C, 0x40});
    on.in(a);
    EXPECT_EQ(on.key(), 60);
    EXPECT_EQ(on.dynamic(), 64);
    MidiPitchBendChange bend;
    // The low seven bits come first, so this is 0x40 * 128 = 0x2000.
    MemoryIO b(Bytes{0x00, 0x40});
    bend.in(b);
    EXPECT_EQ(bend.pitchBend(), 0x2000);
    MidiSystemExclusive sysex;
    // Old content is put in so that a read without content has something to clear.
    sysex.setContent(std::string("old"));
    MemoryIO s(Bytes{0x7E, 0xF7});
    sysex.in(s);
    EXPECT_EQ(sysex.manufacturer(), 0x7E);
    EXPECT_EQ(sysex.length(), 0U);
}

// ---- Ranges -------------------------------------------------------------------

struct RangeCase {
    // Names the row in the failure message. The stream tests further down use this type too.
    const char* name;
    // Runs inside errorOf, which turns what it throws into a number to compare.
    std::function<void()> action;
    int error;
};

TEST(MessageRanges, SettersAndReadersThrowTheirNumbersAndKeepTheField)
{
    MidiNoteOn on;
    // Valid values other than zero, so that the checks at the end can tell a kept field from one
    // that was reset.
    on.setChannel(5);
    on.setKey(10);
    on.setDynamic(20);
    MidiControlChange cc;
    MidiProgramChange pc;
    MidiChannelPressure cp;
    MidiPitchBendChange pb;
    MidiTimeCode tc;
    MidiSongPositionPointer spp;
    MidiSongSelect ss;
    // Single data bytes go up to 127 and the two-byte values up to 0x3FFF; most setter rows try
    // the first value beyond. A control number and its value share error 18.
    const RangeCase cases[] = {
        {"channel 16", [&] { on.setChannel(16); }, 11},
        {"key 128", [&] { on.setKey(128); }, 12},
        {"dynamic 128", [&] { on.setDynamic(128); }, 13},
        {"note off key", [] { MidiNoteOff().setKey(200); }, 12},
        {"key pressure dynamic", [] { MidiKeyPressure().setDynamic(255); }, 13},
        {"control 128", [&] { cc.setControl(128); }, 18},
        {"value 128", [&] { cc.setValue(128); }, 18},
        {"program 128", [&] { pc.setProgram(128); }, 20},
        {"pressure 128", [&] { cp.setPressure(128); }, 22},
        {"pitch bend 0x4000", [&] { pb.setPitchBend(0x4000); }, 24},
        {"time code 128", [&] { tc.setTimeCode(128); }, 26},
        {"position 0x4000", [&] { spp.setPosition(0x4000); }, 28},
        {"select 128", [&] { ss.setSelect(128); }, 30},
        {"read key 0x80",
         [&] {
             // The reading rows use temporary messages and streams, so they cannot disturb the
             // fields compared after the loop.
             MemoryIO io(Bytes{0x80, 0x00});
             MidiNoteOn().in(io);
         },
         12},
        {"read control value 0xFF",
         [] {
             MemoryIO io(Bytes{0x07, 0xFF});
             MidiControlChange().in(io);
         },
         18},
        {"read bend 0x80 0x7F",
         [] {
             // Put together as low + 128 * high, these bytes would be 128 + 16256 = 0x4000, the
             // first value out of range.
             FileIO io(Bytes{0x80, 0x7F});
             MidiPitchBendChange().fileIn(io);
         },
         24},
        {"read position 0xFF 0x7F",
         [] {
             // By the same sum this is 255 + 16256 = 0x407F.
             MemoryIO io(Bytes{0xFF, 0x7F});
             MidiSongPositionPointer().in(io);
         },
         28},
        {"read select 0x80",
         [] {
             MemoryIO io(Bytes{0x80});
             MidiSongSelect().in(io);
         },
         30},
        {"read time code 0x80",
         [] {
             MemoryIO io(Bytes{0x80});
             MidiTimeCode().in(io);
         },
         26},
        {"read program 0x90",
         [] {
             // A byte that would be a note on status elsewhere is plain data here. It fails the
             // range check and does not begin another message.
             FileIO io(Bytes{0x90});
             MidiProgramChange().fileIn(io);
         },
         20},
        {"read pressure 0x90",
         [] {
             FileIO io(Bytes{0x90});
             MidiChannelPressure().fileIn(io);
         },
         22},
        {"truncated note",
         [] {
             // A note needs two data bytes and gets one, which is in range, so the error is the
             // stream's.
             FileIO io(Bytes{0x3C});
             MidiNoteOn().fileIn(io);
         },
         tf::cl::errEndOfData},
        {"unterminated sysex",
         [] {
             // A manufacturer and one content byte, but no 0xF7 to end the content, so the read
             // runs into the end of the stream.
             FileIO io(Bytes{0x43, 0x01});
             MidiSystemExclusive().fileIn(io);
         },
         tf::cl::errEndOfData},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.action), c.error) << c.name;
    // The rows above tried channel 16, key 128 and dynamic 128 on this object; none of them may
    // have been stored.
    EXPECT_EQ(on.channel(), 5);
    EXPECT_EQ(on.key(), 10);
    EXPECT_EQ(on.dynamic(), 20);
    // Never set successfully, so these two still hold their defaults.
    EXPECT_EQ(pb.pitchBend(), 0);
    EXPECT_EQ(spp.position(), 0);
}

// ---- Stream kinds ---------------------------------------------------------------

TEST(MessageStreamKinds, FileAndSequencerOnlyMessagesRefuseTheOtherStreams)
{
    MidiMetaEvent meta;
    MidiSystemReset reset;
    // Both streams are shared by the refusing rows and start empty. A refused read must therefore
    // give the refusal number and not errEndOfData, so the refusal has to come before any reading.
    MemoryIO plain;
    FileIO file;
    // Sending a meta event to a sequencer has its own number, 45, while its other refused calls
    // give 38. The system reset refuses plain and file streams with 39.
    const RangeCase cases[] = {
        {"meta out", [&] { meta.out(plain); }, 38},
        {"meta in", [&] { meta.in(plain); }, 38},
        {"meta sequencerIn", [&] { meta.sequencerIn(plain); }, 38},
        {"meta sequencerOut", [&] { meta.sequencerOut(plain); }, 45},
        {"reset out", [&] { reset.out(plain); }, 39},
        {"reset in", [&] { reset.in(plain); }, 39},
        {"reset fileOut", [&] { reset.fileOut(file); }, 39},
        {"reset fileIn", [&] { reset.fileIn(file); }, 39},
        {"reset sequencerIn not FF",
         [&] {
             // The reset checks for its own 0xFF in sequencerIn, unlike the table messages, whose
             // reads begin behind the status byte.
             MemoryIO io(Bytes{0xFE});
             reset.sequencerIn(io);
         },
         33},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.action), c.error) << c.name;
    // Refusing also means writing nothing: a status byte put out before the throw would show up
    // here.
    EXPECT_TRUE(plain.bytes().empty());
    EXPECT_TRUE(file.bytes().empty());

    MemoryIO seq;
    reset.sequencerOut(seq);
    EXPECT_EQ(seq.bytes(), Bytes{0xFF});
    // Reads back the 0xFF that sequencerOut has just put into the same stream.
    EXPECT_NO_THROW(reset.sequencerIn(seq));
    // Both classes have status 0xFF. The byte means a meta event in a file and a reset on a
    // sequencer stream, so the kind of stream has to tell them apart.
    EXPECT_EQ(reset.status(), 0xFF);
    EXPECT_EQ(meta.status(), 0xFF);
}

// ---- Meta events and content -------------------------------------------------------

TEST(MetaEvent, FileOutAndFileInBothWays)
{
    // The layout is 0xFF, the type, the length as a delay-style number, then the content.
    const Bytes bytes = ByteBuilder().bytes({0xFF, 0x03, 0x05}).text("Intro");
    MidiMetaEvent meta;
    meta.setType(3);
    meta.setContent(std::string("Intro"));
    EXPECT_EQ(fileWritten(meta), bytes);

    // Begins one byte later because fileIn expects the 0xFF to be gone already and reads the type
    // first.
    FileIO in(Bytes(bytes.begin() + 1, bytes.end()));
    MidiMetaEvent back;
    back.fileIn(in);
    EXPECT_EQ(back.type(), 3);
    EXPECT_EQ(back.length(), 5U);
    EXPECT_EQ(back.content(), "Intro");
    EXPECT_EQ(in.remaining(), 0U);

    // Empty content: length 0, no buffer, written as FF 2F 00.
    MidiMetaEvent end;
    end.setType(0x2F);
    EXPECT_EQ(fileWritten(end), (Bytes{0xFF, 0x2F, 0x00}));
    // A long content takes a multi-byte length.
    MidiMetaEvent longText;
    longText.setType(1);
    longText.setContent(std::string(200, 'x'));
    const Bytes longBytes = fileWritten(longText);
    // 200 is 1 * 128 + 72, so the length is written as 0x81 0x48.
    EXPECT_EQ(Bytes(longBytes.begin(), longBytes.begin() + 4), (Bytes{0xFF, 0x01, 0x81, 0x48}));
}

TEST(MetaEvent, DeclaredLengthBeyondTheDataEndsInEndOfDataWithoutAllocatingIt)
{
    // Type 1, length 0x0FFFFFFF, then a few bytes only.
    FileIO in(Bytes{0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'});
    MidiMetaEvent meta;
    // Gives the failing read something to destroy; the content may be replaced only once all
    // declared bytes have arrived.
    meta.setContent(std::string("kept"));
    EXPECT_EQ(errorOf([&] { meta.fileIn(in); }), tf::cl::errEndOfData);
    EXPECT_EQ(meta.content(), "kept");
    // One byte short.
    FileIO shortIn(Bytes{0x01, 0x03, 'a', 'b'});
    // Three bytes are declared and two are there, so even a small shortfall is an error and not a
    // shorter text.
    EXPECT_EQ(errorOf([&] { meta.fileIn(shortIn); }), tf::cl::errEndOfData);
}

TEST(MetaEvent, ContentOperations)
{
    MidiMetaEvent meta;
    // The zero in the middle separates the two ways of reading content: the string stops in front
    // of it, the pointer form returns all four bytes.
    const unsigned char raw[] = {0x41, 0x42, 0x00, 0x43};
    meta.setType(1);
    meta.setContent(raw, MidiDelay(4));
    EXPECT_EQ(meta.content(), "AB"); // the text ends at the first zero byte
    unsigned char* copy = nullptr;
    // This form allocates a new array and passes it to the caller, who must free it with delete[];
    // the unique_ptr below does that.
    const MidiDelay n = meta.content(&copy);
    std::unique_ptr<unsigned char[]> owned(copy);
    ASSERT_EQ(n, 4U);
    EXPECT_EQ(Bytes(copy, copy + 4), Bytes(raw, raw + 4));
    EXPECT_NE(copy, meta.contentBytes());

    MidiMetaEvent other;
    other.setType(7);
    other.setDelay(9);
    // Takes over the four content bytes of the other event, including the zero and what follows
    // it.
    other.setContent(meta);
    EXPECT_EQ(other.type(), 7); // type and delay are not copied
    EXPECT_EQ(other.delay(), 9U);
    EXPECT_EQ(other.length(), 4U);

    MidiMetaEvent empty;
    // Starts as an arbitrary non-null pointer, so the null seen afterwards must have been stored
    // by content itself.
    unsigned char* none = reinterpret_cast<unsigned char*>(&empty);
    EXPECT_EQ(empty.content(&none), 0U);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(empty.content(), "");

    MidiSystemExclusive sysex;
    sysex.setContent(std::string("syx"));
    MidiSystemExclusive sysexCopy;
    sysexCopy.setManufacturer(0x41);
    // The same rule as for meta events: the content is taken over and the manufacturer set before
    // stays.
    sysexCopy.setContent(sysex);
    EXPECT_EQ(sysexCopy.content(), "syx");
    EXPECT_EQ(sysexCopy.manufacturer(), 0x41);
}

TEST(SetTempo, DefaultsSettersAndShortContent)
{
    MidiMetaSetTempo tempo;
    // A new object already has its type and three zero bytes of content, so it can be written
    // without any setter.
    EXPECT_EQ(tempo.type(), 0x51);
    EXPECT_EQ(tempo.length(), 3U);
    EXPECT_EQ(tempo.tempo(), 0U);
    tempo.setTempo(500000);
    // The tempo is stored in three bytes, highest first: 7 * 65536 + 161 * 256 + 32 = 500000.
    EXPECT_EQ(Bytes(tempo.contentBytes(), tempo.contentBytes() + 3), (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(fileWritten(tempo), (Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    tempo.setTempo(0x12345678); // bits above 24 dropped
    EXPECT_EQ(tempo.tempo(), 0x345678U);

    FileIO shortIn(Bytes{0x51, 0x02, 0x07, 0xA1});
    MidiMetaSetTempo shortTempo;
    // Reading accepts the two-byte content as it stands; the error comes only when the tempo is
    // asked for. A song with such an event can thus still be read.
    shortTempo.fileIn(shortIn);
    EXPECT_EQ(errorOf([&] { (void)shortTempo.tempo(); }), tf::midi::errTempoTooShort);

    FileIO longIn(Bytes{0x51, 0x04, 0x0F, 0x42, 0x40, 0x99});
    MidiMetaSetTempo longTempo;
    longTempo.fileIn(longIn);
    // Only the first three bytes count: 0x0F4240 is 1000000, and the fourth is ignored.
    EXPECT_EQ(longTempo.tempo(), 1000000U);
}

TEST(SetTempo, MetaFactoryPeeksAtTheType)
{
    MemoryIO stream(Bytes{0x51, 0x03, 0x07, 0xA1, 0x20});
    std::unique_ptr<MidiMessage> m(bestimmeMidiMetaEvent(stream));
    auto* tempo = dynamic_cast<MidiMetaSetTempo*>(m.get());
    ASSERT_NE(tempo, nullptr);
    // The factory looks at the type without taking it, because fileIn reads the type itself and
    // would otherwise start at the length.
    EXPECT_EQ(stream.remaining(), 5U);
    FileIO file(Bytes{0x51, 0x03, 0x07, 0xA1, 0x20});
    // fileIn needs a FileIO and the factory was given a MemoryIO, so the same bytes are supplied a
    // second time.
    tempo->fileIn(file);
    EXPECT_EQ(tempo->tempo(), 500000U);
    EXPECT_EQ(file.remaining(), 0U);

    MemoryIO text(Bytes{0x03, 0x00});
    std::unique_ptr<MidiMessage> plain(bestimmeMidiMetaEvent(text));
    // Types other than 0x51 give the general meta event; both checks together rule out the tempo
    // class and a null result.
    EXPECT_EQ(dynamic_cast<MidiMetaSetTempo*>(plain.get()), nullptr);
    EXPECT_NE(dynamic_cast<MidiMetaEvent*>(plain.get()), nullptr);
}

// ---- Copies ------------------------------------------------------------------------

TEST(MessageCopy, CopiesAreIndependentAndKeepDelayAndData)
{
    MidiControlChange cc;
    cc.setChannel(2);
    cc.setControl(7);
    cc.setValue(100);
    cc.setDelay(96);
    // copy returns a new object owned by the caller, with the delay included.
    std::unique_ptr<MidiMessage> copy(cc.copy());
    auto* c = dynamic_cast<MidiControlChange*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->channel(), 2);
    EXPECT_EQ(c->control(), 7);
    EXPECT_EQ(c->value(), 100);
    EXPECT_EQ(c->delay(), 96U);
    c->setValue(1);
    // Changing the copy must not reach the original.
    EXPECT_EQ(cc.value(), 100);

    for (const auto& mc : messageCases()) {
        std::unique_ptr<MidiMessage> m(mc.make());
        m->setDelay(1234);
        std::unique_ptr<MidiMessage> dup(m->copy());
        const MidiMessage& original = *m;
        const MidiMessage& duplicate = *dup;
        // typeid on a reference to a polymorphic object gives its real class, so a copy made as
        // some base class would fail here.
        EXPECT_EQ(typeid(duplicate), typeid(original)) << mc.name;
        EXPECT_EQ(dup->delay(), 1234U) << mc.name;
        // Equal bytes show that channel, data and exclusive content all came along.
        EXPECT_EQ(written(*dup), mc.bytes) << mc.name;
    }

    // Tested apart from the table, whose rows are written through out, which meta events refuse.
    MidiMetaSetTempo tempo;
    tempo.setTempo(250000);
    tempo.setDelay(5);
    std::unique_ptr<MidiMessage> tempoCopy(tempo.copy());
    auto* t = dynamic_cast<MidiMetaSetTempo*>(tempoCopy.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tempo(), 250000U);
    EXPECT_EQ(t->delay(), 5U);
    // Each event keeps its own content bytes; shared ones would change together and be lost with
    // the first owner.
    EXPECT_NE(t->contentBytes(), tempo.contentBytes());
}
