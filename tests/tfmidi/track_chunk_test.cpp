#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "test_util.hpp"
#include "tfcl/errors.hpp"
#include "tfcl/memory_io.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfsupport/byte_builder.hpp"
#include "tfsupport/temp_dir.hpp"

using namespace tf::midi::test;
using tf::test::ByteBuilder;

namespace {

MidiTrackChunk readTrack(const Bytes& bytes, unsigned long* endPosition = nullptr)
{
    MidiTrackChunk track;
    FileIO in(bytes);
    in >> track;
    if (endPosition != nullptr)
        *endPosition = in.tell();
    return track;
}

template <class T> const T& at(const MidiTrackChunk& track, std::size_t index)
{
    auto p = track.first();
    while (index-- > 0)
        ++p;
    return dynamic_cast<const T&>(**p);
}

// Records what a list tells its observers.
class Recorder : public Observer {
public:
    void notify(int event, const void* position) override { calls.push_back({event, position}); }
    std::vector<std::pair<int, const void*>> calls;
};

} // namespace

// ---- Reading and writing chunks ----------------------------------------------------

TEST(TrackChunkRead, RunningStatusNotesReachTheEndExactly)
{
    const Bytes chunk{0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 7, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00};
    unsigned long endAt = 0;
    const MidiTrackChunk track = readTrack(chunk, &endAt);
    EXPECT_EQ(endAt, chunk.size());
    ASSERT_EQ(track.count(), 2U);
    EXPECT_EQ(at<MidiNoteOn>(track, 0).key(), 60);
    EXPECT_EQ(at<MidiNoteOn>(track, 0).dynamic(), 64);
    EXPECT_EQ(at<MidiNoteOn>(track, 0).delay(), 0U);
    EXPECT_EQ(at<MidiNoteOn>(track, 1).dynamic(), 0);
    EXPECT_EQ(at<MidiNoteOn>(track, 1).delay(), 96U);
    EXPECT_EQ(track.runningStatus(), 0x90);
    // The writer repeats the status byte.
    EXPECT_EQ(trackBytes(track), (Bytes{0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 8, 0x00, 0x90, 0x3C, 0x40,
                                        0x60, 0x90, 0x3C, 0x00}));
}

TEST(TrackChunkRead, ChunkIdentifierAndStatusErrors)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int error;
    };
    const Case cases[] = {
        {"two stray bytes", ByteBuilder().bytes({0, 0}).text("MTrk").u32(0), 35},
        {"header chunk", ByteBuilder().text("MThd").u32(0), 35},
        {"lower case", ByteBuilder().text("mtrk").u32(0), 35},
        {"status F4", ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0xF4}), 36},
        {"status F5", ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0xF5}), 36},
        {"status F9", ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0xF9}), 36},
        {"status FD", ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0xFD}), 36},
        {"running status at the end of data",
         ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0xF6, 0x00}), tf::cl::errEndOfData},
        {"truncated chunk", ByteBuilder().text("MTrk").u32(8).bytes({0x00, 0x90, 0x3C}),
         tf::cl::errEndOfData},
        {"truncated length", ByteBuilder().text("MTrk").bytes({0, 0}), tf::cl::errEndOfData},
        {"oversized delta",
         ByteBuilder().text("MTrk").u32(8).bytes({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}),
         10},
        {"key out of range", ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0x90, 0x80, 0x40}), 12},
        {"system reset cannot be in a file (FF is meta)",
         ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0xFF, 0x2F}), tf::cl::errEndOfData},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { readTrack(c.bytes); }), c.error) << c.name;
    }
}

TEST(TrackChunkRead, StrayByteAndFactoryRunningStatus)
{
    const Bytes stray =
        ByteBuilder().bytes({0x00}).text("MTrk").u32(4).bytes({0x00, 0xC5, 0x10, 0x00});
    EXPECT_EQ(errorOf([&] { readTrack(stray); }),
              tf::cl::errEndOfData); // C5 running status needs a byte
    const Bytes ok =
        ByteBuilder().bytes({0x00}).text("MTrk").u32(5).bytes({0x00, 0xC5, 0x10, 0x00, 0x11});
    const MidiTrackChunk track = readTrack(ok);
    ASSERT_EQ(track.count(), 2U);
    EXPECT_EQ(at<MidiProgramChange>(track, 1).program(), 0x11);
    EXPECT_EQ(at<MidiProgramChange>(track, 1).channel(), 5);

    // A data byte first in a fresh track reads as Note On on channel 0.
    const MidiTrackChunk bare =
        readTrack(ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0x3C, 0x40}));
    EXPECT_EQ(at<MidiNoteOn>(bare, 0).channel(), 0);

    // Every status byte becomes the running status: data after a meta event
    // starts another meta event, after a sysex another sysex.
    const MidiTrackChunk metas = readTrack(ByteBuilder().text("MTrk").u32(11).bytes(
        {0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0x03, 0x01, 'b', 0x00, 0xF6}));
    ASSERT_EQ(metas.count(), 3U);
    EXPECT_EQ(at<MidiMetaEvent>(metas, 1).type(), 3);
    EXPECT_EQ(at<MidiMetaEvent>(metas, 1).content(), "b");
    EXPECT_EQ(metas.runningStatus(), 0xF6);

    // A data byte after a real-time message is another one of its kind.
    const MidiTrackChunk clocks =
        readTrack(ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0xF8, 0x05, 0x10}));
    ASSERT_EQ(clocks.count(), 2U);
    EXPECT_NE(dynamic_cast<const MidiTimingClock*>(*clocks.last()), nullptr);
    EXPECT_EQ((*clocks.last())->delay(), 5U);

    MidiTrackChunk chooser;
    chooser.setRunningStatus(0x20);
    MemoryIO data(Bytes{0x10});
    EXPECT_EQ(errorOf([&] { std::unique_ptr<MidiMessage> m(chooser.bestimmeMidiMessage(data)); }),
              36);
}

TEST(TrackChunkRead, SysexLengthFieldBecomesManufacturerAndIsWrittenBack)
{
    // F0, the file's length byte 03, then 43 12 F7.
    const Bytes chunk =
        ByteBuilder().text("MTrk").u32(6).bytes({0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7});
    const MidiTrackChunk track = readTrack(chunk);
    const auto& sysex = at<MidiSystemExclusive>(track, 0);
    EXPECT_EQ(sysex.manufacturer(), 0x03);
    EXPECT_EQ(sysex.length(), 2U);
    EXPECT_EQ(trackBytes(track), chunk);
    // A lone F7 status is an End of Exclusive without data.
    const MidiTrackChunk eox = readTrack(ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0xF7}));
    EXPECT_NE(dynamic_cast<const MidiEndOfExclusive*>(*eox.first()), nullptr);
}

TEST(TrackChunkRead, MessageRunningPastTheDeclaredEndIsReadWhole)
{
    const Bytes chunk = ByteBuilder().text("MTrk").u32(2).bytes({0x00, 0x90, 0x3C, 0x40, 0xAA});
    unsigned long endAt = 0;
    const MidiTrackChunk track = readTrack(chunk, &endAt);
    EXPECT_EQ(track.count(), 1U);
    EXPECT_EQ(endAt, chunk.size() - 1);
}

TEST(TrackChunkRead, ClearsFirstAndKeepsWhatWasReadBeforeAnError)
{
    MidiTrackChunk track;
    track.append(note(0, 1));
    FileIO in(ByteBuilder().text("MTrk").u32(9).bytes(
        {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x80, 0x00}));
    EXPECT_EQ(errorOf([&] { in >> track; }), 13);
    ASSERT_EQ(track.count(), 1U);
    EXPECT_EQ(at<MidiNoteOn>(track, 0).key(), 60);
}

TEST(TrackChunkWrite, EmptyTrackAndNothingAddedOrDropped)
{
    MidiTrackChunk empty;
    EXPECT_EQ(trackBytes(empty), (Bytes{0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0}));

    MidiTrackChunk track;
    track.append(meta(0, 3, "T"));
    track.append(note(200, 60));
    const Bytes expected = ByteBuilder().text("MTrk").u32(10).bytes(
        {0x00, 0xFF, 0x03, 0x01, 'T', 0x81, 0x48, 0x90, 0x3C, 0x40});
    EXPECT_EQ(trackBytes(track), expected);

    // A System Reset cannot go into a file: the writer throws 39.
    MidiTrackChunk bad;
    bad.append(new MidiSystemReset);
    EXPECT_EQ(errorOf([&] { trackBytes(bad); }), 39);
}

// ---- Length, title, copyright ----------------------------------------------------------

TEST(TrackChunkLength, TableOfTempoAndDivisionCases)
{
    struct Case {
        const char* name;
        std::vector<std::function<MidiMessage*()>> messages;
        unsigned short division;
        unsigned long expected;
    };
    const Case cases[] = {
        {"initial tempo truncates per message",
         {[] { return note(480, 1); }, [] { return note(960, 1); }},
         480,
         1498},
        {"tempo applies after its event",
         {[] { return tempo(0, 1000000); }, [] { return note(96, 1); }},
         96,
         999},
        {"tempo event's own delay at old tempo",
         {[] { return tempo(96, 1000000); }, [] { return note(96, 1); }},
         96,
         499 + 999}, // u = 5208 for the tempo event's own delay, then 10416
        {"empty", {}, 96, 0},
        {"division zero", {[] { return note(480, 1); }}, 0, 0},
        {"32-bit product wraps",
         {[] { return note(0x0FFFFFFF, 1); }},
         1,
         static_cast<std::uint32_t>(0x0FFFFFFFU * 500000U) / 1000U},
    };
    for (const auto& c : cases) {
        MidiTrackChunk track;
        for (const auto& make : c.messages)
            track.append(make());
        EXPECT_EQ(track.length(c.division), c.expected) << c.name;
    }
    MidiTrackChunk shortTempo;
    auto* t = tempo(0, 0);
    const unsigned char two[] = {1, 2};
    t->setContent(two, MidiDelay(2));
    shortTempo.append(t);
    EXPECT_EQ(errorOf([&] { (void)shortTempo.length(96); }), 46);
}

TEST(TrackChunkTexts, FirstNameAndCopyrightAnywhere)
{
    MidiTrackChunk track;
    EXPECT_EQ(track.titel(), "");
    EXPECT_EQ(track.copyright(), "");
    track.append(note(0, 1));
    track.append(note(10, 2));
    track.append(meta(0, 1, "text"));
    track.append(meta(0, 3, "Name"));
    track.append(meta(0, 2, "(c) us"));
    track.append(meta(0, 3, "Second"));
    EXPECT_EQ(track.titel(), "Name");
    EXPECT_EQ(track.copyright(), "(c) us");
}

// ---- Merging ---------------------------------------------------------------------

TEST(TrackChunkMerge, InterleavesByTimeWithThisTrackFirstOnTies)
{
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned long, unsigned char>> t, o; // (delta, key)
        std::vector<std::pair<unsigned long, unsigned char>> expected;
    };
    const Case cases[] = {
        {"interleaved, equal times",
         {{0, 'A'}, {10, 'B'}},
         {{5, 'X'}, {5, 'Y'}},
         {{0, 'A'}, {5, 'X'}, {5, 'B'}, {0, 'Y'}}},
        {"other entirely first",
         {{100, 'A'}},
         {{1, 'X'}, {1, 'Y'}},
         {{1, 'X'}, {1, 'Y'}, {98, 'A'}}},
        {"this entirely first",
         {{1, 'A'}, {1, 'B'}},
         {{100, 'X'}, {3, 'Y'}},
         {{1, 'A'}, {1, 'B'}, {98, 'X'}, {3, 'Y'}}},
        {"all at zero", {{0, 'A'}, {0, 'B'}}, {{0, 'X'}}, {{0, 'A'}, {0, 'B'}, {0, 'X'}}},
        {"into empty", {}, {{4, 'X'}}, {{4, 'X'}}},
        {"empty other", {{4, 'A'}}, {}, {{4, 'A'}}},
        {"large deltas",
         {{0x0FFFFFFF, 'A'}},
         {{0x0FFFFFFF, 'X'}, {0x0FFFFFFF, 'Y'}},
         {{0x0FFFFFFF, 'A'}, {0, 'X'}, {0x0FFFFFFF, 'Y'}}},
    };
    for (const auto& c : cases) {
        MidiTrackChunk t;
        MidiTrackChunk o;
        for (auto [d, k] : c.t)
            t.append(note(d, k));
        for (auto [d, k] : c.o)
            o.append(note(d, k));
        const auto otherBefore = events(o);
        t |= o;
        std::vector<std::pair<unsigned long, unsigned char>> got;
        for (const MidiMessage* m : t)
            got.push_back({m->delay(), dynamic_cast<const MidiNoteOn&>(*m).key()});
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(events(o), otherBefore) << c.name;
    }
}

TEST(TrackChunkMerge, RunningStatusAndSelfMerge)
{
    MidiTrackChunk t;
    MidiTrackChunk o;
    o.append(note(0, 1));
    o.setRunningStatus(0xB3);
    t |= o;
    EXPECT_EQ(t.runningStatus(), 0xB3); // merging into an empty track assigns
    MidiTrackChunk u;
    u.append(note(0, 2));
    u.setRunningStatus(0xC1);
    t |= u;
    EXPECT_EQ(t.runningStatus(), 0xB3); // otherwise this track keeps its own

    const MidiTrackChunk& same = t;
    t |= same;
    EXPECT_EQ(t.count(), 4U);
}

// ---- List, observers, cursors ------------------------------------------------------------

TEST(TrackList, PositionsSurviveOtherInsertionsAndRemovals)
{
    MidiTrackChunk track;
    EXPECT_TRUE(track.isEmpty());
    EXPECT_EQ(track.first(), track.end());
    EXPECT_EQ(*track.end(), nullptr);
    track.append(note(0, 1));
    track.append(note(0, 3));
    auto second = track.next(track.first());
    const auto inserted = track.insertBefore(second, note(0, 2));
    EXPECT_EQ(track.count(), 3U);
    EXPECT_EQ(track.previous(second), inserted);
    track.removeAt(track.first());
    EXPECT_EQ(track.first(), inserted);
    EXPECT_EQ(dynamic_cast<MidiNoteOn&>(*track.elementAt(second)).key(), 3);
    EXPECT_EQ(track.previous(track.end()), second);

    std::vector<unsigned char> backwards;
    for (auto p = track.last(); p != track.end(); p = track.previous(p)) {
        backwards.push_back(dynamic_cast<MidiNoteOn&>(**p).key());
        if (p == track.first())
            break;
    }
    EXPECT_EQ(backwards, (std::vector<unsigned char>{3, 2}));

    MidiTrackChunk copies;
    copies.appendCopies(track.first(), track.end());
    EXPECT_EQ(events(copies), events(track));
    EXPECT_NE(*copies.first(), *track.first());
}

TEST(TrackList, AssignmentCopiesMessagesAndRunningStatus)
{
    MidiTrackChunk a;
    a.append(note(5, 1));
    a.setRunningStatus(0xE2);
    MidiTrackChunk b;
    b.append(note(0, 9));
    b.append(note(0, 9));
    b = a;
    EXPECT_EQ(events(b), events(a));
    EXPECT_EQ(b.runningStatus(), 0xE2);
    MidiTrackChunk c(a);
    EXPECT_EQ(events(c), events(a));
    const MidiTrackChunk& self = b;
    b = self;
    EXPECT_EQ(b.count(), 1U);
}

TEST(TrackList, RemovalNotifiesObserversAfterTheNodeIsGone)
{
    MidiTrackChunk track;
    track.append(note(0, 1));
    track.append(note(0, 2));
    Recorder first;
    Recorder second;
    first.attach(track);
    second.attach(track);
    const void* removed = track.first().address();
    track.removeAt(track.first());
    ASSERT_EQ(first.calls.size(), 1U);
    EXPECT_EQ(first.calls[0], std::make_pair(0, removed));
    EXPECT_EQ(second.calls.size(), 1U);
    EXPECT_EQ(track.count(), 1U);

    track.removeAll();
    ASSERT_EQ(first.calls.size(), 3U);
    EXPECT_EQ(first.calls[1].first, Observer::elementRemoved);
    EXPECT_EQ(first.calls[2].first, Observer::listCleared);

    second.detach();
    track.append(note(0, 3));
    track.removeAt(track.first());
    EXPECT_EQ(second.calls.size(), 3U);
}

TEST(TrackCursor, FollowsRemovalsClearsAndTheListsEnd)
{
    auto track = std::make_unique<MidiTrackChunk>();
    for (unsigned char k = 1; k <= 3; ++k)
        track->append(note(0, k));
    tf::midi::TrackCursor cursor(*track);
    tf::midi::TrackCursor other(*track);
    EXPECT_EQ(dynamic_cast<MidiNoteOn*>(cursor.element())->key(), 1);
    cursor.next();
    other.toEnd();
    other.previous();
    EXPECT_EQ(dynamic_cast<MidiNoteOn*>(other.element())->key(), 3);

    // Removing another element leaves the cursor where it is.
    track->removeAt(track->first());
    EXPECT_EQ(dynamic_cast<MidiNoteOn*>(cursor.element())->key(), 2);
    EXPECT_TRUE(cursor.atFirst());
    cursor.previous(); // stays on the first
    EXPECT_EQ(dynamic_cast<MidiNoteOn*>(cursor.element())->key(), 2);

    // Removing its own element moves it to the end.
    track->removeAt(cursor.position());
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.element(), nullptr);
    EXPECT_EQ(dynamic_cast<MidiNoteOn*>(other.element())->key(), 3);
    cursor.next(); // stays at the end
    EXPECT_TRUE(cursor.atEnd());

    // A clear moves every cursor to the end.
    track->append(note(0, 4));
    cursor.toFirst();
    track->removeAll();
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_TRUE(other.atEnd());

    // Reading a chunk clears the track first.
    track->append(note(0, 5));
    cursor.toFirst();
    FileIO in(ByteBuilder().text("MTrk").u32(0));
    in >> *track;
    EXPECT_TRUE(cursor.atEnd());

    // When the list goes, the cursor is detached and stands nowhere.
    track.reset();
    EXPECT_EQ(cursor.list(), nullptr);
    EXPECT_EQ(cursor.element(), nullptr);
    EXPECT_TRUE(cursor.atEnd());
}

TEST(TrackList, NodesAreReusedAndSurviveAMerge)
{
    // Merging moves the merged nodes into the track; removing and appending
    // afterwards must keep the list and its count consistent.
    MidiTrackChunk t;
    MidiTrackChunk o;
    for (unsigned char k = 0; k < 40; ++k)
        t.append(note(k, k));
    for (unsigned char k = 0; k < 40; ++k)
        o.append(note(1, static_cast<unsigned char>(k + 64)));
    t |= o;
    ASSERT_EQ(t.count(), 80U);
    while (t.count() > 10)
        t.removeAt(t.next(t.first()));
    for (unsigned char k = 0; k < 50; ++k)
        t.append(note(0, k));
    std::size_t walked = 0;
    for (auto p = t.first(); p != t.end(); ++p)
        ++walked;
    EXPECT_EQ(walked, 60U);
    EXPECT_EQ(t.count(), 60U);
    MidiTrackChunk copy(t);
    EXPECT_EQ(events(copy), events(t));
}

// A memory stream is read in place, a disk file through its buffer: both must
// give the same messages, running status, error and end position, on good
// chunks and on every kind of fault. Each case is read as it is and with more
// bytes behind it, since the in-place reader takes another path for the last
// few bytes of its data than for the bytes before.
namespace {

std::vector<std::string> classNames(const MidiTrackChunk& track)
{
    std::vector<std::string> names;
    for (const MidiMessage* message : track)
        names.emplace_back(typeid(*message).name());
    return names;
}

// Reads `bytes` as one track chunk from memory (in place) and from a file of
// them (through the stream); both must end alike: error, position, running
// status, messages and their classes. Returns the error (0: none) and the
// track read in memory.
int readAlikeInMemoryAndOnDisk(const tf::test::TempDir& dir, const std::string& name,
                               const Bytes& bytes, MidiTrackChunk& inMemory)
{
    const std::string path = dir.file(name);
    tf::test::writeFileBytes(path, bytes);
    MidiTrackChunk fromDisk;
    FileIO memory(bytes);
    FileIO disk(path, FileIO::modeRead);
    const int error = errorOf([&] { memory >> inMemory; });
    EXPECT_EQ(error, errorOf([&] { disk >> fromDisk; }));
    EXPECT_EQ(memory.tell(), disk.tell());
    EXPECT_EQ(inMemory.runningStatus(), fromDisk.runningStatus());
    EXPECT_EQ(trackBytes(inMemory), trackBytes(fromDisk));
    EXPECT_EQ(classNames(inMemory), classNames(fromDisk));
    return error;
}

} // namespace

TEST(TrackChunkRead, MemoryAndDiskStreamsReadAlike)
{
    const tf::test::TempDir dir;
    const Bytes cases[] = {
        ByteBuilder().text("MTrk").u32(26).bytes(
            {0x00, 0x80, 0x3C, 0x00, 0x01, 0xA1, 0x3C, 0x10, 0x02, 0xB2, 0x07, 0x64, 0x83,
             0x60, 0xC3, 0x05, 0x00, 0xD4, 0x20, 0x00, 0xE5, 0x00, 0x40, 0x00, 0x7F, 0x00}),
        // Running status through a meta event and a sysex, then notes again.
        ByteBuilder().text("MTrk").u32(17).bytes({0x00, 0x91, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00,
                                                  0x00, 0xF0, 0x01, 0xF7, 0x00, 0x92, 0x3C, 0x40,
                                                  0x01}),
        ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0x90, 0x3C, 0x80}), // dynamic range
        ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0xB0, 0x80, 0x00}), // control range
        ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0xB0, 0x07, 0x80}), // value range
        ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0xC0, 0x80}),       // program range
        ByteBuilder().text("MTrk").u32(3).bytes({0x00, 0xD0, 0x80}),       // pressure range
        ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0xE0, 0x00, 0x80}), // bend range
        ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0xE0, 0xC8, 0x00}), // bend low byte unmasked
        ByteBuilder().text("MTrk").u32(9).bytes(
            {0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), // delay range
        ByteBuilder().text("MTrk").u32(12).bytes(
            {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C}), // data runs out
        ByteBuilder().text("MTrk").u32(5).bytes(
            {0x81, 0x00, 0x90, 0x3C}), // data runs out after a two-byte delta time
        ByteBuilder().text("MTrk").u32(9).bytes(
            {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x05, 'a'}), // meta runs out
        ByteBuilder().text("MTrk").u32(6).bytes(
            {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4}), // unknown status
        ByteBuilder().text("MTrk").u32(1).bytes(
            {0x00, 0x90, 0x3C, 0x40, 0x00}), // past the declared end
        ByteBuilder().text("MTrk").u32(12).bytes({0x80, 0x80, 0x80, 0x80, 0x01, 0x90, 0x3C, 0x40,
                                                  0x00, 0x3C, 0x00, 0x00}), // 5-byte delay
        ByteBuilder().text("MTrk").u32(8).bytes(
            {0x00, 0xC0, 0x05, 0x81, 0x00, 0x06, 0x00, 0xF5}), // running program, unknown status
        ByteBuilder().text("MTrk").u32(6).bytes(
            {0x00, 0x90, 0x90, 0x40, 0x00, 0x00}), // a status byte as key
        ByteBuilder()
            .text("MTrk")
            .u32(28)
            .bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x01, 0x0D})
            .text("a longer text")
            .bytes({0x00, 0x90, 0x3C, 0x40}), // tempo, text past the inline size
    };
    const Bytes behind{0x00, 0x80, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    for (std::size_t i = 0; i < 2 * std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Bytes bytes = cases[i / 2];
        if (i % 2 == 1)
            bytes.insert(bytes.end(), behind.begin(), behind.end());
        MidiTrackChunk inMemory;
        readAlikeInMemoryAndOnDisk(dir, "track" + std::to_string(i) + ".mid", bytes, inMemory);
    }
}

// A long track crosses several of the reader's slabs and mixes everything
// that ends a run of channel messages read in place: status bytes among
// running status, every channel kind, delta times of one, two and three bytes,
// meta events with short and long content, system exclusive. In memory it
// must read as the same bytes do from disk, message for message, also when a
// bad data byte ends it deep in the data.
TEST(TrackChunkRead, LongMixedTrackReadsAlikeInMemoryAndOnDisk)
{
    const tf::test::TempDir dir;
    std::uint32_t seed = 18;
    const auto next = [&](std::uint32_t bound) {
        seed = seed * 1664525U + 1013904223U;
        return (seed >> 8) % bound;
    };
    const std::uint32_t delays[] = {0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 200, 5};
    ByteBuilder body;
    unsigned running = 0; // 0: a status byte must follow
    for (int i = 0; i < 6000; ++i) {
        body.vlq(delays[next(std::size(delays))]);
        const std::uint32_t what = next(40);
        if (what < 36) {
            const unsigned status = 0x80U + 0x10U * next(7) + next(2);
            if (status != running || next(8) == 0)
                body.bytes({status});
            running = status;
            body.bytes({next(128)});
            if ((status & 0xE0) != 0xC0) // not program change or channel pressure
                body.bytes({next(128)});
        } else if (what < 38) {
            const std::uint32_t length = next(20);
            body.bytes({0xFF, 1 + next(8)}).vlq(length);
            for (std::uint32_t b = 0; b < length; ++b)
                body.bytes({'a' + next(26)});
            running = 0;
        } else if (what == 38) {
            body.bytes({0xF0, 0x03, 0x43, 0x10, 0x4C, 0xF7});
            running = 0;
        } else {
            body.bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, next(256)});
            running = 0;
        }
    }
    const Bytes whole = body.build();
    const Bytes badKey{0x00, 0x90, 0x80, 0x40};
    const Bytes badDynamic{0x00, 0x90, 0x3C, 0x80};
    const Bytes behind{0x00, 0x80, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00};
    int i = 0;
    for (const Bytes* end : {&behind, &badKey, &badDynamic}) {
        SCOPED_TRACE(i);
        Bytes chunkBody = whole;
        chunkBody.insert(chunkBody.end(), end->begin(), end->end());
        Bytes bytes = ByteBuilder()
                          .text("MTrk")
                          .u32(static_cast<std::uint32_t>(chunkBody.size()))
                          .append(chunkBody)
                          .build();
        bytes.insert(bytes.end(), behind.begin(), behind.end());
        MidiTrackChunk inMemory;
        const int error =
            readAlikeInMemoryAndOnDisk(dir, "long" + std::to_string(i) + ".mid", bytes, inMemory);
        EXPECT_EQ(error, end == &behind ? 0 : end == &badKey ? 12 : 13);
        EXPECT_GE(inMemory.count(), 6000U);
        ++i;
    }
}

namespace {

// A message class of a user of the library, below a concrete one.
class TaggedNoteOn : public MidiNoteOn {
public:
    [[nodiscard]] MidiMessage* copy() const override { return new TaggedNoteOn(*this); }
    int tag = 7;
};

} // namespace

// Copies are of the exact class of each message, also for classes the library
// does not know.
TEST(TrackChunkMerge, CopiesKeepTheExactClass)
{
    MidiTrackChunk a;
    auto* tagged = new TaggedNoteOn;
    tagged->setDelay(5);
    tagged->tag = 9;
    a.append(tagged);
    a.append(note(1, 60));
    MidiTrackChunk b;
    b.append(tempo(0, 400000));
    b.append(note(5, 61));

    MidiTrackChunk merged(a);
    merged |= b;
    ASSERT_EQ(merged.count(), 4U);
    const auto* copied = dynamic_cast<const TaggedNoteOn*>(*merged.next(merged.first()));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->tag, 9);
    EXPECT_EQ(typeid(**merged.first()), typeid(MidiMetaSetTempo));
    EXPECT_EQ(typeid(**merged.last()), typeid(MidiNoteOn));
    EXPECT_EQ(events(merged), (std::vector<Bytes>{{0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80},
                                                  {0x05, 0x90, 0x00, 0x00},
                                                  {0x00, 0x90, 61, 64},
                                                  {0x01, 0x90, 60, 64}}));
}
