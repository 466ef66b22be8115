// The sequencer and a port of a second sequencer client that starts after it: listed,
// played to, gone when that client ends (the sequencer runs on), played to again under its
// old number when a client of that name comes back. Runs where /dev/snd/seq is (the virtual
// machine of scripts/alsa-vm-test).
#include "../sequencer_client.hpp"

#include "tfmidi/track_chunk.hpp"
#include "tfplatform/midi/virtual_backend.hpp"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace tf::platform::midi {
namespace {

// Another program's client with one port that plays what it is sent.
class AlsaPeer {
public:
    explicit AlsaPeer(const char* clientName)
    {
        if (snd_seq_open(&m_seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            m_seq = nullptr;
            return;
        }
        snd_seq_set_client_name(m_seq, clientName);
        m_port = snd_seq_create_simple_port(
            m_seq, "late port", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        m_name = std::string(clientName) + ":late port";
    }
    ~AlsaPeer()
    {
        if (m_seq)
            snd_seq_close(m_seq);
    }
    AlsaPeer(const AlsaPeer&) = delete;
    AlsaPeer& operator=(const AlsaPeer&) = delete;

    bool ok() const { return m_seq != nullptr && m_port >= 0; }
    const std::string& name() const { return m_name; }

    // Whether a Note On of `key` arrives within five seconds.
    bool hears(unsigned char key)
    {
        pollfd fd{};
        snd_seq_poll_descriptors(m_seq, &fd, 1, POLLIN);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(m_seq, &event) >= 0 && event)
                if (event->type == SND_SEQ_EVENT_NOTEON && event->data.note.note == key)
                    return true;
            ::poll(&fd, 1, 50);
        }
        return false;
    }

private:
    snd_seq_t* m_seq = nullptr;
    int m_port = -1;
    std::string m_name;
};

TEST(AlsaHotplugTest, APortThatComesLaterIsListedPlayedToAndGoneWhenItsClientEnds)
{
    if (::access("/dev/snd/seq", F_OK) != 0)
        GTEST_SKIP() << "no /dev/snd/seq here (scripts/alsa-vm-test runs this)";
    VirtualBackend::configure({{}, {}, nullptr, false}); // real devices, steady clock
    tf::test::Handler handler;
    RTMidiSequencer sequencer(&handler);
    std::unique_ptr<SequencerInfo> before(sequencer.getSequencerInfo());

    auto late = std::make_unique<AlsaPeer>("tf-late");
    ASSERT_TRUE(late->ok());
    const auto number = tf::test::waitForListing(sequencer, late->name());
    ASSERT_TRUE(number) << late->name() << " was not listed";
    std::unique_ptr<SequencerInfo> after(sequencer.getSequencerInfo());
    ASSERT_EQ(after->instanceCount, before->instanceCount + 1);
    for (int i = 0, j = 0; i < before->instanceCount; ++i, ++j) {
        if (after->instances[j].instanceId == *number)
            ++j;
        EXPECT_EQ(after->instances[j].instanceId, before->instances[i].instanceId)
            << before->instances[i].instanceName;
    }

    // The input: the kernel's through port (its name cut to the 31 bytes a name holds).
    const SequencerInfo::Instance* end = after->instances + after->instanceCount;
    const SequencerInfo::Instance* through =
        std::find_if(static_cast<const SequencerInfo::Instance*>(after->instances), end,
                     [](const auto& i) { return i.instanceName.starts_with("Midi Through:"); });
    ASSERT_NE(through, end);
    sequencer.open({*number, 1, 0, late->name()}, *through, 0);
    MidiTrackChunk track;
    track.append(tf::test::noteOn(0, 60));
    sequencer.setMidiTrackChunk(track);
    ASSERT_TRUE(handler.waitFor(false, 18));
    sequencer.play();
    ASSERT_TRUE(handler.waitFor(true, 1));
    EXPECT_TRUE(late->hears(60));

    const std::string name = late->name();
    late.reset();
    EXPECT_TRUE(tf::test::waitForListing(sequencer, name, false)) << name << " is still listed";
    // The sequencer runs on: the stop's silencing goes nowhere, its positions still come.
    const std::size_t positions = handler.positions();
    sequencer.stop();
    ASSERT_TRUE(handler.waitFor(false, positions + 17));

    late = std::make_unique<AlsaPeer>("tf-late");
    ASSERT_TRUE(late->ok());
    EXPECT_EQ(tf::test::waitForListing(sequencer, name), number);
    sequencer.play();
    ASSERT_TRUE(handler.waitFor(true, 2));
    EXPECT_TRUE(late->hears(60)) << "the subscription was not made again";
    sequencer.unsetMidiTrackChunk();
    sequencer.waitForThreadEnd();
    sequencer.close();
}

} // namespace
} // namespace tf::platform::midi
