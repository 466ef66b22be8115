#pragma once

// What the backend tests need to drive a sequencer on real devices.
#include "tfmidi/messages.hpp"
#include "tfplatform/midi/backend.hpp"
#include "tfseq/rt_midi_message_io.hpp"
#include "tfseq/rt_midi_sequencer.hpp"
#include "tfsupport/midi_messages.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tf::test {

class Handler final : public SequencerHandler {
public:
    void endReached() override { record(true); }
    void positionChanged(unsigned long) override { record(false); }

    // Waits (bounded) until `count` callbacks of the kind have come in all.
    bool waitFor(bool end, std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit,
                                  [&] { return (end ? m_ends : m_positions) >= count; });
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

inline tf::platform::midi::MidiBytes bytesOf(const MidiMessage& message)
{
    RTMidiMessageIO io;
    message.sequencerOut(io);
    tf::platform::midi::MidiBytes bytes{};
    std::copy(io.record().begin() + 12, io.record().end(), bytes.begin());
    return bytes;
}

// The instance id of the listed device of that name, once getSequencerInfo lists it
// (present) or no longer lists it (!present); waits at most ten seconds.
inline std::optional<unsigned long> waitForListing(Sequencer& sequencer, const std::string& name,
                                                   bool present = true)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::unique_ptr<SequencerInfo> info(sequencer.getSequencerInfo());
        const SequencerInfo::Instance* end = info->instances + info->instanceCount;
        const SequencerInfo::Instance* found =
            std::find_if(static_cast<const SequencerInfo::Instance*>(info->instances), end,
                         [&](const auto& i) { return i.instanceName == name; });
        if ((found != end) == present)
            return found != end ? std::optional(found->instanceId) : std::optional(0ul);
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace tf::test
