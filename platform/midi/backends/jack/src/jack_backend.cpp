#include "tfplatform/midi/jack/jack_midi_client.hpp"

#include "tfplatform/midi/backend.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace tf::midi {

namespace {

constexpr const char* clientName = "Tonfolio Sequencer";

// Every MIDI port of the other JACK clients is a hardware endpoint. A link makes a port of
// our own for that endpoint and connects it, so that what is sent to one endpoint reaches
// only that one, and what comes in is known by the port it came in on.
class JackBackend final : public Backend {
public:
    explicit JackBackend(Inbox& inbox) : m_inbox(inbox)
    {
        for (auto& endpoint : m_endpointOfInput) endpoint = -1;
    }

    bool start(std::string& unavailable)
    {
        m_client = jack::JackMidiClient::open(
            clientName,
            [this](std::size_t port, const jack::MidiBytes& bytes, std::uint32_t) {
                deliverFrom(port, bytes);
            },
            unavailable);
        if (!m_client) return false;
        m_ports = m_client->otherMidiPorts();
        m_outputOf = std::make_unique<std::atomic<int>[]>(m_ports.size());
        m_inputOf = std::make_unique<std::atomic<int>[]>(m_ports.size());
        for (std::size_t i = 0; i < m_ports.size(); ++i) {
            m_outputOf[i] = -1;
            m_inputOf[i] = -1;
        }
        return true;
    }

    ~JackBackend() override { m_client.reset(); } // the reader thread ends before the maps go

    std::vector<Endpoint> endpoints() const override
    {
        std::vector<Endpoint> result;
        result.reserve(m_ports.size());
        for (const auto& port : m_ports) result.push_back({port.name, port.canReceive, port.canSend});
        return result;
    }

    // Sender's thread, routing lock held: one ring write, never blocks on the server.
    void receive(std::size_t endpoint, const MidiBytes& bytes, os::Clock::Duration sendTime) noexcept override
    {
        if (endpoint >= m_ports.size()) return;
        const int port = m_outputOf[endpoint].load(std::memory_order_acquire);
        if (port < 0) return;
        const auto age = m_inbox.clock().now() - sendTime;
        const auto ageMicros = m_inbox.clock().isRealTime()
                                   ? std::chrono::duration_cast<std::chrono::microseconds>(age).count()
                                   : 0; // virtual time has no place on JACK's time line
        m_client->send(static_cast<std::size_t>(port), bytes, ageMicros);
    }

    bool connect(std::size_t endpoint, bool towardsEndpoint) override
    {
        if (endpoint >= m_ports.size()) return false;
        std::lock_guard lock(m_mutex);
        const auto& peer = m_ports[endpoint];
        if (towardsEndpoint) {
            if (!peer.canReceive) return false;
            const int port = portFor(m_outputOf[endpoint], m_nextOutput);
            if (port < 0 || !m_client->connectOutput(static_cast<std::size_t>(port), peer.name)) return false;
            m_outputOf[endpoint].store(port, std::memory_order_release);
        } else {
            if (!peer.canSend) return false;
            const int port = portFor(m_inputOf[endpoint], m_nextInput);
            if (port < 0) return false;
            m_endpointOfInput[static_cast<std::size_t>(port)].store(static_cast<int>(endpoint));
            if (!m_client->connectInput(static_cast<std::size_t>(port), peer.name)) return false;
            m_inputOf[endpoint].store(port, std::memory_order_release);
        }
        return true;
    }

    void disconnect(std::size_t endpoint, bool towardsEndpoint) noexcept override
    {
        if (endpoint >= m_ports.size()) return;
        std::lock_guard lock(m_mutex);
        const auto& peer = m_ports[endpoint];
        // Our port stays assigned to the endpoint: a later link reuses it.
        if (towardsEndpoint) {
            const int port = m_outputOf[endpoint].load();
            if (port >= 0) m_client->disconnectOutput(static_cast<std::size_t>(port), peer.name);
        } else {
            const int port = m_inputOf[endpoint].load();
            if (port >= 0) m_client->disconnectInput(static_cast<std::size_t>(port), peer.name);
        }
    }

private:
    static int portFor(const std::atomic<int>& assigned, std::size_t& next)
    {
        const int port = assigned.load();
        if (port >= 0) return port;
        if (next >= jack::JackMidiClient::maxPorts) return -1;
        return static_cast<int>(next++);
    }

    // JACK reader thread.
    void deliverFrom(std::size_t port, const jack::MidiBytes& bytes)
    {
        if (port >= m_endpointOfInput.size()) return;
        const int endpoint = m_endpointOfInput[port].load();
        if (endpoint >= 0) m_inbox.deliver(static_cast<std::size_t>(endpoint), bytes);
    }

    Inbox& m_inbox;
    std::vector<jack::JackPortInfo> m_ports;
    std::unique_ptr<std::atomic<int>[]> m_outputOf; // endpoint -> our output port, -1: none
    std::unique_ptr<std::atomic<int>[]> m_inputOf;  // endpoint -> our input port
    std::array<std::atomic<int>, jack::JackMidiClient::maxPorts> m_endpointOfInput{};
    std::mutex m_mutex; // connect and disconnect
    std::size_t m_nextOutput = 0;
    std::size_t m_nextInput = 0;
    std::unique_ptr<jack::JackMidiClient> m_client; // last: its reader thread uses the above
};

} // namespace

std::unique_ptr<Backend> makeJackBackend(Inbox& inbox, std::string& unavailable)
{
    auto backend = std::make_unique<JackBackend>(inbox);
    if (!backend->start(unavailable)) return nullptr;
    return backend;
}

} // namespace tf::midi
