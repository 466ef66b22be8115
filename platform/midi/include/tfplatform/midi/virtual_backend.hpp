#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tfplatform/midi/backend.hpp"
#include "tfplatform/midi/export.hpp"
#include "tfplatform/os/clock.hpp"

namespace tf::platform::midi {

// The endpoints a test (or a dry run of a tool) wants from the virtual backend.
struct VirtualConfig {
    std::vector<std::string> outputs; // hardware outputs that record what they receive
    std::vector<std::string> inputs;  // hardware inputs that a test feeds
    // The subsystem's clock from now on; nullptr: the steady clock.
    os::Clock* clock = nullptr;
    // Hide every other backend's endpoints (and never start them when this
    // comes before the subsystem's first use), so that the virtual endpoints
    // are the only hardware and the last output is the default device.
    bool onlyVirtual = true;
    // How many messages each output takes; it loses the rest and counts them
    // (lostMessages), as a device whose queue is full does.
    std::size_t outputRoom = SIZE_MAX;
};

// In-process hardware: outputs that record every message with the time it
// was sent, inputs into which a test injects messages. Always compiled in;
// without configuration it offers no endpoint. Outputs and inputs are
// numbered in the order they are listed: the configured ones first, then
// those plugged in later.
class TF_MIDI_SUBSYSTEM_EXPORT VirtualBackend final : public Backend {
public:
    struct Received {
        os::Clock::Duration time;
        MidiBytes bytes;
        bool operator==(const Received&) const = default;
    };

    // Replaces the endpoints (new instance numbers; earlier links to the old
    // ones are gone) and forgets what was recorded.
    static void configure(const VirtualConfig& config);
    // The subsystem's virtual backend.
    static VirtualBackend& get();

    explicit VirtualBackend(Inbox& inbox);

    std::vector<Endpoint> endpoints() const override;
    void receive(std::size_t endpoint, const MidiBytes& bytes,
                 os::Clock::Duration sendTime) noexcept override;
    std::uint64_t lostMessages() const noexcept override;

    // A device plugged in or pulled out while the program runs: the
    // subsystem lists the change before these return. unplug removes every
    // endpoint of that name; a device plugged in again is a new endpoint.
    void plugOutput(const std::string& name);
    void plugInput(const std::string& name);
    void unplug(const std::string& name);

    // Instance numbers of the listed endpoints (0: no such endpoint).
    std::uint32_t outputInstance(std::size_t output) const;
    std::uint32_t inputInstance(std::size_t input) const;

    std::vector<Received> received(std::size_t output) const;
    std::size_t receivedCount(std::size_t output) const;
    // Blocks until `output` has received at least `count` messages.
    void waitForReceived(std::size_t output, std::size_t count) const;
    void clearReceived();
    // The input produces one message now (dropped unless it is enabled for
    // sending and linked).
    void inject(std::size_t input, const MidiBytes& bytes);
    // Blocks until the input has been enabled for sending once more since
    // the last call (or the configuration): the latch a test waits on before
    // it plays into a recording. A test thread's call.
    void waitUntilInputEnabled(std::size_t input);

private:
    struct Port {
        std::size_t id;
        std::string name;
        bool output;
        std::vector<Received> received;
    };

    void setEndpoints(const VirtualConfig& config);
    void plug(const std::string& name, bool output);
    // The id of the n-th listed output or input; throws std::out_of_range.
    std::size_t idOf(std::size_t index, bool output) const;
    const Port* portLocked(std::size_t id) const;

    Inbox& m_inbox;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<Port> m_ports; // in listed order
    std::size_t m_nextId = 0;
    std::size_t m_outputRoom = SIZE_MAX;
    std::atomic<std::uint64_t> m_lost{0};
    // Enables seen by the test thread's latch, by instance number.
    std::vector<std::pair<std::uint32_t, std::size_t>> m_enablesSeen;
};

} // namespace tf::platform::midi
