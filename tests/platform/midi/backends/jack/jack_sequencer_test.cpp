// The sequencer plays on, and records from, ports of a second JACK client.
#include "../sequencer_client.hpp"
#include "../subsystem_client.hpp"
#include "jack_peer_test.hpp"

#include "tfmidi/messages.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfseq/rt_midi_message_io.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tf::platform::midi {
namespace {

using namespace std::chrono_literals;
using tf::test::bytesOf;
using tf::test::Handler;
using tf::test::noteOn;

class JackSequencerTest : public tf::test::JackPeerTest {
protected:
    // A sequencer connected to the peer: it plays on "in" and records from "out".
    std::unique_ptr<RTMidiSequencer> openSequencer(Handler& handler)
    {
        auto sequencer = std::make_unique<RTMidiSequencer>(&handler);
        sequencer->open({m_peerIn.number, 1, 0, m_peerIn.name},
                        {m_peerOut.number, 0, 2, m_peerOut.name}, 0);
        return sequencer;
    }
};

// Default time base: 192 ticks per quarter note at 500000 µs, 2604 µs per tick.
TEST_F(JackSequencerTest, PlaysASongToTheJackPortInOrderAndOnTime)
{
    constexpr int notes = 8;
    constexpr unsigned long spacingTicks = 48; // 124 ms
    constexpr double microsPerTick = 2604;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Handler handler;
        auto sequencer = openSequencer(handler);
        MidiTrackChunk track;
        for (int i = 0; i < notes; ++i)
            track.append(noteOn(i == 0 ? 0 : spacingTicks, static_cast<unsigned char>(60 + i)));
        sequencer->setMidiTrackChunk(track);
        ASSERT_TRUE(handler.waitFor(false, 18)) << "the sequencer did not stand stopped";
        const std::uint64_t disturbedBefore = m_peer.xruns();
        sequencer->play();
        ASSERT_TRUE(handler.waitFor(true, 1));
        sequencer->unsetMidiTrackChunk();
        sequencer->waitForThreadEnd();
        sequencer.reset();

        // The silencing sequence at the start, then the notes.
        const auto got = m_peer.waitForEvents(16 + notes, 3s);
        std::vector<tf::test::JackPeer::Event> played;
        for (const auto& event : got)
            if ((event.bytes[0] & 0xF0) == 0x90)
                played.push_back(event);
        m_peer.clearEvents();
        // An xrun loses, repeats or even tears what passes in the cycles it disturbs.
        if (m_peer.settledXruns() != disturbedBefore)
            continue;

        ASSERT_EQ(played.size(), std::size_t{notes});
        const double periodMicros = 1e6 * m_peer.period() / m_peer.sampleRate();
        for (int i = 0; i < notes; ++i) {
            EXPECT_EQ(played[i].bytes,
                      (MidiBytes{0x90, static_cast<unsigned char>(60 + i), 100, 0}));
            // Arrival times follow the song to within one JACK period. They are compared on
            // JACK's clock, not in frames: a dummy driver under load runs its cycles late
            // without an xrun, and then a second of the song spans fewer frames than its
            // nominal rate says.
            const double songMicros = i * spacingTicks * microsPerTick;
            EXPECT_NEAR(double(played[i].micros - played[0].micros), songMicros, periodMicros)
                << "note " << i;
        }
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST_F(JackSequencerTest, RecordsWhatTheJackPortPlaysIntoTheTrack)
{
    Handler handler;
    auto sequencer = openSequencer(handler);
    MidiTrackChunk track;
    sequencer->setMidiTrackChunk(track);
    ASSERT_TRUE(handler.waitFor(false, 18));
    const std::size_t before = handler.positions();
    sequencer->record();
    // The peer plays a run of notes from 100 ms on, 50 ms apart; recording takes those that
    // come once its input is enabled, each reported as it is stored.
    constexpr int count = 40;
    const std::uint32_t start = m_peer.frameTime() + 4800;
    for (int i = 0; i < count; ++i)
        m_peer.play({start + static_cast<std::uint32_t>(i) * 2400,
                     {0x90, static_cast<unsigned char>(40 + i), 90, 0},
                     3});
    ASSERT_TRUE(handler.waitFor(false, before + 5)) << "nothing was recorded";
    sequencer->stop();
    sequencer->unsetMidiTrackChunk();
    sequencer->waitForThreadEnd();
    sequencer.reset();

    std::vector<MidiBytes> stored;
    for (const MidiMessage* message : track)
        stored.push_back(bytesOf(*message));
    ASSERT_GE(stored.size(), 5u);
    // What an xrun disturbed may be lost, repeated or torn; otherwise the notes are stored
    // as played, none missing.
    if (m_peer.settledXruns() != 0)
        return;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i][0], 0x90);
        EXPECT_EQ(stored[i][2], 90);
        if (i > 0) {
            EXPECT_EQ(stored[i][1], stored[i - 1][1] + 1) << "a note went missing";
        }
    }
}

// A client that starts after the sequencer: its port is listed, played to, gone when the
// client ends (the sequencer runs on), and played to again under its old number when a
// client of that name comes back.
TEST_F(JackSequencerTest, APortThatComesLaterIsListedPlayedToAndGoneWhenItsClientEnds)
{
    Handler handler;
    RTMidiSequencer sequencer(&handler);
    std::unique_ptr<SequencerInfo> before(sequencer.getSequencerInfo());
    auto late = std::make_unique<tf::test::JackPeer>("tf-late");
    ASSERT_TRUE(late->ok());
    const std::string name = late->inName();
    const auto number = tf::test::waitForListing(sequencer, name);
    ASSERT_TRUE(number) << name << " was not listed";
    std::unique_ptr<SequencerInfo> after(sequencer.getSequencerInfo());
    for (int i = 0; i < before->instanceCount; ++i) {
        const auto& old = before->instances[i];
        const SequencerInfo::Instance* end = after->instances + after->instanceCount;
        const SequencerInfo::Instance* now =
            std::find_if(static_cast<const SequencerInfo::Instance*>(after->instances), end,
                         [&](const auto& x) { return x.instanceName == old.instanceName; });
        ASSERT_NE(now, end) << old.instanceName;
        EXPECT_EQ(now->instanceId, old.instanceId) << old.instanceName;
    }
    if (after->instances[after->instanceCount - 1].instanceName != name &&
        tf::test::findHardware(Subsystem::instance(), "Tonfolio Synthesizer")) {
        EXPECT_EQ(after->instances[after->instanceCount - 1].instanceName, "Tonfolio Synthesizer");
    }

    sequencer.open({*number, 1, 0, name}, {m_peerOut.number, 0, 2, m_peerOut.name}, 0);
    MidiTrackChunk track;
    track.append(noteOn(0, 60));
    sequencer.setMidiTrackChunk(track);
    ASSERT_TRUE(handler.waitFor(false, 18));
    sequencer.play();
    ASSERT_TRUE(handler.waitFor(true, 1));
    // The note arrives, unless an xrun of the busy dummy server lost the one cycle it was in.
    const auto heard = [](tf::test::JackPeer& peer) {
        for (std::size_t count = 1;; ++count) {
            const auto events = peer.waitForEvents(count, 5s);
            if (events.size() < count)
                return peer.xruns() != 0;
            if (events.back().bytes == MidiBytes{0x90, 60, 100, 0})
                return true;
        }
    };
    EXPECT_TRUE(heard(*late)) << "nothing came over the link, and no xrun lost it";

    late.reset();
    EXPECT_TRUE(tf::test::waitForListing(sequencer, name, false)) << name << " is still listed";
    // The sequencer runs on: the stop's silencing goes nowhere, its positions still come.
    const std::size_t positions = handler.positions();
    sequencer.stop();
    ASSERT_TRUE(handler.waitFor(false, positions + 17));

    late = std::make_unique<tf::test::JackPeer>("tf-late");
    ASSERT_TRUE(late->ok());
    EXPECT_EQ(tf::test::waitForListing(sequencer, name), number);
    // The link is made again just after the port is listed again; what is played before
    // that goes nowhere, as while the port was gone.
    ASSERT_TRUE(late->waitForInputLink()) << "the link was not made again";
    sequencer.play();
    ASSERT_TRUE(handler.waitFor(true, 2));
    EXPECT_TRUE(heard(*late)) << "nothing came over the link made again, and no xrun lost it";
    sequencer.unsetMidiTrackChunk();
    sequencer.waitForThreadEnd();
    sequencer.close();
}

} // namespace
} // namespace tf::platform::midi
