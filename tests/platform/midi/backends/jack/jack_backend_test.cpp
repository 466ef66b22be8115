#include "../subsystem_client.hpp"
#include "jack_peer_test.hpp"

#include "tfplatform/midi/backend.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfplatform/os/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tf::platform::midi {
namespace {

using tf::test::messageBytes;
using tf::test::messageRecord;

// The peer's ports are among the JACK endpoints once the backend has heard of them.
class JackBackendTest : public tf::test::JackPeerTest {
protected:
    void SetUp() override
    {
        JackPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(m_rt.createInstance(Subsystem::applicationClass, &m_app,
                                      makeName("Tonfolio Sequencer Instance"), 0),
                  rcOk);
    }
    void TearDown() override
    {
        if (m_app)
            m_rt.deleteInstance(m_app, 0);
    }

    Subsystem& m_rt = Subsystem::instance();
    std::uint32_t m_app = 0;
};

TEST_F(JackBackendTest, PortsOfOtherClientsAreHardwareWithTheirDirection)
{
    EXPECT_EQ(m_peerIn.attributes, record::canReceive);
    EXPECT_EQ(m_peerOut.attributes, record::canSend);
    // The built-in synthesizer, where there is one, stays the last (default) device.
    const auto all = tf::test::hardwareInstances(m_rt);
    if (tf::test::findHardware(m_rt, "Tonfolio Synthesizer")) {
        EXPECT_EQ(all.back().name, "Tonfolio Synthesizer");
    }
}

TEST_F(JackBackendTest, WhatTheProgramSendsReachesTheLinkedPortInOrder)
{
    ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk); // a JACK connection
    ASSERT_EQ(m_rt.enableInstance(m_peerIn.number, 1), rcOk);
    ASSERT_TRUE(m_peer.waitForInputLink());
    const MidiBytes song[] = {
        {0xC0, 5, 0, 0},  {0x90, 60, 100, 0}, {0xB0, 7, 90, 0},  {0xE0, 0, 0x40, 0},
        {0x80, 60, 0, 0}, {0xD0, 30, 0, 0},   {0xB0, 123, 0, 0}, {0xFF, 0, 0, 0},
    };
    for (const auto& bytes : song) {
        const auto record = messageRecord(m_app, bytes);
        ASSERT_EQ(m_rt.send(&record, 1, 0), rcOk);
    }
    const auto got = m_peer.waitForEvents(std::size(song));
    // A cycle the server drops or plays twice after an xrun loses or repeats what it held.
    const bool arrivedAsSent =
        std::equal(got.begin(), got.end(), std::begin(song), std::end(song),
                   [](const auto& event, const MidiBytes& bytes) { return event.bytes == bytes; });
    if (!arrivedAsSent && m_peer.settledXruns() > 0)
        GTEST_SKIP() << "messages lost or repeated in xruns";
    ASSERT_EQ(got.size(), std::size(song));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, song[i]) << i;
        EXPECT_EQ(got[i].size, midiMessageLength(song[i][0])) << i;
    }
}

TEST_F(JackBackendTest, WhatTheLinkedPortPlaysCanBeRetrievedInOrder)
{
    ASSERT_EQ(m_rt.addLink(m_peerOut.number, m_app, 0, 0), rcOk);
    ASSERT_EQ(m_rt.enableInstance(m_peerOut.number, 2), rcOk);
    const std::uint32_t start = m_peer.frameTime() + 4 * m_peer.period();
    const MidiBytes played[] = {
        {0x90, 64, 80, 0}, {0x90, 67, 80, 0}, {0x80, 64, 0, 0}, {0xF8, 0, 0, 0}};
    std::uint32_t frame = start;
    for (const auto& bytes : played) {
        m_peer.play({frame, bytes, static_cast<std::uint32_t>(midiMessageLength(bytes[0]))});
        frame += 300;
    }
    // Messages lost to an xrun would leave retrieve waiting: a watchdog then deletes the
    // instance, which ends the wait.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; }))
            m_rt.deleteInstance(m_app, 0);
    });
    std::vector<MidiBytes> got;
    for (std::size_t i = 0; i < std::size(played); ++i) {
        MessageRecord record{};
        std::uint32_t length = 16;
        if (m_rt.retrieve(m_app, record, &length, 0) != rcOk)
            break;
        got.push_back(messageBytes(record));
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    if (!std::equal(got.begin(), got.end(), std::begin(played), std::end(played)) &&
        m_peer.settledXruns() > 0)
        GTEST_SKIP() << "messages lost or repeated in xruns";
    ASSERT_EQ(got.size(), std::size(played));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], played[i]) << i;
}

TEST_F(JackBackendTest, RemovingTheLinkDisconnects)
{
    ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk);
    ASSERT_EQ(m_rt.enableInstance(m_peerIn.number, 1), rcOk);
    ASSERT_EQ(m_rt.removeLink(m_app, m_peerIn.number, 0, 0), rcOk);
    ASSERT_EQ(m_rt.addLink(m_peerOut.number, m_app, 0, 0), rcOk);
    // Nothing reaches the peer after the removal; a second link path proves the server alive.
    const auto dropped = messageRecord(m_app, {0x90, 1, 1, 0});
    ASSERT_EQ(m_rt.send(&dropped, 1, 0), rcOk);
    ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk);
    const auto passed = messageRecord(m_app, {0x90, 2, 2, 0});
    ASSERT_EQ(m_rt.send(&passed, 1, 0), rcOk);
    const auto got = m_peer.waitForEvents(1);
    if (got.empty() && m_peer.settledXruns() > 0)
        GTEST_SKIP() << "the message was lost to xruns";
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().bytes, (MidiBytes{0x90, 2, 2, 0}));
}

// Takes whatever the backend hands in and keeps nothing.
class DiscardingInbox final : public Inbox {
public:
    void deliver(std::size_t, const MidiBytes&) noexcept override {}
    void endpointsChanged() noexcept override {}
    os::Clock& clock() noexcept override { return os::SteadyClock::instance(); }
};

// Another client's ports registered and gone make the backend's reader list the ports
// again. A backend ended right after them must wait for that reader, not pull its JACK
// client away beneath it.
TEST(JackBackendEndTest, EndsSafelyWhileAnotherClientsPortsAreBeingListed)
{
    DiscardingInbox inbox;
    for (int round = 0; round < 20; ++round) {
        std::string reason;
        auto backend = makeJackBackend(inbox, reason);
        if (!backend)
            GTEST_SKIP() << reason << " (scripts/jack-test-server start runs one)";
        {
            const tf::test::JackPeer passer("tf-passer");
            ASSERT_TRUE(passer.ok());
        }
        backend.reset();
    }
}

} // namespace
} // namespace tf::platform::midi
