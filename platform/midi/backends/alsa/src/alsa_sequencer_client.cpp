/*
 * Joins the ALSA sequencer as one client with a single port, and lists, subscribes to, sends to
 * and receives from the ports of other clients. open makes the handle, the port and the wake-up
 * eventfd before it starts the reader thread, so readerLoop finds them ready. Incoming events pass
 * from poll through fromAlsaEvent into a batch and on to the delivery function; outgoing bytes
 * pass through toAlsaEvent straight to the addressed port. Once the reader runs, m_mutex guards
 * the handle it shares with callers, and it is released before either callback is called.
 */
#include "tfplatform/midi/alsa/alsa_sequencer_client.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tf::platform::midi::alsa {

namespace {

constexpr const char* sequencerDevice = "/dev/snd/seq";

// libasound prints configuration and device errors itself; a library of ours never prints,
// and every error that matters is seen through return codes.
extern "C" void ignoreLibasoundError(const char*, int, const char*, int, const char*, ...) {}

// The handler is global to libasound, so one installation serves all clients in the process. It
// has to be in place before snd_seq_open, whose failures would otherwise be printed.
void silenceLibasound()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreLibasoundError); });
}

// The sequencer's query and subscription records, freed when they go; empty when the
// allocation failed.
template <typename Record, int (*allocate)(Record**), void (*freeRecord)(Record*)>
posix::CHandle<Record, freeRecord> allocateRecord() noexcept
{
    Record* record = nullptr;
    if (allocate(&record) < 0)
        record = nullptr;
    return posix::CHandle<Record, freeRecord>(record);
}

// Both bits of a pair are needed: the plain capability allows the access itself, the SUBS one
// allows a subscription to be made for it.
constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

} // namespace

// Through ports are moved to the front and both groups keep their order: A, Through, B becomes
// Through, A, B. System ports and ports usable in neither direction are left out.
std::vector<AlsaPortInfo> devicePorts(const std::vector<AlsaPortInfo>& ports)
{
    std::vector<AlsaPortInfo> result;
    for (const auto& port : ports)
        if (!port.isSystem() && (port.canSend || port.canReceive))
            result.push_back(port);
    std::stable_partition(result.begin(), result.end(),
                          [](const AlsaPortInfo& p) { return p.isThrough(); });
    return result;
}

std::unique_ptr<AlsaSequencerClient> AlsaSequencerClient::open(const std::string& clientName,
                                                               Delivery deliver,
                                                               std::string& reason,
                                                               PortsChanged portsChanged)
{
    // Both access rights are tested because the handle is opened for input and output. Testing the
    // device first gives a clearer reason than the library's error code would.
    if (::access(sequencerDevice, R_OK | W_OK) != 0) {
        reason = std::string("no ALSA sequencer (") + sequencerDevice +
                 (errno == ENOENT ? " does not exist)" : " cannot be opened)");
        return nullptr;
    }
    silenceLibasound();
    snd_seq_t* opened = nullptr;
    // Non-blocking mode matters to readerLoop: it reads until the library reports nothing waiting,
    // and it does so holding m_mutex. A blocking read there would shut out send, subscribe and
    // otherPorts.
    if (const int rc = snd_seq_open(&opened, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        rc < 0) {
        reason = std::string("cannot open the ALSA sequencer: ") + snd_strerror(rc);
        return nullptr;
    }
    SequencerHandle seq(opened);
    snd_seq_set_client_name(seq.get(), clientName.c_str());
    // This one port serves both directions and all subscriptions, so it carries the read and the
    // write capabilities together.
    const int port =
        snd_seq_create_simple_port(seq.get(), "Tonfolio Sequencer Instance", readable | writable,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    posix::FileDescriptor wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (port < 0 || !wakeFd) {
        reason = "cannot create the ALSA sequencer port";
        return nullptr;
    }
    // Without the announcements the list would only be as fresh as the start; that is
    // worth no failure.
    snd_seq_connect_from(seq.get(), port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    std::unique_ptr<AlsaSequencerClient> client(new AlsaSequencerClient(
        std::move(seq), port, std::move(wakeFd), std::move(deliver), std::move(portsChanged)));
    // Started last, on the finished object. The raw pointer stays valid because the client lives
    // on the heap and its destructor joins the thread. If the thread cannot be created, m_reader
    // is not joinable and destruction skips the join.
    client->m_reader = std::thread([c = client.get()] { c->readerLoop(); });
    return client;
}

// The client id is asked of m_seq, since the parameter seq has been moved from by then; m_seq must
// therefore be initialised before m_clientId.
AlsaSequencerClient::AlsaSequencerClient(SequencerHandle seq, int portId,
                                         posix::FileDescriptor wakeFd, Delivery deliver,
                                         PortsChanged portsChanged)
    : m_seq(std::move(seq)), m_deliver(std::move(deliver)), m_portsChanged(std::move(portsChanged)),
      m_clientId(snd_seq_client_id(m_seq.get())), m_portId(portId), m_wakeFd(std::move(wakeFd))
{
}

AlsaSequencerClient::~AlsaSequencerClient()
{
    stopReading();
}

// Nothing reads the eventfd back, so it stays readable once written: a wake-up sent before the
// reader reaches poll is not lost. A second call finds the thread no longer joinable and does
// nothing. Must not be called from within a callback, as the reader would then be joining itself.
void AlsaSequencerClient::stopReading() noexcept
{
    if (m_reader.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd.get(), &one, sizeof one);
        m_reader.join();
    }
}

// Walks all clients and, within each, its ports. The lock is held for the whole walk, so sends and
// the reader wait until the list is complete. An empty result can also mean that a record could
// not be allocated.
std::vector<AlsaPortInfo> AlsaSequencerClient::otherPorts() const
{
    std::vector<AlsaPortInfo> result;
    std::lock_guard lock(m_mutex);
    const auto clientRecord = allocateRecord<snd_seq_client_info_t, snd_seq_client_info_malloc,
                                             snd_seq_client_info_free>();
    const auto portRecord =
        allocateRecord<snd_seq_port_info_t, snd_seq_port_info_malloc, snd_seq_port_info_free>();
    if (!clientRecord || !portRecord)
        return result;
    snd_seq_client_info_t* clientInfo = clientRecord.get();
    snd_seq_port_info_t* portInfo = portRecord.get();
    // The query returns the next id above the one in the record, so -1 starts at the first client.
    // The port number is put back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(m_seq.get(), clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        if (client == m_clientId)
            continue;
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(m_seq.get(), portInfo) >= 0) {
            const unsigned int caps = snd_seq_port_info_get_capability(portInfo);
            if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                continue;
            AlsaPortInfo info;
            info.client = client;
            info.port = snd_seq_port_info_get_port(portInfo);
            info.clientName = snd_seq_client_info_get_name(clientInfo);
            info.portName = snd_seq_port_info_get_name(portInfo);
            // Seen from the other port: one that can be read and subscribed to can send to us.
            // Comparing with the full mask rejects a port that has just one of the two bits.
            info.canSend = (caps & readable) == readable;
            info.canReceive = (caps & writable) == writable;
            result.push_back(std::move(info));
        }
    }
    return result;
}

// Common path of the four public calls below, which differ in which end is our port and in whether
// the link is made or broken. Ids are narrowed to the unsigned char fields of the ALSA address.
bool AlsaSequencerClient::subscribe(int senderClient, int senderPort, int destClient, int destPort,
                                    bool connect)
{
    const auto record = allocateRecord<snd_seq_port_subscribe_t, snd_seq_port_subscribe_malloc,
                                       snd_seq_port_subscribe_free>();
    if (!record)
        return false;
    snd_seq_port_subscribe_t* subscription = record.get();
    const snd_seq_addr_t sender{static_cast<unsigned char>(senderClient),
                                static_cast<unsigned char>(senderPort)};
    const snd_seq_addr_t dest{static_cast<unsigned char>(destClient),
                              static_cast<unsigned char>(destPort)};
    snd_seq_port_subscribe_set_sender(subscription, &sender);
    snd_seq_port_subscribe_set_dest(subscription, &dest);
    int rc = 0;
    {
        std::lock_guard lock(m_mutex);
        rc = connect ? snd_seq_subscribe_port(m_seq.get(), subscription)
                     : snd_seq_unsubscribe_port(m_seq.get(), subscription);
    }
    // Connecting twice counts as success, so callers need not track existing links. When
    // disconnecting, any error gives false, which the two noexcept callers ignore.
    return rc == 0 || (connect && rc == -EBUSY); // EBUSY: already subscribed
}

bool AlsaSequencerClient::subscribeTo(int client, int port)
{
    return subscribe(m_clientId, m_portId, client, port, true);
}
void AlsaSequencerClient::unsubscribeTo(int client, int port) noexcept
{
    subscribe(m_clientId, m_portId, client, port, false);
}
bool AlsaSequencerClient::subscribeFrom(int client, int port)
{
    return subscribe(client, port, m_clientId, m_portId, true);
}
void AlsaSequencerClient::unsubscribeFrom(int client, int port) noexcept
{
    subscribe(client, port, m_clientId, m_portId, false);
}

// Names the destination explicitly instead of addressing the subscribers, so a message reaches one
// port even while several are subscribed to ours. False means that the bytes have no ALSA form or
// that the output failed.
bool AlsaSequencerClient::send(int client, int port, const MidiBytes& bytes) noexcept
{
    snd_seq_event_t event;
    // toAlsaEvent fills in just the fields its message needs; the rest must already be zero.
    snd_seq_ev_clear(&event);
    if (!toAlsaEvent(bytes, event))
        return false;
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(m_portId));
    snd_seq_ev_set_dest(&event, static_cast<unsigned char>(client),
                        static_cast<unsigned char>(port));
    // Direct events bypass the sequencer's queues, and the output call below bypasses the
    // library's output buffer, so no flush is needed.
    snd_seq_ev_set_direct(&event);
    std::lock_guard lock(m_mutex);
    return snd_seq_event_output_direct(m_seq.get(), &event) >= 0;
}

// Reader thread: sleeps in poll() until events come or the destructor writes the eventfd.
void AlsaSequencerClient::readerLoop() noexcept
{
    std::vector<pollfd> fds;
    try {
        std::lock_guard lock(m_mutex);
        const int count = snd_seq_poll_descriptors_count(m_seq.get(), POLLIN);
        // One extra slot: index 0 is for the wake-up eventfd, and ALSA's descriptors follow from
        // index 1.
        fds.resize(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(m_seq.get(), fds.data() + 1, static_cast<unsigned int>(count),
                                 POLLIN);
    } catch (...) {
        return; // out of memory at start: nothing is received
    }
    fds[0] = {m_wakeFd.get(), POLLIN, 0};

    struct Received {
        int client;
        int port;
        MidiBytes bytes;
    };
    std::array<Received, 64> batch{};
    for (;;) {
        // A signal merely causes an extra pass, which ends as soon as the input call has nothing
        // to give.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        bool portsChanged = false;
        // Drains everything before the next poll, because the library may have read events into
        // its own buffer, where poll cannot see them. With 150 messages waiting the rounds take
        // 64, 64 and 22; the short round shows that the input is empty.
        for (;;) {
            std::size_t count = 0;
            {
                std::lock_guard lock(m_mutex);
                snd_seq_event_t* event = nullptr;
                while (count < batch.size()) {
                    const int rc = snd_seq_event_input(m_seq.get(), &event);
                    if (rc == -ENOSPC)
                        continue; // the kernel dropped events on overrun; go on
                    if (rc < 0 || !event)
                        break;
                    // Other announcements, including those about our own client, are not port
                    // changes and have no MIDI form, so fromAlsaEvent drops them.
                    if (announcesOtherPorts(*event))
                        portsChanged = true;
                    else if (const auto bytes = fromAlsaEvent(*event))
                        batch[count++] = {event->source.client, event->source.port, *bytes};
                }
            }
            // Delivered without our lock: the receiver may take locks of its own.
            for (std::size_t i = 0; i < count; ++i) {
                try {
                    if (m_deliver)
                        m_deliver(batch[i].client, batch[i].port, batch[i].bytes);
                } catch (...) {
                    // the receiver could not take it: that message is lost, the next ones not
                }
            }
            if (count < batch.size())
                break;
        }
        // Many announcements in one wake-up lead to a single call, made after the messages are
        // delivered. It runs without m_mutex, so the function may call otherPorts, which takes
        // that lock.
        if (portsChanged && m_portsChanged) {
            try {
                m_portsChanged();
            } catch (const std::exception&) {
                // the list stays as it was until the next announcement
            }
        }
    }
}

// Reader thread. A client or port of another program came, went or changed.
bool AlsaSequencerClient::announcesOtherPorts(const snd_seq_event_t& event) const noexcept
{
    if (event.source.client != SND_SEQ_CLIENT_SYSTEM)
        return false;
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        // The source is the system client; the client concerned is in the event's data. Leaving
        // out our own id keeps our own port changes from triggering a new listing.
        return event.data.addr.client != m_clientId;
    default:
        return false;
    }
}

} // namespace tf::platform::midi::alsa
