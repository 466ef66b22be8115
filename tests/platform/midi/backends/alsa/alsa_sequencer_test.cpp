// Runs against a real ALSA sequencer: in the small virtual machine of scripts/alsa-vm-test
// (kernel modules snd-seq and snd-seq-dummy, which makes the "Midi Through" client), or on a
// desktop that has one. Skips where /dev/snd/seq is missing.
#include "tfplatform/midi/alsa/alsa_sequencer_client.hpp"

#include "tfplatform/midi/backend.hpp"
#include "tfplatform/os/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace tf::platform::midi {
namespace {

// Stands in for the subsystem: collects what the backend delivers.
class RecordingInbox final : public Inbox {
public:
    struct Item {
        std::size_t endpoint;
        MidiBytes bytes;
    };
    // The backend may call this from its reader thread while a test waits. The lock ends before
    // the notification, so the woken test does not run straight into a held mutex.
    void deliver(std::size_t endpoint, const MidiBytes& bytes) noexcept override
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back({endpoint, bytes});
        }
        m_arrived.notify_all();
    }
    // The tests work with the endpoint list read once in SetUp.
    void endpointsChanged() noexcept override {}
    os::Clock& clock() noexcept override { return os::SteadyClock::instance(); }

    // Returns a copy of everything collected since the start or the last clear(), as soon as there
    // are count items or after ten seconds with fewer. Callers therefore check the size
    // themselves.
    std::vector<Item> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::seconds(10), [&] { return m_items.size() >= count; });
        return m_items;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Item> m_items;
};

class AlsaSequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on
        // m_backend.
        if (::access("/dev/snd/seq", F_OK) != 0)
            GTEST_SKIP() << "no /dev/snd/seq here (scripts/alsa-vm-test runs this)";
        std::string unavailable;
        m_backend = makeAlsaBackend(m_inbox, unavailable);
        ASSERT_NE(m_backend, nullptr) << unavailable;
        m_endpoints = m_backend->endpoints();
    }

    // Gives the number of endpoints when the name is missing, so callers check the index against
    // the size before using it.
    std::size_t endpointNamed(const std::string& name) const
    {
        const auto found = std::find_if(m_endpoints.begin(), m_endpoints.end(),
                                        [&](const Endpoint& e) { return e.name == name; });
        return static_cast<std::size_t>(found - m_endpoints.begin());
    }

    // Declared before the backend and so destroyed after it: the backend can deliver until its
    // end.
    RecordingInbox m_inbox;
    std::unique_ptr<Backend> m_backend;
    std::vector<Endpoint> m_endpoints;
};

// Client name and port name, joined by a colon.
constexpr const char* throughPort = "Midi Through:Midi Through Port-0";

TEST_F(AlsaSequencerTest, ListsMidiThroughButNotTheSystemPorts)
{
    std::string reason;
    const auto client = alsa::AlsaSequencerClient::open("tf-lister", {}, reason);
    ASSERT_NE(client, nullptr) << reason;
    const auto ports = client->otherPorts();
    std::vector<std::string> names;
    for (const auto& port : ports)
        names.push_back(port.name());
    // The plain client does see the system's timer port, so its absence from the endpoints below
    // is the backend's choice and not a lack of this machine.
    EXPECT_NE(std::find(names.begin(), names.end(), "System:Timer"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), throughPort), names.end());

    const std::size_t through = endpointNamed(throughPort);
    ASSERT_LT(through, m_endpoints.size());
    EXPECT_TRUE(m_endpoints[through].canReceive);
    EXPECT_TRUE(m_endpoints[through].canSend);
    // With start position 0, rfind looks only at the beginning of the name.
    for (const auto& endpoint : m_endpoints)
        EXPECT_EQ(endpoint.name.rfind("System:", 0), std::string::npos);
}

TEST_F(AlsaSequencerTest, PlaysThroughMidiThroughBackToItsOwnInputInOrder)
{
    const std::size_t through = endpointNamed(throughPort);
    ASSERT_LT(through, m_endpoints.size());
    ASSERT_TRUE(m_backend->connect(through, true));  // our port -> Midi Through
    ASSERT_TRUE(m_backend->connect(through, false)); // Midi Through -> our port

    // Messages with one, two and no data bytes, padded with zeros to four. A Note On with velocity
    // 0 must come back as it is, not as a Note Off. The pitch bend carries its low seven bits
    // first: 0x50 * 128 = 10240, which is 2048 above the centre of 8192.
    const MidiBytes song[] = {
        {0xC0, 19, 0, 0},      {0x90, 60, 100, 0}, {0xB0, 7, 100, 0}, {0xE0, 0x00, 0x50, 0},
        {0xA0, 60, 30, 0},     {0xD0, 40, 0, 0},   {0x90, 60, 0, 0},  {0x8F, 61, 64, 0},
        {0xF2, 0x10, 0x20, 0}, {0xF8, 0, 0, 0},    {0xB0, 123, 0, 0}, {0xFF, 0, 0, 0},
    };
    for (const auto& bytes : song)
        m_backend->receive(through, bytes, os::SteadyClock::instance().now());
    const auto got = m_inbox.waitFor(std::size(song));
    ASSERT_EQ(got.size(), std::size(song));
    // Comparing by index checks the order as well as the content.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].endpoint, through);
        EXPECT_EQ(got[i].bytes, song[i]) << "message " << i;
    }
}

TEST_F(AlsaSequencerTest, RemovedSubscriptionStopsTheInput)
{
    const std::size_t through = endpointNamed(throughPort);
    ASSERT_LT(through, m_endpoints.size());
    ASSERT_TRUE(m_backend->connect(through, true));
    ASSERT_TRUE(m_backend->connect(through, false));
    m_backend->disconnect(through, false);
    // Sent while no subscription leads back, so it must not arrive.
    m_backend->receive(through, {0x90, 1, 1, 0}, {});
    ASSERT_TRUE(m_backend->connect(through, false));
    m_backend->receive(through, {0x90, 2, 2, 0}, {});
    // The second note serves as the marker: if the first had come through, it would stand at the
    // front. This spares waiting for a timeout to prove that nothing came.
    const auto got = m_inbox.waitFor(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().bytes, (MidiBytes{0x90, 2, 2, 0})) << "the first went nowhere";
}

// A client that ends makes the sequencer announce it; the backend's reader lists the ports
// again then. A backend ended right after such a client must wait for that reader, not
// pull its sequencer client away beneath it.
TEST_F(AlsaSequencerTest, EndsSafelyWhileAnotherClientsEndIsBeingHandled)
{
    // Whether the reader is busy at the moment of the reset is a matter of timing, so the attempt
    // is repeated.
    for (int round = 0; round < 40; ++round) {
        std::string reason;
        auto backend = makeAlsaBackend(m_inbox, reason);
        ASSERT_NE(backend, nullptr) << reason;
        // Nothing keeps the opened client, so it closes again within this statement and the reset
        // follows at once.
        ASSERT_NE(alsa::AlsaSequencerClient::open("tf-passer", {}, reason), nullptr) << reason;
        backend.reset();
    }
}

} // namespace
} // namespace tf::platform::midi
