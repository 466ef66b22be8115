/*
 * Runs one JACK client that carries short MIDI messages between the program's threads and JACK's
 * process callback. Senders queue timed records in one ring under a mutex, and the callback writes
 * each into its output port at the right frame. Incoming events cross a second ring to a reader
 * thread, which hands them to the delivery function. One semaphore wakes that reader for events,
 * port changes, shutdown and stopping; flags and ring contents tell it which. open() returns a
 * client only once the callback has run, and ports are made on first connect.
 */
#include "tfplatform/midi/jack/jack_midi_client.hpp"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace tf::platform::midi::jack {

namespace {

// Sizes the rings but is no exact limit: jack_ringbuffer_create rounds the bytes up to a power of
// two and keeps one byte unused.
constexpr std::size_t ringRecords = 4096;
// Cycles that process() must have run before open() returns; after that it stops counting and
// posting m_running.
constexpr int runningCycles = 2;

// Plain records: what crosses between the callback and our threads.
struct SendRecord {
    jack_time_t time; // microseconds on JACK's clock
    std::uint32_t port;
    // Taken from the status byte by midiMessageLength(); process() writes just this many of the
    // bytes.
    std::uint32_t length;
    MidiBytes bytes;
};
struct ReceiveRecord {
    std::uint32_t port;
    // Absolute frame on JACK's frame clock, not an offset within the cycle.
    std::uint32_t frame;
    MidiBytes bytes;
};

// The handlers belong to the whole process, so they are set once, and before the first open,
// because a failing open already prints.
void silenceLibjack()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    });
}

// libjack reports why an open failed in status bits; this turns them into a sentence.
std::string openFailure(jack_status_t status)
{
    // Several bits can be set at once, so the specific causes are tested first and the last
    // sentence covers what is left.
    if (status & JackServerFailed)
        return "no JACK server is running";
    if (status & JackVersionError)
        return "the JACK server speaks another protocol version";
    if (status & JackShmFailure)
        return "cannot reach JACK's shared memory";
    if (status & JackNameNotUnique)
        return "the JACK client name is taken";
    return "cannot open a JACK client";
}

} // namespace

// On failure this returns null with the reason filled in. Once result exists it owns the handle
// and the reader thread, so each later early return cleans up through the destructor.
std::unique_ptr<JackMidiClient> JackMidiClient::open(const std::string& clientName,
                                                     JackDelivery deliver, std::string& reason,
                                                     PortsChanged portsChanged)
{
    silenceLibjack();
    jack_status_t status{};
    // JackNoStartServer makes the open fail when no server runs, rather than launching one.
    JackClientHandle handle(jack_client_open(clientName.c_str(), JackNoStartServer, &status));
    if (!handle) {
        reason = openFailure(status);
        return nullptr;
    }
    // Kept as a plain pointer because the handle is moved away in the next statement.
    jack_client_t* client = handle.get();
    std::unique_ptr<JackMidiClient> result(
        new JackMidiClient(std::move(handle), std::move(deliver), std::move(portsChanged)));
    if (!result->m_sendRing || !result->m_receiveRing) {
        reason = "out of memory for the JACK ring buffers";
        return nullptr;
    }
    // See the header: a noexcept here would turn libjack's thread cancellation into a crash.
    static_assert(!noexcept(onProcess(0, nullptr)) && !noexcept(onXrun(nullptr)) &&
                  !noexcept(onShutdown(nullptr)) && !noexcept(onPortRegistration(0, 0, nullptr)));
    // Callbacks have to be set before jack_activate. They receive the object's heap address, which
    // stays the same when the unique_ptr is returned.
    jack_set_process_callback(client, &JackMidiClient::onProcess, result.get());
    jack_set_xrun_callback(client, &JackMidiClient::onXrun, result.get());
    jack_on_shutdown(client, &JackMidiClient::onShutdown, result.get());
    jack_set_port_registration_callback(client, &JackMidiClient::onPortRegistration, result.get());
    if (jack_activate(client) != 0) {
        reason = "cannot activate the JACK client";
        return nullptr;
    }
    // A new client takes part in the graph from a later cycle on, and its frame clock is
    // valid only then: until then, ports would drop what passes and times would be wrong.
    timespec deadline{};
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so the five seconds cover the whole
    // wait and do not start again at each wakeup.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    while (result->m_cycles.load() < runningCycles) {
        // Only a timeout gives up; a wait interrupted by a signal just reads the cycle count
        // again.
        if (sem_timedwait(result->m_running.get(), &deadline) != 0 && errno == ETIMEDOUT) {
            reason = "the JACK server does not run our client";
            return nullptr;
        }
    }
    return result;
}

// A ring that could not be created stays null here, and open() checks for that before activating,
// so the callback never meets one. The reader may start regardless, since it tests m_stopping
// before it touches a ring.
JackMidiClient::JackMidiClient(JackClientHandle client, JackDelivery deliver,
                               PortsChanged portsChanged)
    : m_client(std::move(client)), m_deliver(std::move(deliver)),
      m_portsChanged(std::move(portsChanged)),
      m_sendRing(jack_ringbuffer_create(ringRecords * sizeof(SendRecord))),
      m_receiveRing(jack_ringbuffer_create(ringRecords * sizeof(ReceiveRecord)))
{
    // Locked into memory so that the callback never takes a page fault on them.
    if (m_sendRing)
        jack_ringbuffer_mlock(m_sendRing.get());
    if (m_receiveRing)
        jack_ringbuffer_mlock(m_receiveRing.get());
    m_reader = std::thread([this] { readerLoop(); });
}

JackMidiClient::~JackMidiClient()
{
    // 1. No more callbacks, the reader ended. 2. Leave the server. 3. The rings and
    // semaphores go with the members.
    stopReading();
    m_client.reset();
}

// The order matters: deactivating first ends the process callbacks, and the flag is set before the
// post so that the woken reader sees it. A second call finds no joinable thread and does nothing.
// It must not run on the reader thread, which cannot join itself.
void JackMidiClient::stopReading() noexcept
{
    if (!m_reader.joinable())
        return;
    jack_deactivate(m_client.get());
    m_stopping.store(true);
    sem_post(m_received.get());
    m_reader.join();
}

std::string JackMidiClient::clientName() const
{
    return jack_get_client_name(m_client.get());
}
std::uint32_t JackMidiClient::sampleRate() const
{
    return jack_get_sample_rate(m_client.get());
}
std::uint32_t JackMidiClient::bufferSize() const
{
    return jack_get_buffer_size(m_client.get());
}
std::uint32_t JackMidiClient::frameTime() const noexcept
{
    return jack_frame_time(m_client.get());
}
// The result is a 32-bit count that wraps, at 48000 Hz after about 24.9 hours, so compare two
// frames by their signed difference, as process() does.
std::uint32_t JackMidiClient::frameAt(std::uint64_t jackMicros) const noexcept
{
    return jack_time_to_frames(m_client.get(), jackMicros);
}

namespace {
JackPortInfo portInfo(const char* name, int flags)
{
    // JACK names directions from the owner's side: another client's output port is what
    // connectInput() takes as its source.
    return {name, (flags & JackPortIsOutput) != 0, (flags & JackPortIsInput) != 0};
}
} // namespace

// The server's list can lag behind the registration callbacks, so the result is that list
// corrected by the news kept in m_registrations.
std::vector<JackPortInfo> JackMidiClient::otherMidiPorts() const
{
    std::vector<JackPortInfo> result;
    // JACK returns null, not an empty array, when no port matches; otherwise the array ends with a
    // null pointer and is released with jack_free.
    const posix::CHandle<const char*, jack_free> names(
        jack_get_ports(m_client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, 0));
    if (names) {
        for (const char** name = names.get(); *name; ++name) {
            jack_port_t* port = jack_port_by_name(m_client.get(), *name);
            // A port can vanish between the listing and this lookup, which then gives null.
            if (!port || jack_port_is_mine(m_client.get(), port))
                continue;
            result.push_back(portInfo(*name, jack_port_flags(port)));
        }
    }
    std::lock_guard lock(m_registrationMutex);
    // News the list already agrees with is forgotten. Other news overrides the list and is kept
    // for the next call: a port reported as gone but still listed is taken out of the result each
    // time until the list drops it.
    std::erase_if(m_registrations, [&](const Registration& news) {
        const auto listed =
            std::find_if(result.begin(), result.end(),
                         [&](const JackPortInfo& port) { return port.name == news.port.name; });
        if ((listed != result.end()) == news.registered)
            return true; // the list shows it now
        if (news.registered)
            result.push_back(news.port);
        else
            result.erase(listed);
        return false;
    });
    return result;
}

// Makes the port on first use and returns the same one afterwards. The mutex keeps two threads
// from registering one name twice. If JACK refuses, null is stored, so a later call tries again.
jack_port_t* JackMidiClient::registerPort(std::array<std::atomic<jack_port_t*>, maxPorts>& ports,
                                          std::size_t port, bool output)
{
    if (port >= maxPorts)
        return nullptr;
    std::lock_guard lock(m_portMutex);
    if (jack_port_t* existing = ports[port].load())
        return existing;
    // Names count from one: index 0 becomes midi_out_1 or midi_in_1.
    const std::string name = (output ? "midi_out_" : "midi_in_") + std::to_string(port + 1);
    jack_port_t* made = jack_port_register(m_client.get(), name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                           output ? JackPortIsOutput : JackPortIsInput, 0);
    // Ports stay registered for the client's life: the callback may be reading them.
    ports[port].store(made, std::memory_order_release);
    return made;
}

// Gives an empty string for an index out of range or a port not made yet, which the disconnect
// methods take as nothing to do.
std::string JackMidiClient::portName(const std::array<std::atomic<jack_port_t*>, maxPorts>& ports,
                                     std::size_t port)
{
    jack_port_t* p = port < maxPorts ? ports[port].load() : nullptr;
    return p ? jack_port_name(p) : std::string();
}

std::string JackMidiClient::outputPortName(std::size_t port) const
{
    return portName(m_outputs, port);
}
std::string JackMidiClient::inputPortName(std::size_t port) const
{
    return portName(m_inputs, port);
}

bool JackMidiClient::connectOutput(std::size_t port, const std::string& target)
{
    jack_port_t* ours = registerPort(m_outputs, port, true);
    if (!ours)
        return false;
    const int rc = jack_connect(m_client.get(), jack_port_name(ours), target.c_str());
    // EEXIST means the two ports are already connected, so repeating a connect succeeds.
    return rc == 0 || rc == EEXIST;
}

// Waits until the callback has emptied the send ring and passed it on. Both waits share one 200 ms
// limit and end early on shutdown; other threads that keep sending can use up the whole limit.
void JackMidiClient::drainSends() noexcept
{
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(200);
    const auto waiting = [&] {
        return !m_shutdown.load() && std::chrono::steady_clock::now() < deadline;
    };
    // A message is taken from the ring one period after its send time ...
    while (jack_ringbuffer_read_space(m_sendRing.get()) > 0 && waiting())
        std::this_thread::sleep_for(milliseconds(1));
    // ... and reaches the peer in the cycle that took it; let that cycle finish.
    const std::uint64_t cycle = m_cyclesDone.load();
    // m_cyclesDone rises near the start of process(), so one more only shows that another callback
    // began. With 100 read here, reaching 102 proves that callback 101 has returned.
    while (m_cyclesDone.load() < cycle + 2 && waiting())
        std::this_thread::sleep_for(milliseconds(1));
}

void JackMidiClient::disconnectOutput(std::size_t port, const std::string& target) noexcept
{
    // Messages already queued would miss the target if the connection went first.
    drainSends();
    const std::string ours = outputPortName(port);
    if (!ours.empty())
        jack_disconnect(m_client.get(), ours.c_str(), target.c_str());
}

bool JackMidiClient::connectInput(std::size_t port, const std::string& source)
{
    jack_port_t* ours = registerPort(m_inputs, port, false);
    if (!ours)
        return false;
    // jack_connect takes the source first, so the arguments are swapped compared with
    // connectOutput().
    const int rc = jack_connect(m_client.get(), source.c_str(), jack_port_name(ours));
    return rc == 0 || rc == EEXIST;
}

void JackMidiClient::disconnectInput(std::size_t port, const std::string& source) noexcept
{
    const std::string ours = inputPortName(port);
    if (!ours.empty())
        jack_disconnect(m_client.get(), source.c_str(), ours.c_str());
}

// Turns an age into a time on JACK's clock: at 5,000,000 an age of 2,000 gives 4,998,000. Negative
// ages count as zero, and an age beyond the clock gives 0 because the unsigned subtraction would
// wrap.
bool JackMidiClient::send(std::size_t port, const MidiBytes& bytes, std::int64_t ageMicros) noexcept
{
    const jack_time_t now = jack_get_time();
    const auto age = static_cast<jack_time_t>(std::max<std::int64_t>(ageMicros, 0));
    return sendAt(port, bytes, now > age ? now - age : 0);
}

// True means queued, not delivered: process() can still discard the message. Of the refusals, only
// a full ring counts in m_dropped.
bool JackMidiClient::sendAt(std::size_t port, const MidiBytes& bytes,
                            std::uint64_t jackMicros) noexcept
{
    if (port >= maxPorts || m_shutdown.load())
        return false;
    const SendRecord record{jackMicros, static_cast<std::uint32_t>(port),
                            static_cast<std::uint32_t>(midiMessageLength(bytes[0])), bytes};
    // JACK's ring allows one writer and one reader without locks. The mutex makes all senders act
    // as one writer, while the callback reads without it.
    std::lock_guard lock(m_sendMutex);
    // Checked first because a partial write would shift the start of every later record.
    if (jack_ringbuffer_write_space(m_sendRing.get()) < sizeof record) {
        ++m_dropped;
        return false;
    }
    jack_ringbuffer_write(m_sendRing.get(), reinterpret_cast<const char*>(&record), sizeof record);
    return true;
}

int JackMidiClient::onProcess(std::uint32_t frames, void* self)
{
    static_cast<JackMidiClient*>(self)->process(frames);
    // A nonzero result would tell JACK that the callback itself failed, so lost messages are only
    // counted.
    return 0;
}

int JackMidiClient::onXrun(void* self)
{
    ++static_cast<JackMidiClient*>(self)->m_xruns;
    return 0;
}

// The flag makes sendAt() refuse and drainSends() stop waiting. The post merely wakes the reader,
// which stays alive until stopReading().
void JackMidiClient::onShutdown(void* self)
{
    auto* client = static_cast<JackMidiClient*>(self);
    client->m_shutdown.store(true);
    sem_post(client->m_received.get());
}

// JACK's notification thread: no server call may be made from here, so the reader lists.
void JackMidiClient::onPortRegistration(jack_port_id_t id, int registered, void* self)
{
    auto* client = static_cast<JackMidiClient*>(self);
    jack_port_t* port = jack_port_by_id(client->m_client.get(), id);
    if (port && !jack_port_is_mine(client->m_client.get(), port) &&
        std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0) {
        try {
            Registration news{portInfo(jack_port_name(port), jack_port_flags(port)),
                              registered != 0};
            std::lock_guard lock(client->m_registrationMutex);
            // Only the latest news per name is kept, so a port that came and went is remembered as
            // gone.
            std::erase_if(client->m_registrations,
                          [&](const Registration& old) { return old.port.name == news.port.name; });
            client->m_registrations.push_back(std::move(news));
        } catch (const std::bad_alloc&) {
            // the port list alone tells, once it has caught up
        }
    }
    // Set before the post so the woken reader finds it. Several changes before that wakeup merge
    // into one notification.
    client->m_portsChangedFlag.store(true);
    sem_post(client->m_received.get());
}

// JACK's process thread: no allocation, no lock, nothing that throws.
void JackMidiClient::process(std::uint32_t frames)
{
    // A cycle should start where the last one ended: after start 1024 with 256 frames, 1280 is
    // expected, and 1536 counts as one skip however many cycles were missed. m_hadCycle exempts
    // the first cycle.
    const jack_nframes_t cycleStart = jack_last_frame_time(m_client.get());
    if (m_hadCycle && cycleStart != m_nextCycleStart)
        m_skippedCycles.fetch_add(1, std::memory_order_relaxed);
    m_hadCycle = true;
    m_nextCycleStart = cycleStart + frames;
    const jack_time_t wall = jack_get_time();
    // Widened to 64 bits before multiplying, as a 32-bit product would overflow from 4295 frames
    // on. 256 frames at 48000 Hz give 5333 microseconds, so a gap above 10666 counts as late.
    const jack_time_t periodMicros =
        jack_time_t{frames} * 1'000'000 / jack_get_sample_rate(m_client.get());
    if (m_lastCycleWall != 0 && wall - m_lastCycleWall > 2 * periodMicros)
        m_lateCycles.fetch_add(1, std::memory_order_relaxed);
    m_lastCycleWall = wall;
    m_cyclesDone.fetch_add(1, std::memory_order_relaxed);

    std::array<void*, maxPorts> outBuffers{};
    // The lowest offset each port may still use in this cycle, since JACK wants a buffer's events
    // in time order.
    std::array<jack_nframes_t, maxPorts> nextOffset{};
    for (std::size_t i = 0; i < maxPorts; ++i) {
        // Acquire pairs with the release store in registerPort(). A port not made yet leaves its
        // buffer pointer null.
        if (jack_port_t* port = m_outputs[i].load(std::memory_order_acquire)) {
            outBuffers[i] = jack_port_get_buffer(port, frames);
            // Needed in every cycle, even with nothing to send, or events left in the buffer could
            // go out again.
            jack_midi_clear_buffer(outBuffers[i]);
        }
    }
    // A message goes out one period after its send time: every send of the last period
    // lands in this one at its own frame, so the spacing of the sends is kept exactly.
    SendRecord record;
    while (jack_ringbuffer_read_space(m_sendRing.get()) >= sizeof record) {
        // Only peeked, so a message that is not due yet stays at the head of the ring and holds
        // back those behind it, on other ports too.
        jack_ringbuffer_peek(m_sendRing.get(), reinterpret_cast<char*>(&record), sizeof record);
        // With cycleStart 10240 and 256 frames, a send at frame 10100 is due at 10356, offset 116.
        // One at 9900 gives -84 and is late; one at 10240 gives 256 and waits. The signed
        // difference stays right when the frame count wraps.
        const jack_nframes_t due = jack_time_to_frames(m_client.get(), record.time) + frames;
        const auto offset = static_cast<std::int32_t>(due - cycleStart);
        if (offset >= static_cast<std::int32_t>(frames))
            break; // a later cycle's
        // Consumed before the checks below, so a message that cannot be written does not block the
        // ring.
        jack_ringbuffer_read_advance(m_sendRing.get(), sizeof record);
        void* buffer = outBuffers[record.port];
        if (!buffer)
            continue; // port not made: nothing is connected there
        // Late messages go at the cycle's start; a port's events must not go back in time.
        const jack_nframes_t at =
            std::max(static_cast<jack_nframes_t>(std::max(offset, 0)), nextOffset[record.port]);
        if (at >= frames ||
            jack_midi_event_write(buffer, at, record.bytes.data(), record.length) != 0) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Not raised by one: messages may share a frame and keep their order.
        nextOffset[record.port] = at;
    }

    bool received = false;
    for (std::size_t i = 0; i < maxPorts; ++i) {
        jack_port_t* port = m_inputs[i].load(std::memory_order_acquire);
        if (!port)
            continue;
        void* buffer = jack_port_get_buffer(port, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0)
                continue;
            // System exclusive does not fit a 4-byte message and is not taken in.
            if (event.size == 0 || event.size > 4 || event.buffer[0] == 0xF0)
                continue;
            // The bytes start zeroed, so those beyond a short event's size are defined. An event
            // at offset 40 in a cycle starting at 10240 gets frame 10280.
            ReceiveRecord in{static_cast<std::uint32_t>(i), cycleStart + event.time, {}};
            std::memcpy(in.bytes.data(), event.buffer, event.size);
            // The callback cannot wait for the reader, so a full ring costs the event.
            if (jack_ringbuffer_write_space(m_receiveRing.get()) < sizeof in) {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            jack_ringbuffer_write(m_receiveRing.get(), reinterpret_cast<const char*>(&in),
                                  sizeof in);
            received = true;
        }
    }
    if (received)
        sem_post(m_received.get()); // async-signal-safe: never blocks
    if (m_cycles.load(std::memory_order_relaxed) < runningCycles) {
        // Counted before the post, so that open() sees the new value when it wakes.
        m_cycles.fetch_add(1);
        sem_post(m_running.get());
    }
}

// Reader thread: blocks on the semaphore until the callback has news or we stop.
void JackMidiClient::readerLoop() noexcept
{
    for (;;) {
        // A signal can interrupt the wait without a post, so it is simply repeated.
        while (sem_wait(m_received.get()) != 0 && errno == EINTR) {
        }
        // Tested before anything else, so a wakeup for stopping calls neither of the client's
        // functions.
        if (m_stopping.load())
            return;
        // Cleared before the call, so a change that arrives during it sets the flag again and
        // brings another round.
        if (m_portsChangedFlag.exchange(false) && m_portsChanged) {
            try {
                m_portsChanged();
            } catch (const std::exception&) {
                // the list stays as it was until the next registration
            }
        }
        ReceiveRecord record;
        // One post can stand for many records, so the ring is emptied each time; a surplus wakeup
        // finds it empty and does no harm.
        while (jack_ringbuffer_read_space(m_receiveRing.get()) >= sizeof record) {
            jack_ringbuffer_read(m_receiveRing.get(), reinterpret_cast<char*>(&record),
                                 sizeof record);
            if (m_deliver) {
                // An exception leaving this noexcept loop would end the program, so a failing
                // receiver costs just one message.
                try {
                    m_deliver(record.port, record.bytes, record.frame);
                } catch (...) {
                    m_dropped.fetch_add(1, std::memory_order_relaxed); // the receiver failed
                }
            }
        }
    }
}

} // namespace tf::platform::midi::jack
