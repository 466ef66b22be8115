#include "tfplatform/midi/jack/jack_midi_client.hpp"

#include "jack_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace tf::platform::midi::jack {
namespace {

using Bytes = std::array<unsigned char, 4>;

// What our client's reader thread delivers, with a latch for the test.
struct Inbox {
    struct Item {
        std::size_t port;
        Bytes bytes;
        std::uint32_t frame;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Item> items;

    JackDelivery delivery()
    {
        return [this](std::size_t port, const Bytes& bytes, std::uint32_t frame) {
            {
                std::lock_guard lock(mutex);
                items.push_back({port, bytes, frame});
            }
            arrived.notify_all();
        };
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        items.clear();
    }
    std::vector<Item> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(3), [&] { return items.size() >= count; });
        return items;
    }
};

class JackMidiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        m_client = JackMidiClient::open("tf-client", m_inbox.delivery(), reason);
        if (!m_client)
            GTEST_SKIP() << reason << " (scripts/jack-test-server start runs one)";
        ASSERT_TRUE(m_peer.ok());
    }

    // Frames per microsecond of the server.
    double framesPerMicro() const { return m_client->sampleRate() / 1e6; }
    // What disturbs messages on their way from the peer to our client.
    std::uint64_t receiveDisturbance() const
    {
        return m_client->xruns() + m_client->skippedCycles() + m_peer.xruns();
    }

    Inbox m_inbox;
    tf::test::JackPeer m_peer;
    std::unique_ptr<JackMidiClient> m_client;
};

TEST_F(JackMidiClientTest, ListsTheMidiPortsOfOtherClientsWithTheirDirection)
{
    ASSERT_TRUE(m_client->connectOutput(0, m_peer.inName())); // makes a port of our own
    const auto ports = m_client->otherMidiPorts();
    auto find = [&](const std::string& name) {
        return std::find_if(ports.begin(), ports.end(),
                            [&](const auto& p) { return p.name == name; });
    };
    ASSERT_NE(find(m_peer.inName()), ports.end());
    EXPECT_TRUE(find(m_peer.inName())->canReceive);
    EXPECT_FALSE(find(m_peer.inName())->canSend);
    ASSERT_NE(find(m_peer.outName()), ports.end());
    EXPECT_TRUE(find(m_peer.outName())->canSend);
    EXPECT_EQ(find(m_client->outputPortName(0)), ports.end()) << "our own port is no endpoint";
    for (const auto& port : ports)
        EXPECT_EQ(port.name.find("system:capture"), std::string::npos);
}

// The dummy server is timed by a sleeping thread: on a busy machine it has xruns and skips
// frames or runs cycles late, and messages due in them come late, are lost or repeated; a
// client that overran its cycle may even have its port buffer read while it writes it, so
// a disturbed attempt can show anything. Each test therefore asserts on the first attempt
// that no xrun, skipped or late cycle disturbed, counted once the news of xruns is in.
constexpr int attempts = 5;

TEST_F(JackMidiClientTest, SentMessagesArriveInOrderAtTheFramesOfTheirSendTimes)
{
    const std::uint32_t period = m_client->bufferSize();
    constexpr int count = 24;
    constexpr std::uint64_t spacingMicros = 3001; // not a multiple of the period
    for (int attempt = 0; attempt < attempts; ++attempt) {
        tf::test::JackPeer peer;
        ASSERT_TRUE(m_client->connectOutput(static_cast<std::size_t>(attempt), peer.inName()));
        const auto disturbance = [&] {
            return m_client->xruns() + m_client->skippedCycles() + m_client->lateCycles() +
                   peer.xruns();
        };
        const std::uint64_t before = disturbance();
        const std::uint64_t base = jack_get_time() + 20000;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(m_client->sendAt(static_cast<std::size_t>(attempt),
                                         {0x90, static_cast<unsigned char>(40 + i), 100, 0},
                                         base + i * spacingMicros));
        const auto got = peer.waitForEvents(count, std::chrono::seconds(3));
        tf::test::JackPeer::awaitXrunNews();
        if (disturbance() != before)
            continue;

        ASSERT_EQ(got.size(), std::size_t{count});
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(got[i].size, 3u) << "message " << i;
            EXPECT_EQ(got[i].bytes, (Bytes{0x90, static_cast<unsigned char>(40 + i), 100, 0}))
                << "message " << i;
        }
        // Each lands at its own frame, not at a cycle's start: the spacing of the send times
        // is kept, up to the wobble between the server's frame and microsecond clocks.
        const double spacing = spacingMicros * framesPerMicro();
        for (int i = 1; i < count; ++i)
            EXPECT_NEAR(double(got[i].frame - got[i - 1].frame), spacing, spacing / 8)
                << "message " << i;
        // The first lands one period after its send time.
        EXPECT_NEAR(double(got[0].frame - m_client->frameAt(base)), double(period), period / 4.0);
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST_F(JackMidiClientTest, ReceivedMessagesAreDeliveredInOrderWithTheirFrames)
{
    ASSERT_TRUE(m_client->connectInput(2, m_peer.outName()));
    const std::uint32_t offsets[] = {0, 1, 100, 255, 256, 700, 701, 1500};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_inbox.clear();
        const std::uint64_t before = receiveDisturbance();
        const std::uint32_t start = m_peer.frameTime() + 4 * m_peer.period();
        unsigned char note = 60;
        for (std::uint32_t offset : offsets)
            m_peer.play({start + offset, {0x90, note++, 64, 0}, 3});
        m_peer.play({start + 1600, {0xC3, 5, 0, 0}, 2});
        m_peer.play({start + 1601, {0xFF, 0, 0, 0}, 1});

        const auto got = m_inbox.waitFor(10);
        tf::test::JackPeer::awaitXrunNews();
        if (receiveDisturbance() != before)
            continue;

        ASSERT_EQ(got.size(), 10u);
        for (const auto& item : got)
            EXPECT_EQ(item.port, 2u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(got[i].bytes, (Bytes{0x90, static_cast<unsigned char>(60 + i), 64, 0}));
            EXPECT_EQ(got[i].frame - got[0].frame, offsets[i]);
        }
        EXPECT_EQ(got[8].bytes, (Bytes{0xC3, 5, 0, 0}));
        EXPECT_EQ(got[9].bytes, (Bytes{0xFF, 0, 0, 0}));
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST_F(JackMidiClientTest, SystemExclusiveIsNotTakenIn)
{
    ASSERT_TRUE(m_client->connectInput(0, m_peer.outName()));
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_inbox.clear();
        const std::uint64_t before = receiveDisturbance();
        const std::uint32_t start = m_peer.frameTime() + 4 * m_peer.period();
        m_peer.play({start, {0xF0, 0x7E, 0x7F, 0xF7}, 4});
        m_peer.play({start + 1, {0xF8, 0, 0, 0}, 1});
        const auto got = m_inbox.waitFor(1);
        tf::test::JackPeer::awaitXrunNews();
        if (receiveDisturbance() != before)
            continue;
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, (Bytes{0xF8, 0, 0, 0}));
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST(JackMidiClientOpenTest, WithoutAServerOpenFailsWithAReasonAndPrintsNothing)
{
    const char* previous = std::getenv("JACK_DEFAULT_SERVER");
    const std::string saved = previous ? previous : "";
    setenv("JACK_DEFAULT_SERVER", "tf-no-such-server", 1);
    testing::internal::CaptureStderr();
    std::string reason;
    auto client = JackMidiClient::open("tf-client", {}, reason);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (previous)
        setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(reason, "no JACK server is running");
    EXPECT_EQ(printed, "");
}

} // namespace
} // namespace tf::platform::midi::jack
