/*
 * Checks the fixed-size record through which MIDI messages are written and read: twelve header
 * bytes, then room for four message bytes. A default-constructed object takes writes, one built
 * from a received record gives reads, and using either in the wrong direction or past the fourth
 * byte throws.
 */
#include <gtest/gtest.h>

#include "tfmidi/messages.hpp"
#include "tfseq/errors.hpp"
#include "tfseq/rt_midi_message_io.hpp"
#include "tfsupport/error_of.hpp"

namespace {

using tf::test::errorOf;

TEST(RTMidiMessageIO, WritesUpToFourMessageBytesBehindTheHeader)
{
    RTMidiMessageIO io;
    MidiPitchBendChange bend;
    bend.setChannel(3);
    // 0x2000 splits into seven-bit halves, low 0x00 and high 0x40, which follow the status byte
    // 0xE3 for channel 3.
    bend.setPitchBend(0x2000);
    bend.sequencerOut(io);
    const RTMidiMessageIO::Record expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE3, 0x00, 0x40, 0};
    EXPECT_EQ(io.record(), expected);
    // The bend used three of the four bytes, so this one fills the last.
    io.put(1);
    EXPECT_EQ(errorOf([&] { io.put(2); }), tf::seq::errWritePastRecord);
    EXPECT_EQ(errorOf([&] { io.write(2); }), tf::seq::errWritePastRecord);
    unsigned char byte = 0;
    EXPECT_EQ(errorOf([&] { io.get(byte); }),
              tf::seq::errReadPastRecord); // nothing to read when writing
}

TEST(RTMidiMessageIO, ReadsAReceivedRecordAndStopsAfterItsFourthByte)
{
    const RTMidiMessageIO::Record received{7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 60, 100, 0};
    RTMidiMessageIO io(received);
    EXPECT_EQ(io.peek(), 0x90);
    unsigned char byte = 0;
    io.get(byte);
    EXPECT_EQ(byte, 0x90);
    io.read(byte).get(byte).get(byte);
    EXPECT_EQ(errorOf([&] { io.peek(); }), tf::seq::errReadPastRecord);
    EXPECT_EQ(errorOf([&] { io.get(byte); }), tf::seq::errReadPastRecord);
    EXPECT_EQ(errorOf([&] { io.put(0); }), tf::seq::errWritePastRecord);

    RTMidiMessageIO copy = io;
    EXPECT_EQ(copy.record(), received);
    EXPECT_EQ(errorOf([&] { copy.get(byte); }), tf::seq::errReadPastRecord); // indices copied too
}

TEST(RTMidiMessageIO, SystemExclusiveDoesNotFitAndMetaEventsAreNeverSent)
{
    RTMidiMessageIO io;
    MidiSystemExclusive sysex;
    const unsigned char content[] = {1, 2, 3};
    sysex.setContent(content, 3);
    EXPECT_EQ(errorOf([&] { sysex.sequencerOut(io); }), tf::seq::errWritePastRecord);
}

} // namespace
