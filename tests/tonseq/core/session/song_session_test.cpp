/*
 * Builds small MIDI files in memory, reads them into Midi objects and checks which track a
 * SongSession plays for each format. Formats 0 and 7 play the song's own first track, format 1
 * plays a merged type 0 copy, and format 2 plays the piece its cursor stands on. Lengths follow
 * from the note ticks, since the files carry no tempo event and so run at the standard 120 bpm.
 */
#include "tonseq/session/song_session.hpp"

#include "tfcl/file_io.hpp"
#include "tfmidi/messages.hpp"
#include "tfsupport/byte_builder.hpp"

#include <gtest/gtest.h>

namespace {

using tf::session::SongSession;
using tf::test::ByteBuilder;

// A track: its name, then one note of `ticks` ticks.
std::vector<unsigned char> track(const std::string& name, unsigned ticks)
{
    // The events are collected first because the chunk header needs their size in bytes. Each
    // event starts with its delta time; only the note-off has one other than 0, so the track is
    // `ticks` long.
    ByteBuilder events;
    events.vlq(0).bytes({0xFF, 0x03}).vlq(unsigned(name.size())).text(name);
    events.vlq(0)
        .bytes({0x90, 60, 100})
        .vlq(ticks)
        .bytes({0x80, 60, 0})
        .vlq(0)
        .bytes({0xFF, 0x2F, 0});
    return ByteBuilder().text("MTrk").u32(unsigned(events.build().size())).append(events);
}

std::unique_ptr<Midi> read(unsigned format,
                           std::initializer_list<std::pair<const char*, unsigned>> tracks)
{
    ByteBuilder bytes;
    // A header of 6 bytes: format, number of tracks, and a division of 200 ticks per quarter note.
    // At 500 ms a quarter, one tick lasts 2.5 ms.
    bytes.text("MThd").u32(6).u16(format).u16(unsigned(tracks.size())).u16(200);
    for (const auto& [name, ticks] : tracks)
        bytes.append(track(name, ticks));
    FileIO in(bytes.build());
    auto song = std::make_unique<Midi>();
    in >> *song;
    return song;
}

TEST(SongSessionTest, TheTrackPlayedFollowsTheFormat)
{
    // 400 ticks at 120 bpm and division 200: one second.
    auto zero = SongSession::of(read(0, {{"Eins", 400}}));
    EXPECT_FALSE(zero.hasType0Copy());
    EXPECT_EQ(zero.pieceCursor(), nullptr);
    // Addresses are compared, so an equal copy of the track would not pass.
    EXPECT_EQ(&zero.playedTrack(), zero.song().elementAt(zero.song().first()));
    EXPECT_EQ(zero.title(), "Eins");

    auto one = SongSession::of(read(1, {{"Kopf", 200}, {"Stimme", 400}}));
    EXPECT_TRUE(one.hasType0Copy());
    EXPECT_NE(&one.playedTrack(), one.song().elementAt(one.song().first()));
    EXPECT_EQ(one.song().count(), 2u); // the song itself stays format 1
    // The longer track decides: 400 ticks are two quarters, 1000 ms, while "Kopf" ends after 500
    // ms.
    EXPECT_EQ(one.lengthMilliseconds(), 1000u);

    auto seven = SongSession::of(read(7, {{"Sieben", 200}}));
    EXPECT_FALSE(seven.hasType0Copy());
    EXPECT_EQ(&seven.playedTrack(), seven.song().elementAt(seven.song().first()));
}

TEST(SongSessionTest, PiecesOfAFormat2Song)
{
    auto two = SongSession::of(read(2, {{"Satz 1", 200}, {"Satz 2", 400}, {"Satz 3", 800}}));
    ASSERT_NE(two.pieceCursor(), nullptr);
    struct Step {
        const char* title;
        unsigned long length;
        bool next;
        bool previous;
    };
    // Each row is checked before nextPiece is called. The last row repeats "Satz 3" because
    // nextPiece on the last piece stays there.
    const Step expected[] = {{"Satz 1", 500, true, false},
                             {"Satz 2", 1000, true, true},
                             {"Satz 3", 2000, false, true},
                             {"Satz 3", 2000, false, true}};
    for (const Step& step : expected) {
        EXPECT_EQ(two.title(), step.title);
        EXPECT_EQ(two.lengthMilliseconds(), step.length);
        EXPECT_EQ(&two.playedTrack(), two.pieceCursor()->track());
        EXPECT_EQ(two.hasNextPiece(), step.next) << step.title;
        EXPECT_EQ(two.hasPreviousPiece(), step.previous) << step.title;
        two.nextPiece();
    }
    // Three steps back from the third piece: the first two reach "Satz 1", the third has nowhere
    // to go and changes nothing.
    two.previousPiece();
    two.previousPiece();
    two.previousPiece();
    EXPECT_EQ(two.title(), "Satz 1");
}

TEST(SongSessionTest, EmptyAndConvertedSongs)
{
    auto empty = SongSession::empty();
    EXPECT_EQ(empty.format(), 0);
    EXPECT_EQ(empty.song().count(), 1u);
    EXPECT_EQ(empty.lengthMilliseconds(), 0u);

    auto none = SongSession::of(std::make_unique<Midi>()); // no track: one empty track to play
    EXPECT_EQ(none.song().count(), 1u);

    // convertedToType0 takes the song by reference and the test keeps owning it, whereas `of` is
    // handed the unique_ptr.
    const auto source = read(1, {{"Kopf", 200}, {"Stimme", 400}});
    auto converted = SongSession::convertedToType0(*source);
    EXPECT_EQ(converted.format(), 0);
    EXPECT_EQ(converted.division(), 200);
    EXPECT_EQ(converted.song().count(), 1u);
    EXPECT_EQ(converted.lengthMilliseconds(), 1000u);
    // The result is itself format 0, so its only track is played directly and no further copy is
    // needed.
    EXPECT_FALSE(converted.hasType0Copy());
}

} // namespace
