#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "test_util.hpp"
#include "tfcl/errors.hpp"
#include "tfmidi/message_pool.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfsupport/byte_builder.hpp"

using namespace tf::midi::test;
using tf::test::ByteBuilder;

namespace {

// What a message reads as: its class, its bytes in a file, or the error.
struct Decoded {
    std::string kind;
    Bytes bytes;
    int error = 0;
    bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decoded& d)
{
    out << d.kind << " error " << d.error << " bytes";
    for (const unsigned char b : d.bytes)
        out << ' ' << static_cast<unsigned>(b);
    return out;
}

Decoded describe(const MidiMessage& m)
{
    return {typeid(m).name(), eventBytes(m), 0};
}

// Every event of a track chunk with `body`, or the error, through the reader.
std::vector<Decoded> viaReader(const Bytes& body)
{
    const Bytes bytes =
        ByteBuilder().text("MTrk").u32(static_cast<std::uint32_t>(body.size())).append(body);
    MidiTrackChunk track;
    FileIO in(bytes);
    const int error = errorOf([&] { in >> track; });
    if (error != 0)
        return {{"", {}, error}};
    std::vector<Decoded> result;
    for (const MidiMessage* m : track)
        result.push_back(describe(*m));
    return result;
}

// The same through the factory and fileIn, event by event.
std::vector<Decoded> viaFactory(const Bytes& body)
{
    MidiTrackChunk chooser;
    FileIO in(body);
    std::vector<Decoded> result;
    const int error = errorOf([&] {
        while (in.tell() < body.size()) {
            MidiDelay delay;
            in >> delay;
            std::unique_ptr<MidiMessage> m(chooser.bestimmeMidiMessage(in));
            m->fileIn(in);
            m->setDelay(delay);
            result.push_back(describe(*m));
        }
    });
    if (error != 0)
        return {{"", {}, error}};
    return result;
}

} // namespace

// The reader decodes channel messages itself; it must agree with the factory
// and fileIn for every kind, under running status and with a status byte,
// valid data and data out of range, and for data that ends early.
TEST(TrackReaderDecoding, AgreesWithTheFactoryAndFileIn)
{
    struct Kind {
        unsigned char status;
        Bytes first;
    };
    const Kind kinds[] = {{0x83, {0x3C, 0x40}}, {0x94, {0x3C, 0x40}}, {0xA5, {0x3C, 0x40}},
                          {0xB6, {0x07, 0x64}}, {0xC7, {0x05}},       {0xD8, {0x30}},
                          {0xE9, {0x00, 0x40}}};
    const std::vector<Bytes> data = {
        {0x01, 0x02}, {0x7F, 0x7F}, {0x00, 0x00}, {0x7F, 0x80}, {0x81, 0x02}, {0x45}, {}};
    for (const Kind& k : kinds) {
        for (const Bytes& d : data) {
            for (const bool withStatus : {false, true}) {
                Bytes body{0x00, k.status};
                body.insert(body.end(), k.first.begin(), k.first.end());
                body.push_back(0x00);
                // A status byte of another channel, or none (running status).
                if (withStatus)
                    body.push_back(static_cast<unsigned char>(k.status ^ 0x01));
                body.insert(body.end(), d.begin(), d.end());
                EXPECT_EQ(viaReader(body), viaFactory(body))
                    << "status " << static_cast<unsigned>(k.status)
                    << (withStatus ? " repeated" : " running");
            }
        }
    }
    // Data under a system running status goes through the factory.
    const Bytes clocks{0x00, 0xF8, 0x05, 0x10};
    EXPECT_EQ(viaReader(clocks), viaFactory(clocks));
}

// Content up to twelve bytes is kept inside the message, longer content on the
// heap; both must behave the same through every content operation.
TEST(MessageContent, InlineAndHeapContentBehaveAlike)
{
    for (const std::size_t size : {0U, 1U, 3U, 11U, 12U, 13U, 64U, 300U}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(0x41 + i % 26);
        const MidiDelay length(size);

        MidiSystemExclusive sysex;
        sysex.setManufacturer(0x43);
        sysex.setContent(bytes.data(), length);
        MidiMetaEvent meta;
        meta.setType(0x01);
        meta.setContent(bytes.data(), length);
        for (const auto* m : std::initializer_list<const MidiMessage*>{&sysex, &meta}) {
            std::unique_ptr<MidiMessage> copy(m->copy());
            EXPECT_EQ(eventBytes(*copy), eventBytes(*m));
        }
        ASSERT_EQ(sysex.length().value(), size);
        if (size == 0) {
            EXPECT_EQ(sysex.contentBytes(), nullptr);
            EXPECT_EQ(meta.contentBytes(), nullptr);
        } else {
            EXPECT_EQ(std::memcmp(sysex.contentBytes(), bytes.data(), size), 0);
            EXPECT_EQ(std::memcmp(meta.contentBytes(), bytes.data(), size), 0);
        }
        unsigned char* out = nullptr;
        EXPECT_EQ(meta.content(&out).value(), size);
        std::unique_ptr<unsigned char[]> owned(out);
        EXPECT_EQ(out == nullptr, size == 0);
        EXPECT_EQ(meta.content(), std::string(bytes.begin(), bytes.end()));

        // Setting content from the message's own bytes, and from itself.
        meta.setContent(meta.contentBytes(), meta.length());
        meta.setContent(meta);
        EXPECT_EQ(meta.content(), std::string(bytes.begin(), bytes.end()));

        // Read back from a file: the same event.
        FileIO in(eventBytes(meta));
        MidiTrackChunk chooser;
        MidiDelay delay;
        in >> delay;
        std::unique_ptr<MidiMessage> reread(chooser.bestimmeMidiMessage(in));
        reread->fileIn(in);
        EXPECT_EQ(eventBytes(*reread), eventBytes(meta));

        // Replacing long content with short and back.
        meta.setContent("ab");
        EXPECT_EQ(meta.content(), "ab");
        meta.setContent(bytes.data(), length);
        EXPECT_EQ(meta.length().value(), size);
    }
}

TEST(MessageContent, FailedMetaReadKeepsTheEvent)
{
    for (const std::size_t size : {2U, 20U}) {
        MidiMetaEvent meta;
        meta.setType(0x03);
        meta.setContent(std::string(size, 'x'));
        // Type 1, eight bytes declared, three present; then the same with
        // enough bytes declared for the heap but the data ending early.
        for (const Bytes& data : {Bytes{0x01, 0x08, 'a', 'b', 'c'}, Bytes{0x01, 0x0E, 'a', 'b'}}) {
            FileIO in(data);
            EXPECT_EQ(errorOf([&] { meta.fileIn(in); }), tf::cl::errEndOfData);
            EXPECT_EQ(meta.type(), 0x03);
            EXPECT_EQ(meta.content(), std::string(size, 'x'));
        }
    }
}

// A message class of another library, larger than the pool's slots, and
// messages made by copy: each comes back through delete of MidiMessage*.
namespace {
class LargeMessage : public MidiFileMessage {
public:
    unsigned char status() const override { return 0xFF; }
    MidiMessage* copy() const override { return new LargeMessage(*this); }
    FileIO& fileOut(FileIO& stream) const override { return stream; }
    FileIO& fileIn(FileIO& stream) override { return stream; }
    unsigned char payload[200] = {};
};
} // namespace

TEST(MessagePool, EveryClassAndSizeIsDeletedThroughTheBase)
{
    // The memory budget of a song: a channel message with its list links in
    // one 32-byte slot, a meta event with short content in a 48-byte one.
    EXPECT_LE(sizeof(MidiNoteOn), 32U);
    EXPECT_LE(sizeof(MidiPitchBendChange), 32U);
    EXPECT_LE(sizeof(MidiMetaSetTempo), 48U);
    EXPECT_LE(sizeof(MidiSystemExclusive), 48U);

    static_assert(sizeof(LargeMessage) > tf::midi::largestPooledMessage);
    MidiTrackChunk track;
    auto* large = new LargeMessage;
    large->payload[199] = 7;
    track.append(large);
    track.append(note(5, 60));
    track.append(tempo(0, 500000));
    track.append(meta(0, 3, std::string(40, 'n')));
    const MidiTrackChunk copied(track);
    ASSERT_EQ(copied.count(), 4U);
    EXPECT_EQ(dynamic_cast<const LargeMessage&>(**copied.first()).payload[199], 7);
    EXPECT_EQ(events(copied), events(track));

    // Messages on the stack and in arrays are no business of the pool.
    MidiNoteOn onStack;
    onStack.setKey(1);
    std::unique_ptr<MidiNoteOn[]> array(new MidiNoteOn[3]);
    array[2].setKey(2);
    EXPECT_EQ(array[2].key(), 2);
}

#if TF_MIDI_ASAN
// Freed slots are poisoned: the sanitizer still reports a use after delete and
// a second delete.
TEST(MessagePoolDeathTest, UseAfterDeleteAndDoubleDeleteAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* m = note(0, 60);
            delete m;
            volatile unsigned char key = m->key();
            (void)key;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            MidiMessage* m = note(0, 60);
            MidiMessage* volatile again = m;
            delete m;
            delete again;
        },
        "use-after-poison");
    // The last message of a slab whose thread has ended: deleting it gives the
    // whole slab back to the pool, which keeps it for reuse, still poisoned.
    EXPECT_DEATH(
        {
            MidiNoteOn* m = nullptr;
            std::thread maker([&] { m = note(0, 60); });
            maker.join();
            delete m;
            volatile unsigned char key = m->key();
            (void)key;
        },
        "use-after-poison");
}
#endif
