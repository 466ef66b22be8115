#include "tfplatform/midi/alsa/alsa_sequencer_client.hpp"

#include "tfplatform/midi/backend.hpp"

#include <map>
#include <utility>

namespace tf::midi {

namespace {

// The ports of the other sequencer clients as hardware endpoints. A link is a subscription
// between our port and that port; sending addresses the endpoint's port directly.
class AlsaBackend final : public Backend {
public:
    explicit AlsaBackend(Inbox& inbox) : m_inbox(inbox) {}

    bool start(std::string& unavailable)
    {
        m_client = alsa::AlsaSequencerClient::open(
            "Tonfolio Sequencer",
            [this](int client, int port, const alsa::MidiBytes& bytes) { deliverFrom(client, port, bytes); },
            unavailable);
        if (!m_client) return false;
        std::lock_guard lock(m_mutex); // the reader may already ask for an endpoint
        m_ports = alsa::devicePorts(m_client->otherPorts());
        for (std::size_t i = 0; i < m_ports.size(); ++i) m_endpointOf[{m_ports[i].client, m_ports[i].port}] = i;
        m_started = true;
        return true;
    }

    ~AlsaBackend() override { m_client.reset(); } // the reader thread ends first

    std::vector<Endpoint> endpoints() const override
    {
        std::vector<Endpoint> result;
        for (const auto& port : m_ports) result.push_back({port.name(), port.canReceive, port.canSend});
        return result;
    }

    void receive(std::size_t endpoint, const MidiBytes& bytes, os::Clock::Duration) noexcept override
    {
        if (endpoint < m_ports.size()) m_client->send(m_ports[endpoint].client, m_ports[endpoint].port, bytes);
    }

    bool connect(std::size_t endpoint, bool towardsEndpoint) override
    {
        if (endpoint >= m_ports.size()) return false;
        const auto& port = m_ports[endpoint];
        if (towardsEndpoint) return port.canReceive && m_client->subscribeTo(port.client, port.port);
        return port.canSend && m_client->subscribeFrom(port.client, port.port);
    }

    void disconnect(std::size_t endpoint, bool towardsEndpoint) noexcept override
    {
        if (endpoint >= m_ports.size()) return;
        const auto& port = m_ports[endpoint];
        if (towardsEndpoint)
            m_client->unsubscribeTo(port.client, port.port);
        else
            m_client->unsubscribeFrom(port.client, port.port);
    }

private:
    // Reader thread.
    void deliverFrom(int client, int port, const alsa::MidiBytes& bytes)
    {
        std::size_t endpoint = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_started) return;
            const auto found = m_endpointOf.find({client, port});
            if (found == m_endpointOf.end()) return; // not a listed device
            endpoint = found->second;
        }
        m_inbox.deliver(endpoint, bytes);
    }

    Inbox& m_inbox;
    std::mutex m_mutex; // guards the lookup until start() has filled it
    bool m_started = false;
    std::vector<alsa::AlsaPortInfo> m_ports;
    std::map<std::pair<int, int>, std::size_t> m_endpointOf;
    std::unique_ptr<alsa::AlsaSequencerClient> m_client; // last: its reader uses the above
};

} // namespace

std::unique_ptr<Backend> makeAlsaBackend(Inbox& inbox, std::string& unavailable)
{
    auto backend = std::make_unique<AlsaBackend>(inbox);
    if (!backend->start(unavailable)) return nullptr;
    return backend;
}

} // namespace tf::midi
