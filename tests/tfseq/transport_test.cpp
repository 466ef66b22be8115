#include <functional>
#include <thread>

#include "sequencer_fixture.hpp"
#include "tfmidi/errors.hpp"
#include "tfseq/errors.hpp"
#include "tfsupport/error_of.hpp"

namespace tfseq_test {
namespace {

using us = std::chrono::microseconds;
constexpr long tick = 2604; // microseconds per tick at the default time base

// Send times of a silencing sequence whose schedule starts at `from`.
std::vector<us> silencingTimes(long from, long step = tick)
{
    std::vector<us> result;
    for (int i = 1; i <= 16; ++i)
        result.push_back(us(from + i * step));
    return result;
}

class TransportTest : public SequencerTest {
protected:
    void SetUp() override
    {
        SequencerTest::SetUp();
        openDevices();
    }
};

TEST_F(TransportTest, EmptyTrackStartsStoppedThenEndsAtOnceAndUnsetResetsTheDevice)
{
    MidiTrackChunk empty;
    startStopped(empty);
    sequencer->play();
    handler.waitForEvents(19);
    sequencer->unsetMidiTrackChunk();
    sequencer->waitForThreadEnd();

    EXPECT_EQ(handler.events(),
              concat<long>({{0}, silencingPositions(0), {0, Handler::endMark, 2}}));
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(), {{0xFF, 0, 0, 0}}}));
    // The idle wait does not count: the System Reset follows the last
    // All Notes Off by one tick.
    EXPECT_EQ(sentTimes(), concat<us>({silencingTimes(0), {us(17 * tick)}}));
    EXPECT_FALSE(sequencer->threadRunning());
    EXPECT_FALSE(rt.timerRunning());

    // The output was disabled for receiving when the thread ended.
    std::uint32_t other = 0;
    rt.createInstance(tf::platform::midi::Subsystem::applicationClass, &other,
                      tf::platform::midi::makeName("probe"), 0);
    rt.addLink(other, virt.outputInstance(0), 0, 0);
    tf::platform::midi::MessageRecord record{};
    tf::platform::midi::writeLe32(record.data(), other);
    record[12] = 0xF8;
    rt.send(&record, 1, 0);
    EXPECT_EQ(virt.receivedCount(0), 17u);
    rt.deleteInstance(other, 0);
}

TEST_F(TransportTest, DeltaOf96TicksWaits249MillisecondsAtTheDefaultTimeBase)
{
    MidiTrackChunk track;
    track.append(noteOn(96, 60));
    startStopped(track);
    sequencer->play();
    handler.waitForEvents(20);
    EXPECT_EQ(handler.events(),
              concat<long>({{0}, silencingPositions(0), {0, 249, Handler::endMark}}));
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(), {{0x90, 60, 100, 0}}}));
    // Exactly 96 × 2604 µs after play, not the truncated 249 ms.
    EXPECT_EQ(sentTimes().back(), us(16 * tick + 96 * tick));
    EXPECT_EQ(sequencer->position(), 249u);
}

TEST_F(TransportTest, LongSongDoesNotDriftAlthoughEachPositionStepIsTruncated)
{
    MidiTrackChunk track;
    for (int i = 0; i < 1000; ++i)
        track.append(noteOn(1, 60));
    startStopped(track);
    sequencer->play();
    handler.waitForEvents(18 + 1000 + 1);
    EXPECT_EQ(sentTimes().back(), us(16 * tick + 1000 * tick));
    EXPECT_EQ(sequencer->position(), 2000u); // whole milliseconds per message
}

TEST_F(TransportTest, CueingPlaysAtFourTimesTheSpeedWhileThePositionMovesByTheWholeDelta)
{
    MidiTrackChunk track;
    track.append(noteOn(100, 60));
    handler.closeGateAt(18); // the thread stops inside its report of the rewind
    sequencer->setMidiTrackChunk(track);
    handler.waitAtGate();
    sequencer->play();
    sequencer->fastforward(); // while playing: 0x14
    handler.openGate();
    handler.waitForEvents(20);
    EXPECT_EQ(handler.events(),
              concat<long>({{0}, silencingPositions(0), {0, 260, Handler::endMark}}));
    EXPECT_EQ(sentBytes().back(), (MidiBytes{0x90, 60, 100, 0}));
    EXPECT_EQ(sentTimes().back(), us(16 * tick + 65100)); // a quarter of 100 × 2604 µs
}

TEST_F(TransportTest, WindingBackwardSilencesAndStopsThePositionAtZero)
{
    MidiTrackChunk track;
    track.append(noteOn(0, 60));
    track.append(noteOn(16, 62)); // 41 ms
    startStopped(track);
    sequencer->play();
    handler.waitForEvents(21);
    sequencer->fastbackward();
    handler.waitForEvents(72);

    const std::vector<long> zeros(16, 0);
    EXPECT_EQ(handler.events(), concat<long>({{0},
                                              silencingPositions(0),
                                              {0, 0, 41, Handler::endMark},
                                              silencingPositions(41, -2),
                                              {0}, // 41 - 32 = 9, then 9 - 41 stops at 0
                                              zeros,
                                              {0},
                                              zeros,
                                              {Handler::endMark}}));
    // Nothing but the silencing is sent while winding; its waits are a
    // quarter tick.
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(),
                                              {{0x90, 60, 100, 0}, {0x90, 62, 100, 0}},
                                              silencing(),
                                              silencing(),
                                              silencing()}));
    const auto times = sentTimes();
    EXPECT_EQ(times[18] - times[17], us(651));
}

TEST_F(TransportTest, SetTempoChangesTheTimeBaseWhichOutlivesStopAndNewTracks)
{
    MidiTrackChunk track;
    track.append(setTempo(0, 1000000));
    track.append(noteOn(96, 60));
    startStopped(track);
    sequencer->play();
    handler.waitForEvents(21);
    EXPECT_EQ(sequencer->microsecondsPerTick(), 5208u);
    EXPECT_EQ(handler.events()[19], 499); // 96 × 5208 / 1000
    EXPECT_EQ(sentBytes().size(), 17u);   // the tempo event sends nothing

    MidiTrackChunk next;
    sequencer->resetMidiTrackChunk(next);
    sequencer->stop();
    EXPECT_EQ(sequencer->microsecondsPerTick(), 5208u);
    sequencer->setDivision(480);
    EXPECT_EQ(sequencer->microsecondsPerTick(), 2083u);
    // The thread may still be acting on the stop, on next's events: it ends
    // before the tracks it plays go out of scope.
    sequencer.reset();
}

// A meta event built in the program: any type, any content.
MidiMessage* metaEvent(unsigned long delay, unsigned char type, std::vector<unsigned char> content)
{
    auto* event = new MidiMetaEvent;
    event->setType(type);
    event->setContent(content.data(), MidiDelay(content.size()));
    event->setDelay(delay);
    return event;
}

// The meta event is told by its type, whatever class holds it. Each row
// plays the event 96 ticks after the start and a note 96 ticks after it, on
// a sequencer of its own at division 192: the note's wait shows the tempo
// the event left behind.
TEST_F(TransportTest, MetaEventsAreDispatchedByTheirTypeNotTheirClass)
{
    struct Row {
        const char* what;
        std::function<MidiMessage*()> event;
        unsigned long tempo;               // after the event
        unsigned long microsecondsPerTick; // after the event
        bool lengthDefined;                // false: the track's length() throws error 46
    };
    const Row rows[] = {
        {"a Set Tempo object", [] { return setTempo(96, 1000000); }, 1000000, 5208, true},
        {"a plain meta event of type 0x51",
         [] {
             return metaEvent(96, 0x51, {0x0F, 0x42, 0x40});
         },
         1000000, 5208, true},
        {"type 0x51 with a fourth content byte",
         [] {
             return metaEvent(96, 0x51, {0x0F, 0x42, 0x40, 0x7F});
         },
         1000000, 5208, true},
        {"a Set Tempo object whose type is text",
         [] {
             auto* event = setTempo(96, 1000000);
             static_cast<MidiMetaEvent*>(event)->setType(0x01);
             return event;
         },
         500000, 2604, true},
        {"type 0x51 with two content bytes",
         [] {
             return metaEvent(96, 0x51, {0x0F, 0x42});
         },
         500000, 2604, false},
        {"type 0x51 without content", [] { return metaEvent(96, 0x51, {}); }, 500000, 2604, false},
        {"a text event",
         [] {
             return metaEvent(96, 0x01, {'t', 'e', 'm', 'p', 'o'});
         },
         500000, 2604, true},
    };
    sequencer.reset(); // each row plays on a sequencer of its own
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MidiTrackChunk track;
        track.append(row.event());
        track.append(noteOn(96, 60));
        const std::size_t sentBefore = virt.receivedCount(0);

        Handler rowHandler;
        RTMidiSequencer rowSequencer(&rowHandler);
        rowSequencer.open({virt.outputInstance(0), 1, 0, "Virtual Out"}, {}, 0);
        rowSequencer.setMidiTrackChunk(track);
        rowHandler.waitForEvents(18);
        rowSequencer.play();
        rowHandler.waitForEnds(1);

        // The event waits its 96 ticks at the default tempo (249 ms), then
        // the note waits its 96 at the tempo the event left.
        const long noteMs = static_cast<long>(96 * row.microsecondsPerTick / 1000);
        EXPECT_EQ(rowSequencer.tempo(), row.tempo);
        EXPECT_EQ(rowSequencer.microsecondsPerTick(), row.microsecondsPerTick);
        EXPECT_EQ(
            rowHandler.events(),
            concat<long>({{0}, silencingPositions(0), {0, 249, 249 + noteMs, Handler::endMark}}));
        const auto times = sentTimes();
        ASSERT_EQ(times.size(), sentBefore + 17)
            << "the meta event sends nothing, the note is sent";
        EXPECT_EQ(times.back() - times[sentBefore + 15],
                  us(static_cast<long>(96 * tick + 96 * row.microsecondsPerTick)));

        // The time the track plays is the length it shows.
        if (row.lengthDefined) {
            EXPECT_EQ(track.length(192), rowSequencer.position());
        } else {
            // A Set Tempo without three content bytes has no length.
            EXPECT_EQ(tf::test::errorOf([&] { (void)track.length(192); }),
                      tf::midi::errTempoTooShort);
        }
        rowSequencer.unsetMidiTrackChunk();
        rowSequencer.waitForThreadEnd();
    }
}

TEST_F(TransportTest, TimeBaseArithmeticAndItsGuards)
{
    EXPECT_EQ(sequencer->microsecondsPerTick(), 2604u);
    sequencer->setDivision(480);
    EXPECT_EQ(sequencer->microsecondsPerTick(), 1041u);
    sequencer->setDivision(0x8000 | 25); // a time-code division is taken as a plain number
    EXPECT_EQ(sequencer->microsecondsPerTick(), 500000u / 0x8019);
    sequencer->setDivision(0); // counts as 1
    EXPECT_EQ(sequencer->microsecondsPerTick(), 500000u);

    sequencer->setDivision(192);
    MidiTrackChunk track;
    track.append(setTempo(0, 100)); // smaller than the division
    startStopped(track);
    sequencer->play();
    handler.waitForEnds(1);
    EXPECT_EQ(sequencer->microsecondsPerTick(), 1u);
}

TEST_F(TransportTest, OnlyTheLastOfTwoQuickCommandsIsActedOn)
{
    MidiTrackChunk track;
    track.append(noteOn(10, 60));
    handler.closeGateAt(18);
    sequencer->setMidiTrackChunk(track);
    handler.waitAtGate();
    sequencer->play();
    sequencer->stop();
    handler.openGate();
    handler.waitForEvents(35);
    EXPECT_EQ(handler.events(),
              concat<long>({{0}, silencingPositions(0), {0}, silencingPositions(0), {0}}));
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(), silencing()}));
}

TEST_F(TransportTest, PauseKeepsThePositionAndPlayResumesWithTheWholeDelta)
{
    MidiTrackChunk track;
    track.append(noteOn(0, 60));
    track.append(noteOn(96, 62));
    playToGate(track, 19); // inside the report before the first note
    sequencer->pause();
    handler.openGate(); // the note under the cursor still goes out
    // The post of pause is seen by the pause block's own wait, which
    // silences once more (a further post repeats the silencing).
    handler.waitForEvents(51);
    sequencer->play();
    handler.waitForEvents(53);
    EXPECT_EQ(handler.events(), concat<long>({{0},
                                              silencingPositions(0),
                                              {0, 0},
                                              silencingPositions(0),
                                              silencingPositions(32),
                                              {64 + 249, Handler::endMark}}));
    EXPECT_EQ(
        sentBytes(),
        concat<MidiBytes>(
            {silencing(), {{0x90, 60, 100, 0}}, silencing(), silencing(), {{0x90, 62, 100, 0}}}));
}

TEST_F(TransportTest, ResetWhilePlayingEndsTheRunningWaitAndTakesTheNewTrack)
{
    MidiTrackChunk first;
    first.append(noteOn(0, 60));
    first.append(noteOn(100000, 62)); // a rest of more than four minutes
    MidiTrackChunk second;
    second.append(noteOn(0, 70));
    startStopped(first);
    clock.hold();
    sequencer->play();
    clock.waitForBlockedSleeps(1); // in the long rest
    const auto restStart = clock.now();
    std::thread caller([&] { sequencer->resetMidiTrackChunk(second); });
    clock.waitForBlockedSleeps(2); // the rest ended early; the silencing has begun
    clock.release();
    caller.join();
    // The System Reset follows the end of the rest by the silencing's 17 ticks.
    EXPECT_EQ(virt.received(0).at(33).time - restStart, us(17 * tick));

    const auto afterReset = sentBytes();
    ASSERT_GE(afterReset.size(), 34u);
    EXPECT_EQ(std::vector<MidiBytes>(afterReset.begin() + 16, afterReset.begin() + 34),
              concat<MidiBytes>({{{0x90, 60, 100, 0}}, silencing(), {{0xFF, 0, 0, 0}}}));
    const auto events = handler.events();
    EXPECT_EQ(std::vector<long>(events.begin() + 18, events.begin() + 37),
              concat<long>({{0}, silencingPositions(0), {34, 0}}));

    sequencer->play();
    handler.waitForEnds(1);
    EXPECT_EQ(sentBytes().back(), (MidiBytes{0x90, 70, 100, 0}));
    for (const auto& bytes : sentBytes())
        EXPECT_NE(bytes[1], 62);
}

TEST_F(TransportTest, UnsetEndsALongWaitAndTheThreadSendsItsSystemReset)
{
    MidiTrackChunk track;
    track.append(noteOn(100000, 60));
    startStopped(track);
    clock.hold();
    sequencer->play();
    clock.waitForBlockedSleeps(1);
    const auto restStart = clock.now();
    sequencer->unsetMidiTrackChunk(); // returns at once
    clock.waitForBlockedSleeps(2);    // the System Reset's tick
    clock.release();
    sequencer->waitForThreadEnd();
    EXPECT_EQ(clock.now() - restStart, us(tick));
    EXPECT_EQ(sentBytes().back(), (MidiBytes{0xFF, 0, 0, 0}));
    EXPECT_EQ(sentBytes().size(), 17u);
}

TEST_F(TransportTest, SetAfterUnsetStartsTheNextThreadOnlyWhenThePreviousHasEnded)
{
    MidiTrackChunk first;
    MidiTrackChunk second;
    startStopped(first);
    sequencer->unsetMidiTrackChunk();
    sequencer->setMidiTrackChunk(second); // the first thread may not have seen the unset yet
    handler.waitForEvents(18 + 1 + 18);
    EXPECT_EQ(sentBytes(), concat<MidiBytes>({silencing(), {{0xFF, 0, 0, 0}}, silencing()}));
    EXPECT_EQ(handler.events(),
              concat<long>({{0}, silencingPositions(0), {0, 2, 0}, silencingPositions(0), {0}}));
}

TEST_F(TransportTest, ResetBeforeAnyThreadDoesNothing)
{
    MidiTrackChunk track;
    sequencer->resetMidiTrackChunk(track);
    EXPECT_FALSE(sequencer->threadRunning());
    EXPECT_TRUE(handler.events().empty());
}

TEST_F(TransportTest, OutputThatCannotReceiveSkipsEverySend)
{
    sequencer->close();
    sequencer->open({virt.outputInstance(0), 0, 0, "mute"}, {}, 0); // error 44 on every send
    MidiTrackChunk track;
    track.append(noteOn(96, 60));
    sequencer->setMidiTrackChunk(track);
    // The first All Notes Off fails and ends the silencing after one tick.
    handler.waitForEvents(3);
    sequencer->play();
    handler.waitForEvents(5);
    EXPECT_EQ(handler.events(), (std::vector<long>{0, 2, 0, 249, Handler::endMark}));
    EXPECT_EQ(virt.receivedCount(0), 0u);
}

TEST_F(TransportTest, FailingTimerEndsTheThreadAtItsStart)
{
    rt.injectFault(tf::platform::midi::Subsystem::Operation::timer);
    MidiTrackChunk track;
    sequencer->setMidiTrackChunk(track);
    sequencer->waitForThreadEnd();
    EXPECT_FALSE(sequencer->threadRunning());
    EXPECT_TRUE(handler.events().empty());
    sequencer->play(); // nobody waits on the semaphore; nothing happens
    sequencer->unsetMidiTrackChunk();
}

} // namespace
} // namespace tfseq_test
