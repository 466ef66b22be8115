#include "tfplatform/midi/jack/jack_midi_client.hpp"

#include "tfplatform/midi/backend.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tf::platform::midi {

namespace {

constexpr const char* clientName = "Tonfolio Sequencer";

// Every MIDI port of the other JACK clients is a hardware endpoint. A link makes a port of
// our own for that endpoint and connects it, so that what is sent to one endpoint reaches
// only that one, and what comes in is known by the port it came in on. The list follows
// the server's port registrations: a port that stays keeps its endpoint id, one that comes
// (or comes back) gets a new one, and the ports of ours that served a port that went away
// serve the next one that needs them.
class JackBackend final : public Backend {
public:
    explicit JackBackend(Inbox& inbox) : m_inbox(inbox)
    {
        for (auto& endpoint : m_endpointOfInput)
            endpoint = -1;
    }

    bool start(std::string& unavailable)
    {
        m_client = jack::JackMidiClient::open(
            clientName,
            [this](std::size_t port, const MidiBytes& bytes, std::uint32_t) {
                deliverFrom(port, bytes);
            },
            unavailable, [this] { portsChanged(); });
        if (!m_client)
            return false;
        // From here on the reader follows registrations; the list made next is at least as
        // fresh as any it missed before.
        m_started.store(true);
        refresh();
        return true;
    }

    // The reader ends before anything it uses goes, m_client included: registration news
    // handled while the client were being reset would list ports through a null pointer.
    ~JackBackend() override
    {
        if (m_client)
            m_client->stopReading();
    }

    std::vector<Endpoint> endpoints() const override
    {
        std::lock_guard lock(m_tableMutex);
        std::vector<Endpoint> result;
        result.reserve(m_peers.size());
        for (const auto& peer : m_peers)
            result.push_back({peer.port.name, peer.port.canReceive, peer.port.canSend, peer.id});
        return result;
    }

    // Sender's thread, routing lock held: one short lookup and one ring write, never
    // blocks on the server.
    void receive(std::size_t endpoint, const MidiBytes& bytes,
                 os::Clock::Duration sendTime) noexcept override
    {
        int port = -1;
        {
            std::lock_guard lock(m_tableMutex);
            if (const Peer* peer = peerLocked(endpoint))
                port = peer->output;
        }
        if (port < 0)
            return;
        const auto age = m_inbox.clock().now() - sendTime;
        const auto ageMicros =
            m_inbox.clock().isRealTime()
                ? std::chrono::duration_cast<std::chrono::microseconds>(age).count()
                : 0; // virtual time has no place on JACK's time line
        m_client->send(static_cast<std::size_t>(port), bytes, ageMicros);
    }

    std::uint64_t lostMessages() const noexcept override
    {
        return m_client ? m_client->dropped() : 0;
    }

    bool connect(std::size_t endpoint, bool towardsEndpoint) override
    {
        std::lock_guard connecting(m_connectMutex);
        std::string name;
        int port = -1;
        {
            std::lock_guard lock(m_tableMutex);
            Peer* peer = peerLocked(endpoint);
            if (peer == nullptr || !(towardsEndpoint ? peer->port.canReceive : peer->port.canSend))
                return false;
            name = peer->port.name;
            int& assigned = towardsEndpoint ? peer->output : peer->input;
            if (assigned < 0)
                assigned = towardsEndpoint ? takePort(m_freeOutputs, m_nextOutput)
                                           : takePort(m_freeInputs, m_nextInput);
            port = assigned;
            if (port < 0)
                return false; // all our ports of that direction are taken
            if (!towardsEndpoint)
                m_endpointOfInput[static_cast<std::size_t>(port)].store(
                    static_cast<std::int64_t>(endpoint));
        }
        return towardsEndpoint ? m_client->connectOutput(static_cast<std::size_t>(port), name)
                               : m_client->connectInput(static_cast<std::size_t>(port), name);
    }

    void disconnect(std::size_t endpoint, bool towardsEndpoint) noexcept override
    {
        std::lock_guard connecting(m_connectMutex);
        int port = -1;
        std::optional<std::string> name;
        {
            std::lock_guard lock(m_tableMutex);
            const Peer* peer = peerLocked(endpoint);
            if (peer == nullptr)
                return; // gone: the server broke its connections itself
            port = towardsEndpoint ? peer->output : peer->input;
            try {
                name = peer->port.name;
            } catch (const std::bad_alloc&) {
                return; // the connection stays; nothing is sent along it without a link
            }
        }
        // Our port stays assigned to the endpoint: a later link reuses it.
        if (port < 0)
            return;
        if (towardsEndpoint)
            m_client->disconnectOutput(static_cast<std::size_t>(port), *name);
        else
            m_client->disconnectInput(static_cast<std::size_t>(port), *name);
    }

private:
    struct Peer {
        jack::JackPortInfo port;
        std::size_t id = 0;
        int output = -1; // our output port for it, -1: none yet
        int input = -1;  // our input port for it
    };

    Peer* peerLocked(std::size_t endpoint)
    {
        const auto found = std::find_if(m_peers.begin(), m_peers.end(),
                                        [&](const Peer& p) { return p.id == endpoint; });
        return found != m_peers.end() ? &*found : nullptr;
    }
    const Peer* peerLocked(std::size_t endpoint) const
    {
        return const_cast<JackBackend*>(this)->peerLocked(endpoint);
    }

    static int takePort(std::vector<int>& free, std::size_t& next)
    {
        if (!free.empty()) {
            const int port = free.back();
            free.pop_back();
            return port;
        }
        if (next >= jack::JackMidiClient::maxPorts)
            return -1;
        return static_cast<int>(next++);
    }

    // Lists the ports again. A port is the same while its name and directions stay.
    void refresh()
    {
        std::lock_guard refreshing(m_refreshMutex); // one listing at a time, stored in order
        const auto ports = m_client->otherMidiPorts();
        std::lock_guard lock(m_tableMutex);
        std::vector<Peer> peers;
        for (const auto& port : ports) {
            const auto same = std::find_if(m_peers.begin(), m_peers.end(), [&](const Peer& old) {
                return old.port.name == port.name && old.port.canSend == port.canSend &&
                       old.port.canReceive == port.canReceive;
            });
            if (same != m_peers.end()) {
                peers.push_back(*same);
                same->id = noId; // taken over
            } else {
                peers.push_back({port, m_nextId++, -1, -1});
            }
        }
        for (const Peer& gone : m_peers) {
            if (gone.id == noId)
                continue;
            if (gone.output >= 0)
                m_freeOutputs.push_back(gone.output);
            if (gone.input >= 0) {
                m_endpointOfInput[static_cast<std::size_t>(gone.input)].store(-1);
                m_freeInputs.push_back(gone.input);
            }
        }
        m_peers = std::move(peers);
    }

    // JACK reader thread.
    void portsChanged()
    {
        if (!m_started.load())
            return;
        refresh();
        m_inbox.endpointsChanged();
    }

    // JACK reader thread.
    void deliverFrom(std::size_t port, const MidiBytes& bytes)
    {
        if (port >= m_endpointOfInput.size())
            return;
        const std::int64_t endpoint = m_endpointOfInput[port].load();
        if (endpoint >= 0)
            m_inbox.deliver(static_cast<std::size_t>(endpoint), bytes);
    }

    static constexpr std::size_t noId = static_cast<std::size_t>(-1);

    Inbox& m_inbox;
    std::atomic<bool> m_started{false};
    std::mutex m_refreshMutex;
    std::mutex m_connectMutex;       // connect and disconnect, which talk to the server
    mutable std::mutex m_tableMutex; // the peers and our ports' assignment; held briefly
    std::vector<Peer> m_peers;
    std::vector<int> m_freeOutputs;
    std::vector<int> m_freeInputs;
    std::size_t m_nextOutput = 0;
    std::size_t m_nextInput = 0;
    std::size_t m_nextId = 0;
    std::array<std::atomic<std::int64_t>, jack::JackMidiClient::maxPorts> m_endpointOfInput{};
    std::unique_ptr<jack::JackMidiClient> m_client; // last: its reader thread uses the above
};

} // namespace

std::unique_ptr<Backend> makeJackBackend(Inbox& inbox, std::string& unavailable)
{
    return startedBackend<JackBackend>(inbox, unavailable);
}

} // namespace tf::platform::midi
