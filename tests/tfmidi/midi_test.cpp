/*
 * Builds small songs in memory and checks how Midi reads, writes, merges, measures and walks them.
 * Input comes either from raw chunk bytes streamed into a Midi or from message objects gathered by
 * trackOf and song. Results are compared as serialized bytes or per-message event lists, so a
 * wrong delta time, channel or order shows up directly. Conversion tests cast the song to const to
 * get the merged track as a separate object; the non-const call rewrites the song itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "test_util.hpp"
#include "tfcl/errors.hpp"
#include "tfmidi/midi.hpp"
#include "tfsupport/byte_builder.hpp"
#include "tfsupport/temp_dir.hpp"

using namespace tf::midi::test;
using tf::test::ByteBuilder;

namespace {

// The track count is written as given and not tied to what is appended later, so a test can
// announce more or fewer tracks than it supplies.
ByteBuilder header(unsigned format, unsigned tracks, unsigned division)
{
    ByteBuilder b;
    b.text("MThd").u32(6).u16(format).u16(tracks).u16(division);
    return b;
}

// A complete track chunk of four data bytes: delta 0, then Note On for channel 0, key 60, dynamic
// 64. It has no End of Track event, and the reader accepts it.
const Bytes kNoteTrack = ByteBuilder().text("MTrk").u32(4).bytes({0x00, 0x90, 0x3C, 0x40});

// Messages and tracks are handed on as raw pointers: the track takes the messages here, song()
// takes the track, and no test deletes them afterwards.
MidiTrackChunk* trackOf(std::vector<MidiMessage*> messages)
{
    auto* t = new MidiTrackChunk;
    for (MidiMessage* m : messages)
        t->append(m);
    return t;
}

std::unique_ptr<Midi> song(unsigned short format, std::vector<MidiTrackChunk*> tracks,
                           unsigned short division = 96)
{
    auto s = std::make_unique<Midi>();
    s->header().setFormat(format);
    s->header().setDivision(division);
    for (MidiTrackChunk* t : tracks)
        s->append(t);
    return s;
}

} // namespace

TEST(MidiRead, HeaderValuesAndTrackCount)
{
    const auto s = readSong(ByteBuilder()
                                .bytes({0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0})
                                .append(kNoteTrack));
    EXPECT_EQ(s->header().format(), 0);
    EXPECT_EQ(s->header().division(), 480);
    EXPECT_EQ(s->count(), 1U);

    // Two announced, three present: the third is not read.
    const auto two =
        readSong(header(1, 2, 96).append(kNoteTrack).append(kNoteTrack).append(kNoteTrack));
    EXPECT_EQ(two->count(), 2U);

    // A header that announces no tracks is a complete song, and division 0 is accepted on reading.
    const auto zero = readSong(header(1, 0, 0));
    EXPECT_EQ(zero->header().division(), 0);
    EXPECT_EQ(zero->header().format(), 1);

    // Reading appends to the tracks already held.
    Midi twice;
    FileIO a(header(0, 1, 96).append(kNoteTrack));
    FileIO b(header(0, 1, 96).append(kNoteTrack));
    a >> twice;
    b >> twice;
    EXPECT_EQ(twice.count(), 2U);
}

TEST(MidiRead, RefusedFiles)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int error;
    };
    const Case cases[] = {
        {"header length 8", ByteBuilder().text("MThd").u32(8).u16(0).u16(0).u16(96).u16(0), 34},
        {"RIFF wrapper", ByteBuilder().text("RIFF").u32(100).text("RMIDdata"), 34},
        {"empty file", {}, tf::cl::errEndOfData},
        {"cut header", ByteBuilder().text("MThd").u32(6).u16(0), tf::cl::errEndOfData},
        {"time-code division", header(0, 1, 0xE728).append(kNoteTrack), 47},
        {"missing track", header(1, 2, 96).append(kNoteTrack), tf::cl::errEndOfData},
        {"track is not MTrk", header(0, 1, 96).text("XTrk").u32(0), 35},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh song, because reading appends and an earlier case may have left
        // tracks behind.
        Midi s;
        FileIO in(c.bytes);
        EXPECT_EQ(errorOf([&] { in >> s; }), c.error) << c.name;
    }
    // Tracks read before the failing one stay.
    Midi partial;
    // Two tracks are announced; the first is good and the second has a wrong identifier, so error
    // 35 comes after one track was stored.
    FileIO in(header(1, 2, 96).append(kNoteTrack).text("XTrk").u32(0));
    EXPECT_EQ(errorOf([&] { in >> partial; }), 35);
    EXPECT_EQ(partial.count(), 1U);
}

TEST(MidiWrite, HeaderBytesAndTracks)
{
    auto s = song(0, {new MidiTrackChunk});
    EXPECT_EQ(songBytes(*s), (Bytes{0x4D, 0x54, 0x68, 0x64, 0,    0,    0,    6, 0, 0, 0,
                                    1,    0,    0x60, 0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0}));
    // A default song writes as format 0 with no tracks and division 0x01E0, which is 480.
    Midi fresh;
    EXPECT_EQ(songBytes(fresh),
              (Bytes{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 0, 0x01, 0xE0}));
}

TEST(MidiWrite, DiskRoundTripIsAtomic)
{
    tf::test::TempDir dir;
    const std::string name = dir.file("song.mid");
    auto s = song(1, {trackOf({tempo(0, 400000), meta(0, 3, "Title")}),
                      trackOf({note(0, 60), note(96, 60, 0)})});
    {
        // The inner block destroys the writer before the same file is opened for reading, and
        // endTransfer is called while the stream still exists.
        FileIO out(name, FileIO::modeWrite);
        out << *s;
        out.endTransfer();
    }
    Midi back;
    FileIO in(name, FileIO::modeRead);
    in >> back;
    EXPECT_EQ(songBytes(back), songBytes(*s));
    EXPECT_EQ(back.titel(), "Title");
}

TEST(MidiConvert, Format1MergesByTimeEarlierTracksFirst)
{
    auto s =
        song(1, {trackOf({tempo(0, 500000), note(480, 1)}), trackOf({note(0, 2), note(240, 3)})});
    // The const cast selects the overload that returns a new track, which the caller must free; on
    // a non-const song the call would convert in place. Here the events lie at 0, 0, 240 and 480,
    // so note 1, stored with delay 480, ends up with delta 240.
    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*s).convertToType0());
    ASSERT_NE(merged, nullptr);
    std::unique_ptr<MidiTrackChunk> expected(
        trackOf({tempo(0, 500000), note(0, 2), note(240, 3), note(240, 1)}));
    EXPECT_EQ(events(*merged), events(*expected));
    EXPECT_EQ(s->count(), 2U); // the const form leaves the song alone
}

// The merge against a stable sort of every message by absolute time, then
// track, then place in its track: songs of 1 to 40 tracks, some empty, many
// ties (delta 0 and shared grid times) and some large delta times.
TEST(MidiConvert, Format1MergeIsAStableSortByAbsoluteTime)
{
    // The fixed seed gives the same songs on every run, so a failure can be repeated. Unsigned
    // overflow in the multiplication wraps by definition, and the shift keeps the upper 31 bits.
    std::uint64_t state = 7;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33) % bound;
    };
    for (const unsigned trackCount : {1U, 2U, 3U, 7U, 16U, 17U, 40U}) {
        SCOPED_TRACE(trackCount);
        struct Event {
            // Absolute times need 64 bits: sixteen large delays of about 0x0FFFFF00 already pass
            // the 32-bit range.
            unsigned long long time;
            unsigned track;
            unsigned key;
        };
        std::vector<Event> reference;
        std::vector<MidiTrackChunk*> tracks;
        for (unsigned t = 0; t < trackCount; ++t) {
            std::vector<MidiMessage*> messages;
            const unsigned n = next(4) == 0 ? 0 : next(60);
            unsigned long long time = 0;
            for (unsigned i = 0; i < n; ++i) {
                // About one delay in ten lies between 0x0FFFFF00 and 0x0FFFFFFE, just under the
                // four-byte delta limit. The others are 0, 120 or 240, which makes ties between
                // tracks frequent.
                const unsigned long delay =
                    next(10) == 0 ? 0x0FFFFF00UL + next(0xFF) : next(3) * 120;
                time += delay;
                const auto key = static_cast<unsigned char>(next(128));
                // The channel marks the source track in the compared bytes. Tracks 16 apart share
                // a channel, so with 17 or 40 tracks only the keys can tell those apart.
                messages.push_back(note(delay, key, 64, static_cast<unsigned char>(t % 16)));
                reference.push_back({time, t, key});
            }
            tracks.push_back(trackOf(messages));
        }
        // The comparison leaves out the place within a track. Events were pushed track by track in
        // order, so the stability of the sort keeps that order on ties.
        std::stable_sort(reference.begin(), reference.end(), [](const Event& a, const Event& b) {
            return a.time != b.time ? a.time < b.time : a.track < b.track;
        });
        std::vector<MidiMessage*> expectedMessages;
        unsigned long long last = 0;
        for (const Event& e : reference) {
            // The gap to the previous event is never larger than this event's original delay,
            // since its predecessor in the track is sorted before it. The narrowing cast therefore
            // loses nothing.
            expectedMessages.push_back(note(static_cast<unsigned long>(e.time - last),
                                            static_cast<unsigned char>(e.key), 64,
                                            static_cast<unsigned char>(e.track % 16)));
            last = e.time;
        }
        std::unique_ptr<MidiTrackChunk> expected(trackOf(expectedMessages));
        auto s = song(1, tracks);
        std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*s).convertToType0());
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(events(*merged), events(*expected));
    }
}

TEST(MidiConvert, Format2PiecesFollowEachOther)
{
    auto s =
        song(2, {trackOf({note(0, 1), note(1000, 1, 0)}), trackOf({note(0, 2), note(2000, 2, 0)})});
    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*s).convertToType0());
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->count(), 4U);
    unsigned long ticks = 0;
    for (const MidiMessage* m : *merged)
        ticks += m->delay();
    EXPECT_EQ(ticks, 3000U);
    // Lengths are truncated per message: at 5208 microseconds a tick, 1000 ticks give 5208 ms and
    // 2000 give 10416, so both sides are 15624.
    EXPECT_EQ(s->length(), (*s->first())->length(96) + (*s->last())->length(96));
    EXPECT_EQ(merged->length(96), s->length());
}

TEST(MidiConvert, FormatsWithoutAConversion)
{
    auto format0 = song(0, {trackOf({note(0, 1)})});
    EXPECT_EQ(static_cast<const Midi&>(*format0).convertToType0(), nullptr);
    auto empty = song(1, {});
    EXPECT_EQ(static_cast<const Midi&>(*empty).convertToType0(), nullptr);
    auto format3 = song(3, {trackOf({note(0, 1)})});
    // An unknown format yields an empty track, not null, so callers must tell the two results
    // apart.
    std::unique_ptr<MidiTrackChunk> none(static_cast<const Midi&>(*format3).convertToType0());
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isEmpty());
}

TEST(MidiConvert, RunningStatusOfTheFirstFilledTrack)
{
    auto* filled = trackOf({note(0, 1)});
    filled->setRunningStatus(0xB5);
    // The empty track in front must not decide the running status; it comes from the first track
    // that holds messages.
    auto s = song(1, {new MidiTrackChunk, filled});
    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*s).convertToType0());
    EXPECT_EQ(merged->runningStatus(), 0xB5);
}

TEST(MidiConvert, InPlaceLeavesOneTrackAndNotifiesCursors)
{
    auto s = song(1, {trackOf({note(0, 1), note(10, 1)}), trackOf({note(5, 2)})}, 120);
    // The cursor is moved to the second track, which the conversion removes, so it must end up at
    // the end and not on a freed track.
    tf::midi::SongCursor cursor(*s);
    cursor.next();
    s->convertToType0();
    EXPECT_EQ(s->header().format(), 0);
    EXPECT_EQ(s->header().division(), 120);
    ASSERT_EQ(s->count(), 1U);
    EXPECT_EQ((*s->first())->count(), 3U);
    EXPECT_TRUE(cursor.atEnd());
    // Comparing addresses shows that the second call keeps the same track object instead of
    // building an equal one.
    const MidiTrackChunk* only = *s->first();
    s->convertToType0(); // format 0 now: nothing to do
    EXPECT_EQ(*s->first(), only);
}

TEST(MidiLength, ByFormat)
{
    // A lambda, because each song takes over its tracks and so needs new ones. At division 96 a
    // tick is 500000 / 96 = 5208 microseconds, truncated: 96 ticks give 499 ms and 192 give 999.
    const auto longAndShort = [] {
        return std::vector<MidiTrackChunk*>{trackOf({note(96, 1)}), trackOf({note(192, 1)})};
    };
    EXPECT_EQ(song(0, longAndShort())->length(), 499U);  // the first track only
    EXPECT_EQ(song(1, longAndShort())->length(), 999U);  // the longest
    EXPECT_EQ(song(2, longAndShort())->length(), 1498U); // the sum
    EXPECT_EQ(song(5, longAndShort())->length(), 0U);
    EXPECT_EQ(song(1, {})->length(), 0U);
    EXPECT_EQ(song(1, longAndShort(), 0)->length(), 0U);
    // Tempo counts only in its own track.
    EXPECT_EQ(song(1, {trackOf({tempo(0, 1000000)}), trackOf({note(96, 1)})})->length(), 499U);
    // Bit 15 of a division set by hand is ignored.
    EXPECT_EQ(song(1, longAndShort(), 0x8000 | 96)->length(), 999U);
}

TEST(MidiTexts, FromTheFirstTrack)
{
    EXPECT_EQ(song(1, {})->titel(), "");
    EXPECT_EQ(song(1, {})->copyright(), "");
    auto s =
        song(1, {trackOf({meta(0, 2, "(c)"), meta(0, 3, "Song")}), trackOf({meta(0, 3, "Other")})});
    EXPECT_EQ(s->titel(), "Song");
    EXPECT_EQ(s->copyright(), "(c)");
}

TEST(SongCursor, WalksPiecesAndFollowsRemovals)
{
    auto s = song(2, {trackOf({note(0, 1)}), trackOf({note(0, 2)}), trackOf({note(0, 3)})});
    tf::midi::SongCursor cursor(*s);
    cursor.next();
    const MidiTrackChunk* second = cursor.element();
    s->removeAt(s->first());
    EXPECT_EQ(cursor.element(), second);
    // Removing the cursor's own track sends it to the end, not to the following track; toFirst
    // then finds the one track left.
    s->removeAt(cursor.position());
    EXPECT_TRUE(cursor.atEnd());
    cursor.toFirst();
    const MidiTrackChunk* third = cursor.element();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ((*third->first())->delay(), 0U);
    // Destroying the song detaches the cursor, which outlives it here.
    s.reset();
    EXPECT_EQ(cursor.list(), nullptr);
}
