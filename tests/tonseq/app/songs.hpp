/*
 * Builds small Standard MIDI Files in memory and writes them to disk, so that a test can state a
 * song as a list of tracks. A track is turned into a complete chunk first, then the chunks are
 * appended behind the file header; the writer takes any byte vector, so tests also use it for
 * files that are no songs.
 */
#pragma once

#include "tfsupport/byte_builder.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tonseq_test {

// Standard MIDI File bytes a reviewer can read.
struct TrackSpec {
    std::string title;             // track name meta event, when not empty
    std::string copyright;         // copyright meta event, when not empty
    std::uint32_t noteTicks = 192; // one note of this length on key 60
};

inline std::vector<unsigned char> trackBytes(const TrackSpec& track)
{
    tf::test::ByteBuilder events;
    if (!track.copyright.empty())
        events.vlq(0)
            .bytes({0xFF, 0x02})
            .vlq(std::uint32_t(track.copyright.size()))
            .text(track.copyright);
    if (!track.title.empty())
        events.vlq(0).bytes({0xFF, 0x03}).vlq(std::uint32_t(track.title.size())).text(track.title);
    // The note's length is the delta time of its note off: 192 becomes the two bytes 0x81 0x40.
    events.vlq(0).bytes({0x90, 60, 100}).vlq(track.noteTicks).bytes({0x80, 60, 0});
    events.vlq(0).bytes({0xFF, 0x2F, 0x00});
    // The chunk length stands before the events, so they are collected apart and counted here.
    return tf::test::ByteBuilder()
        .text("MTrk")
        .u32(std::uint32_t(events.build().size()))
        .append(events);
}

inline std::vector<unsigned char> songBytes(unsigned format, const std::vector<TrackSpec>& tracks,
                                            unsigned division = 192)
{
    tf::test::ByteBuilder song;
    song.text("MThd").u32(6).u16(format).u16(unsigned(tracks.size())).u16(division);
    for (const TrackSpec& track : tracks)
        song.append(trackBytes(track));
    return song;
}

inline void writeBytes(const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace tonseq_test
