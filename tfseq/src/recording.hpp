#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "tfplatform/os/clock.hpp"
#include "tfplatform/os/fixed_ring.hpp"
#include "tfplatform/os/priority_inheriting_mutex.hpp"
#include "tfseq/rt_midi_message_io.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

namespace tf::seq {

// One received message on its way from the receiver to the sequencer thread.
struct ReceivedMessage {
    RTMidiMessageIO io;               // the record; its delay: ms since the previous message
    os::Clock::Duration sinceFirst{}; // arrival time since the first message of the take
};

// The hand-off from the receiver to the sequencer thread: a ring of plain
// records allocated once per sequencer thread, guarded by one short lock that
// is never held while sending or waiting. The receiver's stop flag lives here
// too, so that checking it and appending are one step.
class HandOffQueue {
public:
    explicit HandOffQueue(std::size_t capacity);

    // Receiver: appends unless stopped; false when stopped (or full, which
    // counts the message as lost).
    bool appendUnlessStopped(const ReceivedMessage& message);
    bool stopped() const;
    // Sequencer thread.
    bool takeFirst(ReceivedMessage& message);
    bool empty() const;
    void stopReceiver();
    void startReceiver();
    std::size_t lost() const;
    // The longest time the receiver waited for the lock in appendUnlessStopped.
    std::chrono::nanoseconds longestAppendWait() const;

private:
    // The receiver runs time-critical, the sequencer thread below it while
    // recording: the lock lends its holder the receiver's priority.
    mutable os::PriorityInheritingMutex m_mutex;
    std::chrono::nanoseconds m_longestAppendWait{0};
    os::FixedRing<ReceivedMessage> m_ring;
    std::size_t m_lost = 0;
    bool m_stopped = true;
};

// The time since the previous message, measured on the clock rather than
// counted in one-millisecond sleeps (which run long and would shorten every
// recorded take).
class MillisecondClock {
public:
    // Milliseconds from the previous mark to `now`, which becomes the mark.
    unsigned long readAndReset(os::Clock::Duration now);

private:
    std::mutex m_mutex;
    os::Clock::Duration m_mark{};
};

// The receiver thread's body: blocks in retrieve on the application instance,
// stamps each message and hands it to the sequencer thread while the command
// is exactly cmdRecord. Runs until the sequencer thread sets the stop flag and
// wakes it: with a message from a temporary instance, and in any case by
// interrupting the retrieve, so that a wake-up message that cannot be sent
// never leaves it blocked.
class RecorderThreadFn {
public:
    RecorderThreadFn(RTMidiSequencer& sequencer, HandOffQueue& queue,
                     os::Clock::Duration takeStart);
    virtual ~RecorderThreadFn() = default;
    RecorderThreadFn(const RecorderThreadFn&) = delete;
    RecorderThreadFn& operator=(const RecorderThreadFn&) = delete;

    void run() noexcept;

protected:
    // Receive one record (blocking) and its arrival time; false when the
    // retrieve was interrupted without a record.
    virtual bool receive(RTMidiMessageIO& io, os::Clock::Duration& arrival);
    // Throws errCannotRecord when the devices cannot take part.
    virtual void checkDevices() const;
    bool retrieve(RTMidiMessageIO& io, os::Clock::Duration& arrival);
    bool fromInput(const RTMidiMessageIO& io) const;

    RTMidiSequencer& m_sequencer;

private:
    HandOffQueue& m_queue;
    os::Clock::Duration m_takeStart;
};

// The same, echoing every message from the input device to the output as
// soon as it is retrieved.
class ThruRecorderThreadFn final : public RecorderThreadFn {
public:
    using RecorderThreadFn::RecorderThreadFn;

protected:
    bool receive(RTMidiMessageIO& io, os::Clock::Duration& arrival) override;
    void checkDevices() const override;
};

} // namespace tf::seq
