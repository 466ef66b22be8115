#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "tfcl/sequencer.hpp"
#include "tfplatform/os/event_semaphore.hpp"
#include "tfseq/export.hpp"

class MidiMessage;
class MidiDelay;
class MidiTrackChunk;

namespace tf::os {
class Clock;
}
namespace tf::seq {
struct ThreadContext;
class RecorderThreadFn;
class ThruRecorderThreadFn;
} // namespace tf::seq

// The sequencer on the MIDI subsystem. It creates one application instance,
// links it to the output device and the input device to it, and plays and
// records the caller's track on its own thread (see the .cpp files for the
// thread's loop). Time comes from the subsystem's clock.
// Final: like its base it has no virtual destructor, and it is deleted
// through its own type.
class TFSEQ_EXPORT RTMidiSequencer final : public Sequencer {
public:
    // The command word's bits.
    enum : std::uint16_t {
        cmdStop = 0x01,
        cmdRecord = 0x02,
        cmdPlay = 0x04,
        cmdPause = 0x08,
        cmdForward = 0x10,
        cmdBackward = 0x20,
        cmdUnset = 0x40,
        cmdReset = 0x80,
    };

    explicit RTMidiSequencer(SequencerHandler* handler);
    // Closes (ending the threads first); an error of close stays inside.
    ~RTMidiSequencer();
    RTMidiSequencer(const RTMidiSequencer&) = delete;
    RTMidiSequencer& operator=(const RTMidiSequencer&) = delete;

    [[nodiscard]] SequencerInfo* getSequencerInfo() override;
    void open(SequencerInfo::Instance output, SequencerInfo::Instance input, int thru) override;
    void close() override;
    unsigned long canRecord() override;
    unsigned long canPlay() override;
    void record() override;
    void play() override;
    void stop() override;
    void pause() override;
    void fastforward() override;
    void fastbackward() override;
    unsigned long position() override;
    void setDivision(unsigned short ticksPerQuarter) override;
    void setMidiTrackChunk(MidiTrackChunk& chunk) override;
    void resetMidiTrackChunk(MidiTrackChunk& chunk) override;
    void unsetMidiTrackChunk() override;

    unsigned long version();

    // Blocks until the sequencer thread, asked to end or ended by an error,
    // is gone. Any thread but the sequencer thread.
    void waitForThreadEnd();
    bool threadRunning() const noexcept { return m_threadRunning.load(); }
    // The number of the error that ended the last receiver thread (0: it
    // ended because recording stopped), for callers that tell the user why a
    // recording stayed empty.
    int receiverError() const noexcept { return m_receiverError.load(); }
    // The longest the receiver ever waited to hand a message to the sequencer
    // thread, over the takes that have ended.
    std::chrono::nanoseconds longestHandOffWait() const noexcept
    {
        return std::chrono::nanoseconds(m_longestHandOffWait.load());
    }
    // How many messages the MIDI devices had to drop since the program
    // started (a device's queue was full, for example while the built-in
    // synthesizer loads its sounds). Any thread.
    std::uint64_t lostMessages() const;
    // Microseconds per tick as the timing uses them.
    unsigned long microsecondsPerTick() const noexcept { return m_microsecondsPerTick.load(); }
    unsigned long tempo() const noexcept { return m_tempo.load(); }

private:
    friend struct tf::seq::ThreadContext;
    friend class tf::seq::RecorderThreadFn;
    friend class tf::seq::ThruRecorderThreadFn;

    // Sequencer thread.
    void threadMain(MidiTrackChunk* chunk) noexcept;
    void runLoop(tf::seq::ThreadContext& context);
    void wind(tf::seq::ThreadContext& context);
    void playStep(tf::seq::ThreadContext& context);
    void stopOrPause(tf::seq::ThreadContext& context);
    void takePendingChunk(tf::seq::ThreadContext& context);
    void recordingBlock(tf::seq::ThreadContext& context);
    void storeRecorded(tf::seq::ThreadContext& context);
    void stopReceiver(tf::seq::ThreadContext& context);
    void idleWait(tf::seq::ThreadContext& context, bool reportEnd);
    // Returns false when a wait that may end early was ended by unset or reset.
    bool waitTicks(tf::seq::ThreadContext& context, unsigned long ticks, bool mayEndEarly = false);
    void dispatch(const MidiMessage& message);
    void send(const MidiMessage& message);
    void silence(tf::seq::ThreadContext& context);
    void systemReset(tf::seq::ThreadContext& context);
    void timerStart();
    void timerStop();
    void setTempo(unsigned long tempo);
    void recomputeTimeBase();

    // Caller's thread.
    void command(std::uint16_t word);
    void endThreads();
    void joinReceiver();

    // The connection.
    std::uint32_t m_applicationClass = 0;
    std::uint32_t m_applicationInstance = 0;
    const std::uint32_t m_linkWord = 0;
    std::uint32_t m_opened = 0;
    std::uint32_t m_timerRunning = 0;
    SequencerInfo::Instance m_output;
    SequencerInfo::Instance m_input;
    int m_thru = 0;
    // The time base; written by the caller (division) and the thread (tempo).
    std::atomic<unsigned short> m_division{192};
    std::atomic<std::uint32_t> m_tempo{500000};
    std::atomic<std::uint32_t> m_microsecondsPerTick{2604};
    std::mutex m_timeBaseMutex; // makes each recomputation use one pair
    // The thread's interface.
    std::atomic<std::uint16_t> m_command{cmdStop};
    std::atomic<bool> m_commandSemaphoreOpen{false};
    std::atomic<std::uint32_t> m_position{0};
    std::atomic<bool> m_replySemaphoreOpen{false};
    std::atomic<bool> m_threadRunning{false};
    std::atomic<long> m_waitTimeout{0};
    std::atomic<MidiTrackChunk*> m_pendingChunk{nullptr};
    std::atomic<int> m_receiverError{0};
    std::atomic<std::int64_t> m_longestHandOffWait{0};

    // The semaphores live as long as the sequencer, so that a command posted
    // while a thread ends never touches a closed one; the flags above say
    // whether a thread owns them.
    tf::os::EventSemaphore m_commandSemaphore;
    tf::os::EventSemaphore m_replySemaphore;
    tf::os::Clock& m_clock;
    std::mutex m_threadMutex; // serialises starting and joining the threads
    std::unique_ptr<tf::seq::RecorderThreadFn> m_recorder; // sequencer thread only
    std::thread m_receiverThread;                          // sequencer thread only
    std::thread m_thread;
};
