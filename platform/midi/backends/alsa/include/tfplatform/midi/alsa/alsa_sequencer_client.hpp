#pragma once

#include "tfplatform/midi/alsa/alsa_translation.hpp"
#include "tfplatform/posix/c_handle.hpp"
#include "tfplatform/posix/file_descriptor.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tf::platform::midi::alsa {

// Closing the handle takes our client out of the sequencer with its port and subscriptions.
using SequencerHandle = posix::CHandle<snd_seq_t, snd_seq_close>;

// A port of another ALSA sequencer client.
struct AlsaPortInfo {
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
    bool canSend = false;    // readable with subscription: it produces MIDI we can take in
    bool canReceive = false; // writable with subscription: it plays what we send

    std::string name() const { return clientName + ":" + portName; }
    bool isSystem() const { return client == SND_SEQ_CLIENT_SYSTEM; }
    bool isThrough() const { return clientName == "Midi Through"; }
};

// The ports a program offers as MIDI devices, in the order they are listed: the kernel's
// "Midi Through" ports first, so that a real device (or the built-in synthesizer after
// them) is the last and becomes the default; the System client's timer and announcement
// ports and ports nobody may subscribe to are left out.
std::vector<AlsaPortInfo> devicePorts(const std::vector<AlsaPortInfo>& ports);

// Our client of the ALSA sequencer, with one port for both directions. Sending is a direct
// event to the chosen port (no queue: the sequencer times its sends itself). Received events
// are read by a thread of ours that blocks in poll() with an eventfd that wakes it to stop.
// The port also listens to the System client's announcements, so that clients and ports
// that come, go or change are told (portsChanged) as they happen.
class AlsaSequencerClient {
public:
    using Delivery = std::function<void(int client, int port, const MidiBytes& bytes)>;
    using PortsChanged = std::function<void()>;

    // nullptr with the reason when there is no sequencer (no /dev/snd/seq on this machine).
    // Both functions are called on the reader thread, never with a lock of ours held.
    static std::unique_ptr<AlsaSequencerClient> open(const std::string& clientName,
                                                     Delivery deliver, std::string& reason,
                                                     PortsChanged portsChanged = {});
    ~AlsaSequencerClient();

    // Ends the reader thread: no delivery or ports-changed call runs after it returns, so
    // an owner may take down what those functions use. Idempotent; the destructor calls it.
    void stopReading() noexcept;

    AlsaSequencerClient(const AlsaSequencerClient&) = delete;
    AlsaSequencerClient& operator=(const AlsaSequencerClient&) = delete;

    int clientId() const { return m_clientId; }
    int portId() const { return m_portId; }

    // Every port of every other client, in the sequencer's order.
    std::vector<AlsaPortInfo> otherPorts() const;

    // Subscriptions: our port to theirs (to play on it), theirs to ours (to take it in).
    bool subscribeTo(int client, int port);
    void unsubscribeTo(int client, int port) noexcept;
    bool subscribeFrom(int client, int port);
    void unsubscribeFrom(int client, int port) noexcept;

    // Any thread; never blocks (the event is dropped when the kernel's pool is full).
    bool send(int client, int port, const MidiBytes& bytes) noexcept;

private:
    AlsaSequencerClient(SequencerHandle seq, int portId, posix::FileDescriptor wakeFd,
                        Delivery deliver, PortsChanged portsChanged);
    bool subscribe(int senderClient, int senderPort, int destClient, int destPort, bool connect);
    void readerLoop() noexcept;
    bool announcesOtherPorts(const snd_seq_event_t& event) const noexcept;

    SequencerHandle m_seq;
    Delivery m_deliver;
    PortsChanged m_portsChanged;
    int m_clientId = -1;
    int m_portId = -1;
    posix::FileDescriptor m_wakeFd; // written by the destructor to end the reader's poll()
    mutable std::mutex m_mutex;     // the sequencer handle is shared by the reader and the senders
    std::thread m_reader;
};

} // namespace tf::platform::midi::alsa
