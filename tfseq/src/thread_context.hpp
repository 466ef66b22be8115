#pragma once

#include <atomic>
#include <cstdint>

#include "recording.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfplatform/os/clock.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

namespace tf::seq {

// Ends a delta-time wait early when the thread is asked to end or to take a
// new track: a long rest must not hold up closing or a track change.
class UnsetOrReset final : public os::WakeCondition {
public:
    explicit UnsetOrReset(const std::atomic<std::uint16_t>& command) noexcept : m_command(command)
    {
    }
    bool met() const noexcept override
    {
        return (m_command.load() & (RTMidiSequencer::cmdUnset | RTMidiSequencer::cmdReset)) != 0;
    }

private:
    const std::atomic<std::uint16_t>& m_command;
};

// What the sequencer thread keeps for its whole life, made at its start.
struct ThreadContext {
    // Where a take stands: the tick and time of the last stored message, and
    // the start of the stretch recorded at the current time base.
    struct Take {
        std::uint64_t lastTicks = 0;
        os::Clock::Duration lastTime{};
        std::uint64_t baseTicks = 0;
        os::Clock::Duration baseTime{};
        std::uint32_t microsecondsPerTick = 0;
    };

    ThreadContext(MidiTrackChunk& track, const std::atomic<std::uint16_t>& command)
        : chunk(&track), cursor(track), queue(queueCapacity), unsetOrReset(command)
    {
    }

    // Room for a few seconds of dense input while the thread stores.
    static constexpr std::size_t queueCapacity = 16384;

    MidiTrackChunk* chunk;
    midi::TrackCursor cursor;
    HandOffQueue queue;
    UnsetOrReset unsetOrReset;
    // The absolute schedule: the clock time the last wait ran to. Restarted
    // from now after every wait for a command.
    bool scheduled = false;
    os::Clock::Duration deadline{};
    Take take;
};

} // namespace tf::seq
