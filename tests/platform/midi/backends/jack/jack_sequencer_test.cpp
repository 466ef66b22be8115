// The sequencer plays on, and records from, ports of a second JACK client.
#include "../subsystem_client.hpp"
#include "jack_peer.hpp"

#include "tfmidi/messages.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfseq/rt_midi_message_io.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tf::midi {
namespace {

using namespace std::chrono_literals;

class Handler final : public SequencerHandler {
public:
    void endReached() override { record(true); }
    void positionChanged(unsigned long) override { record(false); }

    // Waits (bounded) until `count` callbacks of the kind have come in all.
    bool waitFor(bool end, std::size_t count, std::chrono::seconds limit = 20s)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return (end ? m_ends : m_positions) >= count; });
    }
    std::size_t positions()
    {
        std::lock_guard lock(m_mutex);
        return m_positions;
    }

private:
    void record(bool end)
    {
        {
            std::lock_guard lock(m_mutex);
            ++(end ? m_ends : m_positions);
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_ends = 0;
    std::size_t m_positions = 0;
};

MidiMessage* noteOn(unsigned long delay, unsigned char key)
{
    auto* note = new MidiNoteOn;
    note->setChannel(0);
    note->setKey(key);
    note->setDynamic(100);
    note->setDelay(delay);
    return note;
}

MidiBytes bytesOf(const MidiMessage& message)
{
    RTMidiMessageIO io;
    message.sequencerOut(io);
    MidiBytes bytes{};
    std::copy(io.record().begin() + 12, io.record().end(), bytes.begin());
    return bytes;
}

class JackSequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_peer.ok()) GTEST_SKIP() << "no JACK server (scripts/jack-test-server start runs one)";
        VirtualBackend::configure({{}, {}, nullptr, false}); // real devices, steady clock
        const auto in = tf::test::findHardware(Subsystem::instance(), m_peer.inName());
        const auto out = tf::test::findHardware(Subsystem::instance(), m_peer.outName());
        ASSERT_TRUE(in && out);
        m_in = *in;
        m_out = *out;
    }

    // A sequencer connected to the peer: it plays on "in" and records from "out".
    std::unique_ptr<RTMidiSequencer> openSequencer(Handler& handler)
    {
        auto sequencer = std::make_unique<RTMidiSequencer>(&handler);
        sequencer->open({m_in.number, 1, 0, m_in.name}, {m_out.number, 0, 2, m_out.name}, 0);
        return sequencer;
    }

    tf::test::JackPeer m_peer;
    tf::test::HardwareInstance m_in, m_out;
};

// Default time base: 192 ticks per quarter note at 500000 µs, 2604 µs per tick.
TEST_F(JackSequencerTest, PlaysASongToTheJackPortInOrderAndOnTime)
{
    constexpr int notes = 8;
    constexpr unsigned long spacingTicks = 48; // 124 ms
    const double framesPerTick = 2604e-6 * 48000;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Handler handler;
        auto sequencer = openSequencer(handler);
        MidiTrackChunk track;
        for (int i = 0; i < notes; ++i) track.append(noteOn(i == 0 ? 0 : spacingTicks, static_cast<unsigned char>(60 + i)));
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
            if ((event.bytes[0] & 0xF0) == 0x90) played.push_back(event);
        m_peer.clearEvents();
        // Order and content, always (a note lost to an xrun leaves a gap, never a swap).
        ASSERT_FALSE(played.empty());
        for (std::size_t i = 1; i < played.size(); ++i) EXPECT_LT(played[i - 1].bytes[1], played[i].bytes[1]);
        if (m_peer.xruns() != disturbedBefore) continue;

        ASSERT_EQ(played.size(), std::size_t{notes});
        for (int i = 0; i < notes; ++i) {
            EXPECT_EQ(played[i].bytes, (MidiBytes{0x90, static_cast<unsigned char>(60 + i), 100, 0}));
            // Frame times follow the song to within one JACK period.
            const double songFrames = i * spacingTicks * framesPerTick;
            EXPECT_NEAR(double(played[i].frame - played[0].frame), songFrames, double(m_peer.period()))
                << "note " << i;
        }
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns; order and content were checked";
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
        m_peer.play({start + static_cast<std::uint32_t>(i) * 2400, {0x90, static_cast<unsigned char>(40 + i), 90, 0}, 3});
    ASSERT_TRUE(handler.waitFor(false, before + 5)) << "nothing was recorded";
    sequencer->stop();
    sequencer->unsetMidiTrackChunk();
    sequencer->waitForThreadEnd();
    sequencer.reset();

    std::vector<MidiBytes> stored;
    for (const MidiMessage* message : track) stored.push_back(bytesOf(*message));
    ASSERT_GE(stored.size(), 5u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i][0], 0x90);
        EXPECT_EQ(stored[i][2], 90);
        if (i > 0 && m_peer.xruns() == 0) {
            EXPECT_EQ(stored[i][1], stored[i - 1][1] + 1) << "a note went missing";
        }
    }
}

} // namespace
} // namespace tf::midi
