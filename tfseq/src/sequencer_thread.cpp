// The sequencer thread: its start and end, the loop over the transport
// states, the timing of every wait and the sending of messages. Everything
// here runs on the sequencer thread.
//
// One pass of the loop runs these blocks in order, each reading the command
// word anew:
//   1. winding (cmdForward or cmdBackward without cmdPlay): one step
//   2. playing (cmdPlay): one message, or endReached at the end
//   3. stop and pause: silence (stop also rewinds), then wait for a command
//   4. recording (cmdRecord)
//   5. reset (cmdReset): silence, System Reset, take the pending track
//   6. cmdUnset ends the loop
#include <algorithm>
#include <chrono>
#include <optional>

#include "midi_subsystem.hpp"
#include "tfcl/exception.hpp"
#include "tfmidi/messages.hpp"
#include "tfplatform/os/thread_priority.hpp"
#include "tfseq/errors.hpp"
#include "thread_context.hpp"

using tf::seq::midiSubsystem;
using tf::seq::ThreadContext;

void RTMidiSequencer::threadMain(MidiTrackChunk* chunk) noexcept
{
    // Any error that leaves the loop ends the thread at once: the context
    // (cursor, queue) goes, the running flag is cleared, nothing is reported.
    try {
        ThreadContext context(*chunk, m_command);
        m_commandSemaphore.reset();
        m_commandSemaphoreOpen.store(true);
        if (m_clock.isRealTime())
            tf::os::setCurrentThreadPriority(tf::os::ThreadPriority::timeCritical);
        timerStart();
        m_position.store(0);
        if (handler() != nullptr)
            handler()->positionChanged(0);
        if (midiSubsystem().enableInstance(static_cast<std::uint32_t>(m_output.instanceId), 1) !=
            tf::platform::midi::rcOk)
            throw Exception(tf::seq::errSubsystem);
        if ((m_command.load() & cmdUnset) == 0)
            runLoop(context);

        systemReset(context);
        m_commandSemaphoreOpen.store(false);
        midiSubsystem().disableInstance(static_cast<std::uint32_t>(m_output.instanceId), 1);
        timerStop();
    } catch (...) { // NOLINT(bugprone-empty-catch): the thread's documented end on any error
    }
    m_threadRunning.store(false);
    // A caller waiting in resetMidiTrackChunk for a thread that ended (for
    // example on a device error at its start) is released at once instead of
    // after its time-out. The caller sees the flag above, or this post.
    if (m_replySemaphoreOpen.load())
        m_replySemaphore.post();
}

void RTMidiSequencer::runLoop(ThreadContext& context)
{
    for (;;) {
        wind(context);
        if ((m_command.load() & cmdPlay) != 0)
            playStep(context);
        if ((m_command.load() & (cmdStop | cmdPause)) != 0)
            stopOrPause(context);
        if ((m_command.load() & cmdRecord) != 0)
            recordingBlock(context);
        if ((m_command.load() & cmdReset) != 0)
            takePendingChunk(context);
        if ((m_command.load() & cmdUnset) != 0)
            return;
    }
}

void RTMidiSequencer::wind(ThreadContext& context)
{
    for (;;) {
        const std::uint16_t word = m_command.load();
        if ((word & (cmdForward | cmdBackward)) == 0 || (word & cmdPlay) != 0)
            return;
        try {
            silence(context);
        } catch (const Exception&) {
            // The silencing ends for this step.
        }
        if ((m_command.load() & cmdForward) != 0) {
            if (context.cursor.atEnd()) {
                idleWait(context, true);
                continue;
            }
            if (!waitTicks(context, context.cursor.element()->delay(), true))
                return;
            context.cursor.next();
        } else {
            if (context.cursor.atFirst() || context.cursor.list() == nullptr) {
                idleWait(context, true);
                continue;
            }
            context.cursor.previous();
            if (!waitTicks(context, context.cursor.element()->delay(), true))
                return;
        }
    }
}

void RTMidiSequencer::playStep(ThreadContext& context)
{
    if (context.cursor.atEnd()) {
        idleWait(context, true);
        return;
    }
    const MidiMessage* message = context.cursor.element();
    if (!waitTicks(context, message->delay(), true))
        return; // a new track or the end comes first
    try {
        dispatch(*message);
    } catch (const Exception&) {
        // A message that cannot be sent is skipped.
    }
    context.cursor.next();
}

void RTMidiSequencer::stopOrPause(ThreadContext& context)
{
    try {
        silence(context);
    } catch (const Exception&) {
        // The silencing ends here.
    }
    if ((m_command.load() & cmdStop) != 0) {
        context.cursor.toFirst();
        m_position.store(0);
        if (handler() != nullptr)
            handler()->positionChanged(0);
    }
    idleWait(context, false);
}

void RTMidiSequencer::takePendingChunk(ThreadContext& context)
{
    try {
        silence(context);
    } catch (const Exception&) {
        // The silencing ends here.
    }
    systemReset(context);
    if (MidiTrackChunk* pending = m_pendingChunk.load(); pending != nullptr) {
        context.chunk = pending;
        context.cursor.attachTo(*pending);
    }
    context.cursor.toFirst();
    m_position.store(0);
    if (handler() != nullptr)
        handler()->positionChanged(0);
    // The word goes back to cmdStop before the caller is released, and only
    // when it still asks for the reset: a command the caller gives right
    // after resetMidiTrackChunk returns is not overwritten.
    std::uint16_t expected = cmdReset;
    m_command.compare_exchange_strong(expected, cmdStop);
    if (m_replySemaphoreOpen.load())
        m_replySemaphore.post();
}

// The timer is stopped while the thread waits for a command.
void RTMidiSequencer::idleWait(ThreadContext& context, bool reportEnd)
{
    timerStop();
    if (reportEnd && handler() != nullptr)
        handler()->endReached();
    m_commandSemaphore.wait(m_waitTimeout.load());
    m_commandSemaphore.reset();
    timerStart();
    context.scheduled = false;
}

// The wait routine. The position moves by the delta time in whole
// milliseconds (down while winding backward, never below 0); the thread
// sleeps until an absolute deadline that advances by the exact delta time
// (a quarter of it while cueing or winding), so that neither truncation nor
// the time spent sending adds up over a song. While recording nothing is
// waited: the messages came in real time already.
bool RTMidiSequencer::waitTicks(ThreadContext& context, unsigned long ticks, bool mayEndEarly)
{
    const std::uint16_t word = m_command.load();
    const std::uint64_t microseconds =
        static_cast<std::uint64_t>(ticks) * m_microsecondsPerTick.load();
    const auto milliseconds = static_cast<std::uint32_t>(microseconds / 1000);
    const std::uint32_t position = m_position.load();
    const std::uint32_t newPosition = (word & cmdBackward) == 0 ? position + milliseconds
                                      : position > milliseconds ? position - milliseconds
                                                                : 0;
    if ((word & cmdRecord) == 0) {
        const bool fast = (word & (cmdForward | cmdBackward)) != 0;
        const std::chrono::nanoseconds duration(fast ? microseconds * 250 : microseconds * 1000);
        if (!context.scheduled) {
            context.deadline = m_clock.now();
            context.scheduled = true;
        }
        context.deadline += duration;
        if (!m_clock.sleepUntil(context.deadline, mayEndEarly ? &context.unsetOrReset : nullptr)) {
            context.scheduled = false;
            return false; // the position stays where the wait began
        }
    }
    m_position.store(newPosition);
    if (handler() != nullptr)
        handler()->positionChanged(m_position.load());
    return true;
}

namespace {

// The microseconds per quarter note a Set Tempo event carries in its first
// three content bytes, most significant first; empty when the content is
// shorter.
std::optional<unsigned long> tempoCarriedBy(const MidiMetaEvent& event) noexcept
{
    if (event.length().value() < 3)
        return std::nullopt;
    const unsigned char* bytes = event.contentBytes();
    return (static_cast<unsigned long>(bytes[0]) << 16) |
           (static_cast<unsigned long>(bytes[1]) << 8) | bytes[2];
}

} // namespace

void RTMidiSequencer::dispatch(const MidiMessage& message)
{
    switch (message.status()) {
    case 0xF0: // system exclusive does not fit a record
        return;
    case 0xFF: {
        // A meta event is told by its type, not by the class that holds it:
        // tracks built in the program may carry a Set Tempo in a plain meta
        // event. A Set Tempo whose content is shorter than three bytes has no
        // tempo to take: it is skipped and the tempo stays as it was. Every
        // other 0xFF in a track (other meta events, a System Reset) is
        // skipped.
        const auto* meta = dynamic_cast<const MidiMetaEvent*>(&message);
        if (meta == nullptr || meta->type() != MidiMetaEvent::typeSetTempo)
            return;
        if (const auto tempo = tempoCarriedBy(*meta))
            setTempo(*tempo);
        return;
    }
    default:
        send(message);
    }
}

void RTMidiSequencer::send(const MidiMessage& message)
{
    RTMidiMessageIO io;
    message.sequencerOut(io);
    if (m_output.canReceive == 0)
        throw Exception(tf::seq::errCannotPlay);
    tf::platform::midi::MessageRecord record = io.record();
    tf::platform::midi::writeLe32(record.data() + tf::platform::midi::record::messageSource,
                                  m_applicationInstance);
    if (midiSubsystem().send(&record, 1, 0) != tf::platform::midi::rcOk)
        throw Exception(tf::seq::errSubsystem);
}

// All Notes Off on every channel, one tick apart.
void RTMidiSequencer::silence(ThreadContext& context)
{
    MidiControlChange allNotesOff;
    allNotesOff.setControl(123);
    allNotesOff.setValue(0);
    for (unsigned char channel = 0; channel < 16; ++channel) {
        allNotesOff.setChannel(channel);
        waitTicks(context, 1);
        send(allNotesOff);
    }
}

void RTMidiSequencer::systemReset(ThreadContext& context)
{
    waitTicks(context, 1);
    send(MidiSystemReset());
}

void RTMidiSequencer::timerStart()
{
    if (m_timerRunning != 0)
        return;
    if (midiSubsystem().timer(1, 0) != tf::platform::midi::rcOk)
        throw Exception(tf::seq::errTimer);
    m_timerRunning = 1;
}

void RTMidiSequencer::timerStop()
{
    if (m_timerRunning == 0)
        return;
    if (midiSubsystem().timer(2, 0) != tf::platform::midi::rcOk)
        throw Exception(tf::seq::errTimer);
    m_timerRunning = 0;
}
