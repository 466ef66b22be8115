#include "tfplatform/midi/alsa/alsa_sequencer_client.hpp"

#include "tfplatform/midi/backend.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace tf::platform::midi {

namespace {

// The ports of the other sequencer clients as hardware endpoints. A link is a subscription
// between our port and that port; sending addresses the endpoint's port directly. The list
// follows the sequencer's announcements: a port that stays keeps its endpoint id, a port
// that comes (or comes back) gets a new one.
class AlsaBackend final : public Backend {
public:
    explicit AlsaBackend(Inbox& inbox) : m_inbox(inbox) {}

    bool start(std::string& unavailable)
    {
        m_client = alsa::AlsaSequencerClient::open(
            "Tonfolio Sequencer",
            [this](int client, int port, const MidiBytes& bytes) {
                deliverFrom(client, port, bytes);
            },
            unavailable, [this] { portsChanged(); });
        if (!m_client)
            return false;
        // From here on the reader follows announcements; the list made next is at least as
        // fresh as any it missed before.
        m_started.store(true);
        refresh();
        return true;
    }

    // The reader ends before anything it uses goes, m_client included: an announcement
    // handled while the client were being reset would list ports through a null pointer.
    ~AlsaBackend() override
    {
        if (m_client)
            m_client->stopReading();
    }

    std::vector<Endpoint> endpoints() const override
    {
        std::lock_guard lock(m_mutex);
        std::vector<Endpoint> result;
        for (const auto& listed : m_listed)
            result.push_back(
                {listed.port.name(), listed.port.canReceive, listed.port.canSend, listed.id});
        return result;
    }

    void receive(std::size_t endpoint, const MidiBytes& bytes,
                 os::Clock::Duration) noexcept override
    {
        if (const auto port = portOf(endpoint))
            m_client->send(port->client, port->port, bytes);
    }

    bool connect(std::size_t endpoint, bool towardsEndpoint) override
    {
        const auto port = portOf(endpoint);
        if (!port)
            return false;
        if (towardsEndpoint)
            return port->canReceive && m_client->subscribeTo(port->client, port->port);
        return port->canSend && m_client->subscribeFrom(port->client, port->port);
    }

    void disconnect(std::size_t endpoint, bool towardsEndpoint) noexcept override
    {
        const auto port = portOf(endpoint);
        if (!port)
            return; // gone: the sequencer ended its subscriptions itself
        if (towardsEndpoint)
            m_client->unsubscribeTo(port->client, port->port);
        else
            m_client->unsubscribeFrom(port->client, port->port);
    }

private:
    struct Listed {
        alsa::AlsaPortInfo port;
        std::size_t id;
    };

    // Where an endpoint is, without its names: the send path copies no strings.
    struct Address {
        int client;
        int port;
        bool canSend;
        bool canReceive;
    };
    std::optional<Address> portOf(std::size_t endpoint) const noexcept
    {
        std::lock_guard lock(m_mutex);
        for (const auto& listed : m_listed)
            if (listed.id == endpoint)
                return Address{listed.port.client, listed.port.port, listed.port.canSend,
                               listed.port.canReceive};
        return std::nullopt;
    }

    // Lists the ports again. A port is the same while its address, name and directions stay.
    void refresh()
    {
        std::lock_guard refreshing(m_refreshMutex); // one listing at a time, stored in order
        const auto ports = alsa::devicePorts(m_client->otherPorts());
        std::lock_guard lock(m_mutex);
        std::vector<Listed> listed;
        for (const auto& port : ports) {
            const auto same =
                std::find_if(m_listed.begin(), m_listed.end(), [&](const Listed& old) {
                    return old.port.client == port.client && old.port.port == port.port &&
                           old.port.name() == port.name() && old.port.canSend == port.canSend &&
                           old.port.canReceive == port.canReceive;
                });
            listed.push_back({port, same != m_listed.end() ? same->id : m_nextId++});
        }
        m_listed = std::move(listed);
    }

    // Reader thread.
    void portsChanged()
    {
        if (!m_started.load())
            return;
        refresh();
        m_inbox.endpointsChanged();
    }

    // Reader thread.
    void deliverFrom(int client, int port, const MidiBytes& bytes)
    {
        std::size_t endpoint = 0;
        {
            std::lock_guard lock(m_mutex);
            const auto found =
                std::find_if(m_listed.begin(), m_listed.end(), [&](const Listed& listed) {
                    return listed.port.client == client && listed.port.port == port;
                });
            if (found == m_listed.end())
                return; // not a listed device
            endpoint = found->id;
        }
        m_inbox.deliver(endpoint, bytes);
    }

    Inbox& m_inbox;
    std::atomic<bool> m_started{false};
    std::mutex m_refreshMutex;
    mutable std::mutex m_mutex; // the list: the reader changes it, senders read it
    std::vector<Listed> m_listed;
    std::size_t m_nextId = 0;
    std::unique_ptr<alsa::AlsaSequencerClient> m_client; // last: its reader uses the above
};

} // namespace

std::unique_ptr<Backend> makeAlsaBackend(Inbox& inbox, std::string& unavailable)
{
    return startedBackend<AlsaBackend>(inbox, unavailable);
}

} // namespace tf::platform::midi
