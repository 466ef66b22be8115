#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include "tfplatform/midi/midi_bytes.hpp"
#include "tfplatform/posix/c_handle.hpp"

namespace tf::platform::midi::jack {

using JackClientHandle = posix::CHandle<jack_client_t, jack_client_close>;
using RingBufferHandle = posix::CHandle<jack_ringbuffer_t, jack_ringbuffer_free>;

// A POSIX semaphore shared by the threads of one process, initialised at zero.
class Semaphore {
public:
    Semaphore() noexcept { sem_init(&m_semaphore, 0, 0); }
    ~Semaphore() { sem_destroy(&m_semaphore); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    sem_t* get() noexcept { return &m_semaphore; }

private:
    sem_t m_semaphore{};
};

// A MIDI port of another JACK client, named "client:port".
struct JackPortInfo {
    std::string name;
    bool canSend = false;    // an output port: it produces MIDI we can take in
    bool canReceive = false; // an input port: it plays what we send
};

// What the reader thread hands on: which of our input ports it came in on, the bytes, and the
// JACK frame at which it was in the input buffer.
using JackDelivery =
    std::function<void(std::size_t inputPort, const MidiBytes& bytes, std::uint32_t frame)>;

// A JACK client with MIDI ports of our own, each connected to one port of another client.
//
// Sending: send() puts a plain record into a preallocated lock-free ring; the process
// callback converts its time to a frame and writes it one period later, so that the spacing
// of the sends is kept to the frame. Receiving: the process callback copies incoming events
// into a second ring and posts a semaphore; a reader thread of ours drains the ring and calls
// the delivery function. The process callback never allocates, locks or throws. Ports of
// other clients registered or unregistered are told the same way: JACK's registration
// callback only raises a flag, and the reader calls the ports-changed function.
class JackMidiClient {
public:
    static constexpr std::size_t maxPorts = 32; // per direction

    using PortsChanged = std::function<void()>;

    // Connects to the server (JACK_DEFAULT_SERVER or the default one; never starts one).
    // nullptr with the reason when no server answers. Both functions are called on the
    // reader thread.
    static std::unique_ptr<JackMidiClient> open(const std::string& clientName, JackDelivery deliver,
                                                std::string& reason,
                                                PortsChanged portsChanged = {});
    ~JackMidiClient();

    // Ends JACK's callbacks and the reader thread: no delivery or ports-changed call runs
    // after it returns, so an owner may take down what those functions use. Sending and
    // receiving stop with it. Idempotent; the destructor calls it.
    void stopReading() noexcept;

    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    std::string clientName() const;
    std::uint32_t sampleRate() const;
    std::uint32_t bufferSize() const;

    // MIDI ports of the other clients, in the server's order. The server's list lags
    // behind its registration news (a port whose client has just closed is still listed for
    // a while): what the news told is applied until the list agrees.
    std::vector<JackPortInfo> otherMidiPorts() const;

    // Registers (on first use for that index) our output port number `port` and connects it to
    // `target`. False when the port cannot be made or the connection fails.
    bool connectOutput(std::size_t port, const std::string& target);
    // Waits until what was sent before has gone out (at most 200 ms), so that breaking the
    // connection right after the last send of a song does not swallow its last messages.
    void disconnectOutput(std::size_t port, const std::string& target) noexcept;
    bool connectInput(std::size_t port, const std::string& source);
    void disconnectInput(std::size_t port, const std::string& source) noexcept;
    // Registers our port number `port` without connecting it; false when it cannot be made.
    bool openOutputPort(std::size_t port) { return registerPort(m_outputs, port, true) != nullptr; }
    bool openInputPort(std::size_t port) { return registerPort(m_inputs, port, false) != nullptr; }
    // Full JACK name of our port, empty when not registered.
    std::string outputPortName(std::size_t port) const;
    std::string inputPortName(std::size_t port) const;

    // Any thread. Sends through our output port `port`; `ageMicros` is how long ago the send
    // was meant to happen (0: now). False when the ring is full or the server is gone.
    bool send(std::size_t port, const MidiBytes& bytes, std::int64_t ageMicros = 0) noexcept;
    // The same for a send time on JACK's microsecond clock (jack_get_time), past or future.
    bool sendAt(std::size_t port, const MidiBytes& bytes, std::uint64_t jackMicros) noexcept;

    // The server's frame time now (an estimate between cycles).
    std::uint32_t frameTime() const noexcept;
    // The frame that JACK's microsecond time `jackMicros` falls on.
    std::uint32_t frameAt(std::uint64_t jackMicros) const noexcept;
    std::uint64_t xruns() const noexcept { return m_xruns.load(); }
    // Cycles whose first frame did not follow the previous cycle's last: the server skipped
    // frames (the dummy driver does so when starved, not always calling it an xrun), so
    // messages due in them came late.
    std::uint64_t skippedCycles() const noexcept { return m_skippedCycles.load(); }
    // Cycles that began more than a period after they were due: messages sent to be played
    // in them had passed their frame and went out at the cycle's start.
    std::uint64_t lateCycles() const noexcept { return m_lateCycles.load(); }
    std::uint64_t dropped() const noexcept { return m_dropped.load(); }
    bool serverGone() const noexcept { return m_shutdown.load(); }

private:
    JackMidiClient(JackClientHandle client, JackDelivery deliver, PortsChanged portsChanged);
    jack_port_t* registerPort(std::array<std::atomic<jack_port_t*>, maxPorts>& ports,
                              std::size_t port, bool output);
    static std::string portName(const std::array<std::atomic<jack_port_t*>, maxPorts>& ports,
                                std::size_t port);

    // JACK's threads. None of these is noexcept although none throws: libjack ends its
    // threads with an asynchronous pthread_cancel (jack_deactivate, jack_client_close), which
    // unwinds the thread from wherever it is, and an unwind reaching a noexcept frame calls
    // std::terminate. A cycle still running when the client is closed would end the program.
    static int onProcess(std::uint32_t frames, void* self);
    static int onXrun(void* self);
    static void onShutdown(void* self);
    static void onPortRegistration(jack_port_id_t port, int registered, void* self);
    void process(std::uint32_t frames);
    void readerLoop() noexcept;
    void drainSends() noexcept;

    JackClientHandle m_client; // closed by the destructor before the rings below are freed
    JackDelivery m_deliver;
    PortsChanged m_portsChanged;
    std::atomic<bool> m_portsChangedFlag{false};
    struct Registration {
        JackPortInfo port;
        bool registered;
    };
    mutable std::mutex m_registrationMutex;
    mutable std::vector<Registration> m_registrations; // news the port list may not show yet
    std::array<std::atomic<jack_port_t*>, maxPorts> m_outputs{};
    std::array<std::atomic<jack_port_t*>, maxPorts> m_inputs{};
    std::mutex m_portMutex; // registration only
    std::mutex m_sendMutex; // serialises writers of the send ring (the callback only reads)
    RingBufferHandle m_sendRing;
    RingBufferHandle m_receiveRing;
    Semaphore m_received;
    Semaphore m_running; // posted by the first cycles, so that open can wait for them
    std::atomic<int> m_cycles{0};
    std::atomic<std::uint64_t> m_cyclesDone{0}; // every process cycle, for draining
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_shutdown{false};
    std::atomic<std::uint64_t> m_xruns{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<std::uint64_t> m_skippedCycles{0};
    std::atomic<std::uint64_t> m_lateCycles{0};
    jack_time_t m_lastCycleWall = 0;     // process thread only
    bool m_hadCycle = false;             // process thread only
    jack_nframes_t m_nextCycleStart = 0; // process thread only
    std::thread m_reader;
};

} // namespace tf::platform::midi::jack
