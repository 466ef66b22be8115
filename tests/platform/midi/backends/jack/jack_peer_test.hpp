#pragma once

#include "../subsystem_client.hpp"
#include "jack_peer.hpp"

#include "tfplatform/midi/subsystem.hpp"
#include "tfplatform/midi/virtual_backend.hpp"

#include <gtest/gtest.h>

namespace tf::test {

// A suite beside a second JACK client, whose two ports the subsystem lists as devices, on
// the real devices and the steady clock. Skipped where no JACK server runs.
class JackPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_peer.ok())
            GTEST_SKIP() << "no JACK server (scripts/jack-test-server start runs one)";
        platform::midi::VirtualBackend::configure({{}, {}, nullptr, false});
        auto& subsystem = platform::midi::Subsystem::instance();
        const auto in = waitForHardware(subsystem, m_peer.inName());
        const auto out = waitForHardware(subsystem, m_peer.outName());
        ASSERT_TRUE(in && out) << "JACK endpoints missing";
        m_peerIn = *in;
        m_peerOut = *out;
    }

    JackPeer m_peer;
    HardwareInstance m_peerIn;  // the peer's "in": what is played on it, it records
    HardwareInstance m_peerOut; // the peer's "out": what it plays comes in from it
};

} // namespace tf::test
