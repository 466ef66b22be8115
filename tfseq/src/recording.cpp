// Recording: the receiver thread, its hand-off to the sequencer thread, and
// the recording block that the sequencer thread runs.
#include "recording.hpp"

#include <algorithm>

#include "midi_subsystem.hpp"
#include "tfcl/exception.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfplatform/os/beep.hpp"
#include "tfplatform/os/thread_priority.hpp"
#include "tfseq/errors.hpp"
#include "thread_context.hpp"

namespace tf::seq {

HandOffQueue::HandOffQueue(std::size_t capacity) : m_ring(capacity) {}

bool HandOffQueue::appendUnlessStopped(const ReceivedMessage& message)
{
    const auto asked = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_longestAppendWait = std::max<std::chrono::nanoseconds>(
        m_longestAppendWait, std::chrono::steady_clock::now() - asked);
    if (m_stopped)
        return false;
    if (!m_ring.push(message)) {
        ++m_lost;
        return false;
    }
    return true;
}

std::chrono::nanoseconds HandOffQueue::longestAppendWait() const
{
    std::lock_guard lock(m_mutex);
    return m_longestAppendWait;
}

bool HandOffQueue::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

bool HandOffQueue::takeFirst(ReceivedMessage& message)
{
    std::lock_guard lock(m_mutex);
    return m_ring.pop(message);
}

bool HandOffQueue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_ring.empty();
}

void HandOffQueue::stopReceiver()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

void HandOffQueue::startReceiver()
{
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

std::size_t HandOffQueue::lost() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

unsigned long MillisecondClock::readAndReset(os::Clock::Duration now)
{
    std::lock_guard lock(m_mutex);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_mark);
    m_mark = now;
    return static_cast<unsigned long>(std::max<std::chrono::milliseconds::rep>(0, elapsed.count()));
}

RecorderThreadFn::RecorderThreadFn(RTMidiSequencer& sequencer, HandOffQueue& queue,
                                   os::Clock::Duration takeStart)
    : m_sequencer(sequencer), m_queue(queue), m_takeStart(takeStart)
{
}

// Receiver thread. An input device that went away ends the receiver like
// any other failing retrieve.
bool RecorderThreadFn::retrieve(RTMidiMessageIO& io, os::Clock::Duration& arrival)
{
    RTMidiMessageIO::Record buffer{};
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    const int rc =
        midiSubsystem().retrieve(m_sequencer.m_applicationInstance, buffer, &length, 0, &arrival);
    if (rc == platform::midi::rcInterrupted)
        return false;
    if (rc != platform::midi::rcOk)
        throw Exception(errSubsystem);
    io = RTMidiMessageIO(buffer);
    return true;
}

// Receiver thread. Only messages of the input device count: the wake-up
// from the temporary instance is neither stored nor echoed.
bool RecorderThreadFn::fromInput(const RTMidiMessageIO& io) const
{
    return platform::midi::readLe32(io.record().data() + platform::midi::record::messageSource) ==
           m_sequencer.m_input.instanceId;
}

// Receiver thread.
void RecorderThreadFn::checkDevices() const
{
    if (m_sequencer.m_input.canSend == 0)
        throw Exception(errCannotRecord);
}

void ThruRecorderThreadFn::checkDevices() const
{
    if (m_sequencer.m_input.canSend == 0 || m_sequencer.m_output.canReceive == 0)
        throw Exception(errCannotRecord);
}

// Receiver thread.
bool RecorderThreadFn::receive(RTMidiMessageIO& io, os::Clock::Duration& arrival)
{
    checkDevices();
    return retrieve(io, arrival);
}

// Receiver thread. The echo leaves before any stamping or storing; the two
// fields after the source go out as received.
bool ThruRecorderThreadFn::receive(RTMidiMessageIO& io, os::Clock::Duration& arrival)
{
    checkDevices();
    if (!retrieve(io, arrival))
        return false;
    if (fromInput(io)) {
        platform::midi::MessageRecord echo = io.record();
        platform::midi::writeLe32(echo.data() + platform::midi::record::messageSource,
                                  m_sequencer.m_applicationInstance);
        if (midiSubsystem().send(&echo, 1, 0) != platform::midi::rcOk)
            throw Exception(errSubsystem);
    }
    return true;
}

// Receiver thread.
void RecorderThreadFn::run() noexcept
{
    MillisecondClock clock;
    if (m_sequencer.m_clock.isRealTime())
        os::setCurrentThreadPriority(os::ThreadPriority::timeCritical);
    bool first = true;
    os::Clock::Duration firstArrival{};
    RTMidiMessageIO io;
    try {
        checkDevices(); // a device that cannot take part ends the receiver at once
        while (!m_queue.stopped()) {
            os::Clock::Duration arrival{};
            if (!receive(io, arrival))
                continue; // interrupted: the loop looks at the stop flag again
            // A message that waited in the instance's queue since before this
            // take (left over from the last one) is not part of it.
            if (arrival < m_takeStart || !fromInput(io))
                continue;
            if (first) {
                clock.readAndReset(arrival);
                io.setDelay(0);
                firstArrival = arrival;
                first = false;
            } else {
                io.setDelay(clock.readAndReset(arrival));
            }
            if (m_sequencer.m_command.load() == RTMidiSequencer::cmdRecord &&
                m_queue.appendUnlessStopped({io, arrival - firstArrival}))
                m_sequencer.m_commandSemaphore.post();
        }
    } catch (const Exception& error) {
        m_sequencer.m_receiverError.store(error.number());
    }
    // Also after an error: an input left enabled would fill the application
    // instance's queue with messages nobody retrieves.
    const auto input = static_cast<std::uint32_t>(m_sequencer.m_input.instanceId);
    const auto output = static_cast<std::uint32_t>(m_sequencer.m_output.instanceId);
    midiSubsystem().disableInstance(input, 2);
    midiSubsystem().disableInstance(output, 1);
    midiSubsystem().enableInstance(output, 1);
    m_sequencer.m_commandSemaphore.post();
}

} // namespace tf::seq

using tf::seq::midiSubsystem;
using tf::seq::ThreadContext;

// Sequencer thread. Stores what the receiver hands over until the command
// no longer holds cmdRecord and everything received is stored.
void RTMidiSequencer::recordingBlock(ThreadContext& context)
{
    const bool realTime = m_clock.isRealTime();
    if (realTime)
        tf::os::setCurrentThreadPriority(tf::os::ThreadPriority::regular);

    const tf::os::Clock::Duration takeStart = m_clock.now();
    const auto input = static_cast<std::uint32_t>(m_input.instanceId);
    if (midiSubsystem().enableInstance(input, 2) != tf::platform::midi::rcOk &&
        midiSubsystem().enableInstance(input, 2) != tf::platform::midi::rcOk) {
        // Recording goes on and waits for messages that may never come; the
        // user hears why nothing is recorded.
        tf::os::beep(220, 300, m_clock);
        tf::os::beep(440, 300, m_clock);
        tf::os::beep(220, 300, m_clock);
    }

    joinReceiver();
    m_receiverError.store(0);
    context.queue.startReceiver();
    context.take = ThreadContext::Take{};
    context.take.microsecondsPerTick = m_microsecondsPerTick.load();
    if (m_thru != 0)
        m_recorder =
            std::make_unique<tf::seq::ThruRecorderThreadFn>(*this, context.queue, takeStart);
    else
        m_recorder = std::make_unique<tf::seq::RecorderThreadFn>(*this, context.queue, takeStart);
    m_receiverThread = std::thread([recorder = m_recorder.get()] { recorder->run(); });

    while ((m_command.load() & cmdRecord) != 0 || !context.queue.empty()) {
        if (context.queue.empty()) {
            m_commandSemaphore.wait(m_waitTimeout.load());
            m_commandSemaphore.reset();
        } else {
            storeRecorded(context);
        }
    }
    stopReceiver(context);
    const auto waited = context.queue.longestAppendWait().count();
    if (waited > m_longestHandOffWait.load())
        m_longestHandOffWait.store(waited);
    context.scheduled = false;
    if (realTime)
        tf::os::setCurrentThreadPriority(tf::os::ThreadPriority::timeCritical);
}

// Sequencer thread. Each message's tick is computed from its time since the
// first message of the take, so that truncation does not add up over a long
// take; the delta is the difference to the previous message's tick. A change
// of the time base starts a new stretch at the previous message.
void RTMidiSequencer::storeRecorded(ThreadContext& context)
{
    tf::seq::ReceivedMessage received;
    if (!context.queue.takeFirst(received))
        return;
    try {
        auto& take = context.take;
        const std::uint32_t microsecondsPerTick =
            std::max<std::uint32_t>(1, m_microsecondsPerTick.load());
        if (microsecondsPerTick != take.microsecondsPerTick) {
            take.baseTime = take.lastTime;
            take.baseTicks = take.lastTicks;
            take.microsecondsPerTick = microsecondsPerTick;
        }
        const auto sinceBase = std::chrono::duration_cast<std::chrono::microseconds>(
            received.sinceFirst - take.baseTime);
        const std::uint64_t ticks =
            take.baseTicks +
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, sinceBase.count())) /
                microsecondsPerTick;
        const MidiDelay delay(static_cast<unsigned long>(ticks - std::min(ticks, take.lastTicks)));

        RTMidiMessageIO io = received.io;
        std::unique_ptr<MidiMessage> message(context.chunk->bestimmeMidiMessage(io));
        message->sequencerIn(io);
        message->setDelay(delay);
        context.chunk->insertBefore(context.cursor.position(), message.release());
        take.lastTicks = ticks;
        take.lastTime = received.sinceFirst;
        waitTicks(context, delay, true);
    } catch (const Exception&) {
        // The message cannot be stored; it is lost, the take's timing is not.
    }
}

// Sequencer thread. Wakes the receiver, blocked in retrieve, with a message
// from a temporary instance; with the stop flag set it drops that message
// and ends. Whatever becomes of that message (an instance or link that cannot
// be made, a send that fails, an application instance not enabled for
// receiving), the retrieve is also interrupted, which cannot fail while the
// application instance exists (and without it the retrieve has returned
// already). So the receiver has always ended when this returns, and the next
// take starts with a receiver of its own.
void RTMidiSequencer::stopReceiver(ThreadContext& context)
{
    context.queue.stopReceiver();
    auto& subsystem = midiSubsystem();
    std::uint32_t temporary = 0;
    if (subsystem.createInstance(m_applicationClass, &temporary,
                                 tf::platform::midi::makeName("InstanceTemp"),
                                 0) == tf::platform::midi::rcOk) {
        if (subsystem.addLink(temporary, m_applicationInstance, 0, 0) == tf::platform::midi::rcOk) {
            tf::platform::midi::MessageRecord wakeUp{};
            tf::platform::midi::writeLe32(wakeUp.data() + tf::platform::midi::record::messageSource,
                                          temporary);
            wakeUp[tf::platform::midi::record::messageBytes] = 0xF6; // Tune Request
            subsystem.send(&wakeUp, 1, 0);
            subsystem.removeLink(temporary, m_applicationInstance, 0, 0);
        }
        subsystem.deleteInstance(temporary, 0);
    }
    subsystem.interruptRetrieve(m_applicationInstance);
    joinReceiver();
    // The receiver's last post only says it has ended, which is known now;
    // left standing it would make the next idle wait pass at once.
    m_commandSemaphore.reset();
}

// Sequencer thread, or the caller's thread once the sequencer thread is gone.
void RTMidiSequencer::joinReceiver()
{
    if (m_receiverThread.joinable())
        m_receiverThread.join();
    m_recorder.reset();
}
