#include "sequencer_fixture.hpp"

#include <optional>
#include <thread>

#include "tfseq/errors.hpp"
#include "tfseq/rt_midi_message_io.hpp"

namespace tfseq_test {
namespace {

struct Stored {
    MidiBytes bytes;
    unsigned long delay;
    bool operator==(const Stored&) const = default;
};

std::vector<Stored> contents(const MidiTrackChunk& track)
{
    std::vector<Stored> result;
    for (const MidiMessage* message : track) {
        RTMidiMessageIO io;
        message->sequencerOut(io);
        MidiBytes bytes{};
        std::copy(io.record().begin() + 12, io.record().end(), bytes.begin());
        result.push_back({bytes, message->delay()});
    }
    return result;
}

class RecordingTest : public SequencerTest {
protected:
    // Starts recording and waits until the input passes messages.
    void startRecording()
    {
        sequencer->record();
        virt.waitUntilInputEnabled(0);
        m_takeStart = clock.now();
    }
    void playAt(std::chrono::milliseconds sinceStart, MidiBytes bytes)
    {
        clock.advanceTo(m_takeStart + sinceStart);
        virt.inject(0, bytes);
    }

    // Waits for `count` callbacks, for at most ten seconds of real time: a
    // receiver that cannot be ended fails the test instead of hanging it.
    bool eventsWithin(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (handler.events().size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Records one note; the stop's wake-up of the receiver first meets `fault`.
    void takeOneNote(unsigned char key,
                     std::optional<tf::platform::midi::Subsystem::Operation> fault = std::nullopt)
    {
        const std::size_t before = handler.events().size();
        startRecording();
        playAt(10ms, {0x90, key, 100, 0});
        ASSERT_TRUE(eventsWithin(before + 1));
        if (fault)
            rt.injectFault(*fault);
        sequencer->stop();
        ASSERT_TRUE(eventsWithin(before + 1 + 17)) << "the stop did not end the take";
        rt.clearFaults();
    }

    tf::os::Clock::Duration m_takeStart{};
};

TEST_F(RecordingTest, StoresWithDeltasFromTheFirstMessageThenStopDrainsSilencesAndRewinds)
{
    openDevices();
    MidiTrackChunk track;
    startStopped(track);
    startRecording();
    playAt(1000ms, {0x90, 60, 100, 0}); // however late the first comes, its delta is 0
    playAt(1250ms, {0x80, 60, 0, 0});   // 250 ms → 96 ticks
    playAt(1500ms, {0x90, 62, 90, 0});
    handler.waitForEvents(18 + 3); // each stored message is reported
    sequencer->stop();
    handler.waitForEvents(18 + 3 + 17);

    EXPECT_EQ(contents(track),
              (std::vector<Stored>{
                  {{0x90, 60, 100, 0}, 0}, {{0x80, 60, 0, 0}, 96}, {{0x90, 62, 90, 0}, 96}}));
    EXPECT_EQ(
        handler.events(),
        concat<long>({{0}, silencingPositions(0), {0, 0, 249, 498}, silencingPositions(498), {0}}));
    // Nothing went to the output but the silencing (no thru).
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(), silencing()}));
    EXPECT_EQ(sequencer->receiverError(), 0);
}

TEST_F(RecordingTest, InsertsBeforeTheCursorWhoseMessageKeepsItsDelta)
{
    openDevices();
    MidiTrackChunk track;
    track.append(noteOn(0, 50));
    track.append(noteOn(96, 52));
    track.append(noteOn(48, 54));
    playToGate(track, 20); // reporting the wait before the second note
    sequencer->record();   // the second note still goes out; the cursor then stands on the third
    handler.openGate();
    virt.waitUntilInputEnabled(0);
    m_takeStart = clock.now();
    playAt(10ms, {0x90, 70, 1, 0});
    playAt(260ms, {0x90, 71, 1, 0});
    handler.waitForEvents(22);
    sequencer->stop();
    handler.waitForEvents(22 + 17);

    EXPECT_EQ(contents(track), (std::vector<Stored>{{{0x90, 50, 100, 0}, 0},
                                                    {{0x90, 52, 100, 0}, 96},
                                                    {{0x90, 70, 1, 0}, 0},
                                                    {{0x90, 71, 1, 0}, 96},
                                                    {{0x90, 54, 100, 0}, 48}}));
}

TEST_F(RecordingTest, ThruEchoesEveryMessageAtOnce)
{
    openDevices(1);
    MidiTrackChunk track;
    startStopped(track);
    startRecording();
    playAt(100ms, {0x90, 60, 100, 0});
    virt.waitForReceived(0, 17); // the echo leaves at the time of arrival
    playAt(350ms, {0xC3, 5, 0, 0});
    handler.waitForEvents(18 + 2);
    const auto echoes = virt.received(0);
    ASSERT_EQ(echoes.size(), 18u);
    EXPECT_EQ(echoes[16], (Received{m_takeStart + 100ms, {0x90, 60, 100, 0}}));
    EXPECT_EQ(echoes[17], (Received{m_takeStart + 350ms, {0xC3, 5, 0, 0}}));
    sequencer->stop();
    handler.waitForEvents(18 + 2 + 17);
    EXPECT_EQ(track.count(), 2u); // the wake-up was neither stored nor echoed
    EXPECT_EQ(virt.receivedCount(0), 18u + 16u);
}

TEST_F(RecordingTest, InputThatCannotSendEndsTheReceiverWith43AndCommandsStillWork)
{
    sequencer->open({virt.outputInstance(0), 1, 0, "Virtual Out"},
                    {virt.inputInstance(0), 0, 0, "mute"}, 0);
    MidiTrackChunk track;
    startStopped(track);
    startRecording();
    playAt(10ms, {0x90, 60, 100, 0});
    sequencer->stop();
    handler.waitForEvents(18 + 17);
    EXPECT_EQ(sequencer->receiverError(), tf::seq::errCannotRecord);
    EXPECT_TRUE(track.isEmpty());
}

TEST_F(RecordingTest, InputThatCannotBeEnabledTwiceBeepsThreeTimesAndRecordingGoesOn)
{
    openDevices();
    MidiTrackChunk track;
    startStopped(track);
    const auto before = clock.now();
    rt.injectFault(tf::platform::midi::Subsystem::Operation::enableInstance, 2);
    clock.hold();
    sequencer->record();
    clock.waitForBlockedSleeps(1); // the first beep sounds
    clock.release();
    sequencer->stop(); // the block goes on after the beeps and then sees the stop
    handler.waitForEvents(18 + 17);
    // Three beeps of 300 ms, then the stop's silencing one tick later.
    EXPECT_EQ(virt.received(0).at(16).time - before, 900ms + 2604us);
    EXPECT_TRUE(track.isEmpty());
}

TEST_F(RecordingTest, AWakeUpThatCannotBeSentStillEndsTheTakeAndTheNextTakeRecords)
{
    using Operation = tf::platform::midi::Subsystem::Operation;
    openDevices();
    MidiTrackChunk track;
    startStopped(track);
    takeOneNote(60, Operation::send);
    takeOneNote(61, Operation::createInstance);
    takeOneNote(62, Operation::addLink);
    takeOneNote(63);
    std::vector<unsigned char> keys;
    for (const Stored& stored : contents(track))
        keys.push_back(stored.bytes[1]);
    // Each stop rewinds: every take goes in at the start.
    EXPECT_EQ(keys, (std::vector<unsigned char>{63, 62, 61, 60}));
    EXPECT_EQ(sequencer->receiverError(), 0);
}

TEST_F(RecordingTest, AnInputThatGoesAwayEndsTheTakeWith45AndRecordsAgainWhenItComesBack)
{
    openDevices();
    MidiTrackChunk track;
    startStopped(track);
    startRecording();
    virt.unplug("Virtual In");
    // The receiver ends on its own, before any stop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sequencer->receiverError() != tf::seq::errSubsystem &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sequencer->receiverError(), tf::seq::errSubsystem);
    sequencer->stop();
    ASSERT_TRUE(eventsWithin(18 + 17));

    virt.plugInput("Virtual In");
    takeOneNote(64);
    ASSERT_EQ(contents(track).size(), 1u);
    EXPECT_EQ(contents(track)[0].bytes, (MidiBytes{0x90, 64, 100, 0}));
    EXPECT_EQ(sequencer->receiverError(), 0);
}

TEST_F(RecordingTest, ALongIrregularTakeKeepsEveryMessageWithinOneTickOfItsTime)
{
    openDevices();
    MidiTrackChunk track;
    startStopped(track);
    startRecording();
    std::vector<std::chrono::microseconds> times;
    std::uint32_t random = 12345;
    std::chrono::microseconds at{0};
    for (int i = 0; i < 1000; ++i) {
        random = random * 1103515245u + 12345u;
        at += std::chrono::microseconds(1 +
                                        (random >> 8) % 1'199'000); // 0 to 1.2 s, 10 minutes in all
        times.push_back(at);
        clock.advanceTo(m_takeStart + at);
        virt.inject(0, {0x90, static_cast<unsigned char>(i % 128), 64, 0});
    }
    handler.waitForEvents(18 + 1000);
    sequencer->stop();
    handler.waitForEvents(18 + 1000 + 17);

    ASSERT_EQ(track.count(), 1000u);
    ASSERT_GT(times.back() - times.front(), 9min);
    unsigned long tick = 0;
    std::size_t index = 0;
    for (const MidiMessage* message : track) {
        tick += message->delay();
        const long exact = static_cast<long>((times[index] - times.front()).count() / 2604);
        EXPECT_LE(std::abs(static_cast<long>(tick) - exact), 1) << index;
        ++index;
    }
}

} // namespace
} // namespace tfseq_test
