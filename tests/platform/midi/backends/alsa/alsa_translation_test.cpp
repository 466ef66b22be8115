/*
 * Checks the translation between raw MIDI bytes and ALSA sequencer events in both directions, then
 * the filtering and ordering of port lists, and finally how opening the sequencer client fails. A
 * table of messages with their expected events drives the round trip: each row is turned into an
 * event, its fields are compared, and the event is turned back into bytes. Separate cases cover
 * input that either direction must refuse. The translation and port list tests work on values
 * built in memory, so they need no sequencer device.
 */
#include "tfplatform/midi/alsa/alsa_sequencer_client.hpp"
#include "tfplatform/midi/alsa/alsa_translation.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tf::platform::midi::alsa {
namespace {

snd_seq_event_t translated(const MidiBytes& bytes)
{
    // Clearing matters because the tests also compare fields a message does not use: a clock row
    // expects channel, param and value 0, which stack garbage would spoil.
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void; after a
    // refusal the caller still gets the event and its own checks run.
    EXPECT_TRUE(toAlsaEvent(bytes, event)) << std::hex << int(bytes[0]);
    return event;
}

// In a pitch bend row, value is the 14-bit number, low seven bits first, less 8192: 0x00, 0x40
// gives 0 and 0x7F, 0x7F gives 8191. Song position has no such offset: 0x01, 0x02 gives 1 + 2 *
// 128 = 0x101.
struct Translation {
    MidiBytes bytes;
    snd_seq_event_type_t type;
    int channel, param, value; // note: note/velocity in param/value; control: param/value
};

// Every short message the sequencer carries, with the event ALSA expects for it.
const Translation table[] = {
    {{0x80, 60, 64, 0}, SND_SEQ_EVENT_NOTEOFF, 0, 60, 64},
    {{0x9F, 127, 1, 0}, SND_SEQ_EVENT_NOTEON, 15, 127, 1},
    {{0x93, 60, 0, 0}, SND_SEQ_EVENT_NOTEON, 3, 60, 0}, // velocity 0 stays a note-on
    {{0xA2, 61, 90, 0}, SND_SEQ_EVENT_KEYPRESS, 2, 61, 90},
    {{0xB5, 123, 0, 0}, SND_SEQ_EVENT_CONTROLLER, 5, 123, 0},
    {{0xB0, 7, 127, 0}, SND_SEQ_EVENT_CONTROLLER, 0, 7, 127},
    {{0xC9, 42, 0, 0}, SND_SEQ_EVENT_PGMCHANGE, 9, 0, 42},
    {{0xD1, 77, 0, 0}, SND_SEQ_EVENT_CHANPRESS, 1, 0, 77},
    {{0xE0, 0x00, 0x40, 0}, SND_SEQ_EVENT_PITCHBEND, 0, 0, 0},
    {{0xE0, 0x00, 0x00, 0}, SND_SEQ_EVENT_PITCHBEND, 0, 0, -8192},
    {{0xEE, 0x7F, 0x7F, 0}, SND_SEQ_EVENT_PITCHBEND, 14, 0, 8191},
    {{0xF1, 0x35, 0, 0}, SND_SEQ_EVENT_QFRAME, 0, 0, 0x35},
    {{0xF2, 0x01, 0x02, 0}, SND_SEQ_EVENT_SONGPOS, 0, 0, 0x101},
    {{0xF3, 9, 0, 0}, SND_SEQ_EVENT_SONGSEL, 0, 0, 9},
    {{0xF6, 0, 0, 0}, SND_SEQ_EVENT_TUNE_REQUEST, 0, 0, 0},
    {{0xF8, 0, 0, 0}, SND_SEQ_EVENT_CLOCK, 0, 0, 0},
    {{0xFA, 0, 0, 0}, SND_SEQ_EVENT_START, 0, 0, 0},
    {{0xFB, 0, 0, 0}, SND_SEQ_EVENT_CONTINUE, 0, 0, 0},
    {{0xFC, 0, 0, 0}, SND_SEQ_EVENT_STOP, 0, 0, 0},
    {{0xFE, 0, 0, 0}, SND_SEQ_EVENT_SENSING, 0, 0, 0},
    {{0xFF, 0, 0, 0}, SND_SEQ_EVENT_RESET, 0, 0, 0},
};

// Tells which member of the event's data union holds the result: note for these three types,
// control for the rest of the table.
bool isNoteEvent(snd_seq_event_type_t type)
{
    return type == SND_SEQ_EVENT_NOTEOFF || type == SND_SEQ_EVENT_NOTEON ||
           type == SND_SEQ_EVENT_KEYPRESS;
}

TEST(AlsaTranslationTest, MessagesBecomeTheirEventsAndBack)
{
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << int(row.bytes[0]));
        const snd_seq_event_t event = translated(row.bytes);
        EXPECT_EQ(event.type, row.type);
        EXPECT_EQ(event.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_FIXED);
        if (isNoteEvent(row.type)) {
            EXPECT_EQ(event.data.note.channel, row.channel);
            EXPECT_EQ(event.data.note.note, row.param);
            EXPECT_EQ(event.data.note.velocity, row.value);
        } else {
            EXPECT_EQ(event.data.control.channel, row.channel);
            EXPECT_EQ(static_cast<int>(event.data.control.param), row.param);
            EXPECT_EQ(event.data.control.value, row.value);
        }
        // Compares all four bytes, so those past the message's length must come back as 0; an
        // empty result fails too.
        EXPECT_EQ(fromAlsaEvent(event), row.bytes);
    }
}

TEST(AlsaTranslationTest, DataBytesAboveSevenBitsAreMasked)
{
    // Only the top bit is dropped: 0xBC becomes 0x3C and 0xFF becomes 0x7F, with no clamping or
    // refusal.
    const snd_seq_event_t event = translated({0x90, 0xBC, 0xFF, 0});
    EXPECT_EQ(event.data.note.note, 0x3C);
    EXPECT_EQ(event.data.note.velocity, 0x7F);
}

TEST(AlsaTranslationTest, MessagesThatAreNoSingleEventAreRefused)
{
    // The first three are data bytes, below 0x80; 0xF0 and 0xF7 frame system exclusive, and MIDI
    // leaves the others undefined.
    for (unsigned char status : {0x00, 0x45, 0x7F, 0xF0, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD}) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        EXPECT_FALSE(toAlsaEvent({status, 1, 2, 0}, event)) << std::hex << int(status);
    }
}

TEST(AlsaTranslationTest, EventsThatAreNoShortMessageAreNotTakenIn)
{
    for (snd_seq_event_type_t type :
         {SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_NOTE, SND_SEQ_EVENT_CONTROL14,
          SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_CLIENT_EXIT}) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        event.type = type;
        EXPECT_EQ(fromAlsaEvent(event), std::nullopt) << int(type);
    }
    snd_seq_event_t outOfRange;
    snd_seq_ev_clear(&outOfRange);
    // Bends end at 8191; 9000 + 8192 = 17192 exceeds the 16383 that two data bytes can carry, so
    // the event is refused, not clamped.
    snd_seq_ev_set_pitchbend(&outOfRange, 0, 9000);
    EXPECT_EQ(fromAlsaEvent(outOfRange), std::nullopt);
}

TEST(AlsaDevicePortsTest, LeavesOutTheSystemAndListsMidiThroughFirst)
{
    // Port-1 of Midi Through stands last here yet must come out second, while the keyboard and the
    // synth keep their order. The port with both flags false drops out along with the System ones.
    const std::vector<AlsaPortInfo> ports = {
        {0, 0, "System", "Timer", true, true},
        {0, 1, "System", "Announce", true, false},
        {14, 0, "Midi Through", "Midi Through Port-0", true, true},
        {20, 0, "USB Keyboard", "USB Keyboard MIDI 1", true, false},
        {24, 0, "Hardware Synth", "Synth Port", false, true},
        {28, 0, "Closed", "No subscriptions", false, false},
        {14, 1, "Midi Through", "Midi Through Port-1", true, true},
    };
    std::vector<std::string> names;
    for (const auto& port : devicePorts(ports))
        names.push_back(port.name());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Midi Through:Midi Through Port-0", "Midi Through:Midi Through Port-1",
                         "USB Keyboard:USB Keyboard MIDI 1", "Hardware Synth:Synth Port"}));
}

TEST(AlsaSequencerClientTest, WithoutTheSequencerDeviceOpenReportsWhyAndPrintsNothing)
{
    // Skips before the capture begins, so that no capture of stderr is left open.
    if (::access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    testing::internal::CaptureStderr();
    std::string reason;
    const auto client = AlsaSequencerClient::open("tf-test", {}, reason);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(client, nullptr);
    EXPECT_NE(reason.find("/dev/snd/seq"), std::string::npos) << reason;
}

} // namespace
} // namespace tf::platform::midi::alsa
