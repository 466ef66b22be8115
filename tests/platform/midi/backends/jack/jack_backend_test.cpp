#include "../subsystem_client.hpp"
#include "jack_peer_test.hpp"

#include "tfplatform/midi/backend.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfplatform/os/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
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

    // Retrieves up to `count` records for the application, giving up after `timeout` in
    // all: a watchdog then interrupts the retrieve that waits.
    std::vector<MidiBytes> retrieveUpTo(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool interrupted = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!done.wait_for(lock, timeout, [&] { return finished; })) {
                m_rt.interruptRetrieve(m_app);
                interrupted = true;
            }
        });
        std::vector<MidiBytes> got;
        int rc = rcOk;
        while (got.size() < count) {
            MessageRecord record{};
            std::uint32_t length = 16;
            rc = m_rt.retrieve(m_app, record, &length, 0);
            if (rc != rcOk)
                break;
            got.push_back(messageBytes(record));
        }
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
        if (interrupted && rc != rcInterrupted) {
            // The interruption came after the last record and waits for the next retrieve.
            MessageRecord record{};
            std::uint32_t length = 16;
            m_rt.retrieve(m_app, record, &length, 0);
        }
        return got;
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

// The dummy server has xruns on a busy machine, and in a process built for the thread
// sanitizer the peer misses a few cycles just after its first link: what passes in a
// disturbed cycle is lost, repeated or torn. Each test asserts on the first attempt no
// xrun disturbed, counted once the news of xruns is in.
constexpr int attempts = 3;

TEST_F(JackBackendTest, WhatTheProgramSendsReachesTheLinkedPortInOrder)
{
    ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk); // a JACK connection
    ASSERT_EQ(m_rt.enableInstance(m_peerIn.number, 1), rcOk);
    ASSERT_TRUE(m_peer.waitForInputLink());
    const MidiBytes song[] = {
        {0xC0, 5, 0, 0},  {0x90, 60, 100, 0}, {0xB0, 7, 90, 0},  {0xE0, 0, 0x40, 0},
        {0x80, 60, 0, 0}, {0xD0, 30, 0, 0},   {0xB0, 123, 0, 0}, {0xFF, 0, 0, 0},
    };
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_peer.clearEvents();
        const std::uint64_t before = m_peer.xruns();
        for (const auto& bytes : song) {
            const auto record = messageRecord(m_app, bytes);
            ASSERT_EQ(m_rt.send(&record, 1, 0), rcOk);
        }
        const auto got = m_peer.waitForEvents(std::size(song), std::chrono::seconds(3));
        if (m_peer.settledXruns() != before)
            continue;
        ASSERT_EQ(got.size(), std::size(song));
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, song[i]) << i;
            EXPECT_EQ(got[i].size, midiMessageLength(song[i][0])) << i;
        }
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST_F(JackBackendTest, WhatTheLinkedPortPlaysCanBeRetrievedInOrder)
{
    ASSERT_EQ(m_rt.addLink(m_peerOut.number, m_app, 0, 0), rcOk);
    ASSERT_EQ(m_rt.enableInstance(m_peerOut.number, 2), rcOk);
    const MidiBytes played[] = {
        {0x90, 64, 80, 0}, {0x90, 67, 80, 0}, {0x80, 64, 0, 0}, {0xF8, 0, 0, 0}};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::uint64_t before = m_peer.xruns();
        std::uint32_t frame = m_peer.frameTime() + 4 * m_peer.period();
        for (const auto& bytes : played) {
            m_peer.play({frame, bytes, static_cast<std::uint32_t>(midiMessageLength(bytes[0]))});
            frame += 300;
        }
        const auto got = retrieveUpTo(std::size(played), std::chrono::seconds(3));
        if (m_peer.settledXruns() != before) {
            // What a disturbed cycle delivered late must not open the next attempt.
            retrieveUpTo(SIZE_MAX, std::chrono::milliseconds(300));
            continue;
        }
        ASSERT_EQ(got.size(), std::size(played));
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], played[i]) << i;
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
}

TEST_F(JackBackendTest, RemovingTheLinkDisconnects)
{
    ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk);
    ASSERT_EQ(m_rt.enableInstance(m_peerIn.number, 1), rcOk);
    ASSERT_EQ(m_rt.addLink(m_peerOut.number, m_app, 0, 0), rcOk);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        ASSERT_EQ(m_rt.removeLink(m_app, m_peerIn.number, 0, 0), rcOk);
        m_peer.clearEvents();
        const std::uint64_t before = m_peer.xruns();
        // Nothing reaches the peer after the removal; a second link path proves the server
        // alive.
        const auto dropped = messageRecord(m_app, {0x90, 1, 1, 0});
        ASSERT_EQ(m_rt.send(&dropped, 1, 0), rcOk);
        ASSERT_EQ(m_rt.addLink(m_app, m_peerIn.number, 0, 0), rcOk);
        ASSERT_TRUE(m_peer.waitForInputLink());
        const auto passed = messageRecord(m_app, {0x90, 2, 2, 0});
        ASSERT_EQ(m_rt.send(&passed, 1, 0), rcOk);
        const auto got = m_peer.waitForEvents(1, std::chrono::seconds(3));
        if (m_peer.settledXruns() != before)
            continue;
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got.front().bytes, (MidiBytes{0x90, 2, 2, 0}));
        return;
    }
    GTEST_SKIP() << "every attempt was disturbed by xruns";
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
