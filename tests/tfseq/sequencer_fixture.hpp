#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tfmidi/messages.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfplatform/midi/subsystem.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfplatform/os/clock.hpp"
#include "tfseq/rt_midi_sequencer.hpp"
#include "tfsupport/midi_messages.hpp"

namespace tfseq_test {

using namespace std::chrono_literals;
using tf::platform::midi::MidiBytes;
using Received = tf::platform::midi::VirtualBackend::Received;

// Records the callbacks. A test can make the sequencer thread stop inside a
// callback (the gate) to give commands while the thread cannot see them.
class Handler final : public SequencerHandler {
public:
    // positionChanged(p) is recorded as p, endReached as endMark.
    static constexpr long endMark = -1;

    void endReached() override { record(endMark); }
    void positionChanged(unsigned long milliseconds) override
    {
        record(static_cast<long>(milliseconds));
    }

    std::vector<long> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void waitForEvents(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_events.size() >= count; });
    }
    void waitForEnds(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return std::count(m_events.begin(), m_events.end(), endMark) >=
                   static_cast<long>(count);
        });
    }
    // The thread blocks in the callback that records event number `count`
    // (1-based) until open() is called.
    void closeGateAt(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_gateAt = count;
        m_gateOpen = false;
    }
    void waitAtGate()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_atGate; });
    }
    void openGate()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gateOpen = true;
        }
        m_changed.notify_all();
    }

private:
    void record(long event)
    {
        std::unique_lock lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
        if (m_events.size() == m_gateAt) {
            m_atGate = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_gateOpen; });
            m_atGate = false;
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<long> m_events;
    std::size_t m_gateAt = 0;
    bool m_gateOpen = true;
    bool m_atGate = false;
};

using tf::test::noteOn;
using tf::test::setTempo;

// The sixteen All Notes Off of the silencing sequence.
inline std::vector<MidiBytes> silencing()
{
    std::vector<MidiBytes> result;
    for (unsigned char channel = 0; channel < 16; ++channel)
        result.push_back({static_cast<unsigned char>(0xB0 | channel), 123, 0, 0});
    return result;
}

// Positions reported by a silencing sequence starting at `from`, one tick
// (2 ms at the default time base) apart.
inline std::vector<long> silencingPositions(long from, long step = 2)
{
    std::vector<long> result;
    for (int i = 1; i <= 16; ++i)
        result.push_back(from + i * step);
    return result;
}

template <class T> std::vector<T> concat(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tf::platform::midi::VirtualBackend::configure(
            {{"Virtual Out"}, {"Virtual In"}, &clock, true});
        rt.clearFaults();
        sequencer = std::make_unique<RTMidiSequencer>(&handler);
    }
    void TearDown() override
    {
        sequencer.reset();
        rt.clearFaults();
        tf::platform::midi::VirtualBackend::configure({});
    }

    void openDefault(int thru = 0) { sequencer->open({}, {}, thru); }
    // The virtual output and input by number, with their capabilities.
    void openDevices(int thru = 0)
    {
        sequencer->open({virt.outputInstance(0), 1, 0, "Virtual Out"},
                        {virt.inputInstance(0), 0, 2, "Virtual In"}, thru);
    }
    // Starts the thread on `track` and waits until it stands Stopped: position
    // 0, the silencing sequence, position 0 again.
    void startStopped(MidiTrackChunk& track)
    {
        sequencer->setMidiTrackChunk(track);
        handler.waitForEvents(18);
    }
    // Starts `track` stopped and plays it until the thread stands in the callback of
    // event number `gate` (Handler::closeGateAt), where it waits for openGate.
    void playToGate(MidiTrackChunk& track, std::size_t gate)
    {
        startStopped(track);
        handler.closeGateAt(gate);
        sequencer->play();
        handler.waitAtGate();
    }
    std::vector<MidiBytes> sentBytes() const
    {
        std::vector<MidiBytes> result;
        for (const auto& received : virt.received(0))
            result.push_back(received.bytes);
        return result;
    }
    std::vector<std::chrono::microseconds> sentTimes() const
    {
        std::vector<std::chrono::microseconds> result;
        for (const auto& received : virt.received(0))
            result.push_back(std::chrono::duration_cast<std::chrono::microseconds>(received.time));
        return result;
    }

    tf::os::VirtualClock clock;
    tf::platform::midi::Subsystem& rt = tf::platform::midi::Subsystem::instance();
    tf::platform::midi::VirtualBackend& virt = tf::platform::midi::VirtualBackend::get();
    Handler handler;
    std::unique_ptr<RTMidiSequencer> sequencer;
};

} // namespace tfseq_test
