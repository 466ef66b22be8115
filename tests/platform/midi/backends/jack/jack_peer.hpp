#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace tf::test {

// A second JACK client in the test: "in" records what arrives with its frame time, "out"
// plays events at given frames, and in echo mode plays back at once what came in.
class JackPeer {
public:
    struct Event {
        std::uint32_t frame = 0;
        std::array<unsigned char, 4> bytes{};
        std::uint32_t size = 0;
        // When the event arrived on JACK's clock (µs): the server's own mapping of the frame,
        // which follows the rate the cycles really run at, also when a loaded dummy driver
        // runs slower than its nominal rate.
        jack_time_t micros = 0;
    };

    explicit JackPeer(const char* clientName = "tf-peer")
    {
        m_client = jack_client_open(clientName, JackNoStartServer, nullptr);
        if (!m_client)
            return;
        m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_out = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        m_received = jack_ringbuffer_create(4096 * sizeof(Event));
        m_toPlay = jack_ringbuffer_create(4096 * sizeof(Event));
        sem_init(&m_arrived, 0, 0);
        jack_set_process_callback(m_client, &JackPeer::process, this);
        jack_set_xrun_callback(
            m_client,
            [](void* self) {
                ++static_cast<JackPeer*>(self)->m_xruns;
                return 0;
            },
            this);
        sem_init(&m_cycled, 0, 0);
        if (jack_activate(m_client) != 0)
            return;
        // A new client takes part in the graph only from a later cycle on: wait until it runs,
        // so that nothing sent to it meanwhile is lost and its frame times are valid.
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 10;
        while (m_cycles.load() < 3 && sem_timedwait(&m_cycled, &deadline) == 0) {
        }
    }
    ~JackPeer()
    {
        if (!m_client)
            return;
        jack_deactivate(m_client);
        jack_client_close(m_client);
        jack_ringbuffer_free(m_received);
        jack_ringbuffer_free(m_toPlay);
        sem_destroy(&m_arrived);
        sem_destroy(&m_cycled);
    }
    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;

    bool ok() const { return m_client != nullptr; }
    std::string inName() const { return jack_port_name(m_in); }
    std::string outName() const { return jack_port_name(m_out); }
    std::uint32_t frameTime() const { return jack_frame_time(m_client); }
    std::uint32_t period() const { return jack_get_buffer_size(m_client); }
    std::uint32_t sampleRate() const { return jack_get_sample_rate(m_client); }
    std::uint64_t xruns() const { return m_xruns.load(); }

    // Waits (up to `timeout`) until another client's port is connected to "in".
    bool waitForInputLink(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (jack_port_connected(m_in) == 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
        return true;
    }
    void setEcho(bool echo) { m_echo.store(echo); }

    // Xruns reach a client on libjack's notification thread, some cycles after the cycle they
    // disturbed: waits that long before the counters tell whether a run went undisturbed.
    static void awaitXrunNews() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    std::uint64_t settledXruns() const
    {
        awaitXrunNews();
        return xruns();
    }

    // Plays `event` at its absolute frame (events in frame order).
    void play(const Event& event)
    {
        jack_ringbuffer_write(m_toPlay, reinterpret_cast<const char*>(&event), sizeof event);
    }

    void clearEvents()
    {
        drain();
        m_got.clear();
    }

    // Waits (up to `timeout`) until `count` events have arrived in all; returns them.
    std::vector<Event> waitForEvents(std::size_t count,
                                     std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += timeout.count();
        while (m_got.size() < count) {
            drain();
            if (m_got.size() >= count)
                break;
            if (sem_timedwait(&m_arrived, &deadline) != 0 && errno == ETIMEDOUT) {
                drain();
                break;
            }
        }
        return m_got;
    }

private:
    void drain()
    {
        Event event;
        while (jack_ringbuffer_read_space(m_received) >= sizeof event) {
            jack_ringbuffer_read(m_received, reinterpret_cast<char*>(&event), sizeof event);
            m_got.push_back(event);
        }
    }

    // Not noexcept: libjack cancels its threads asynchronously when the peer is closed, and
    // the unwind must pass this frame (see JackMidiClient).
    static int process(jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackPeer*>(arg);
        const jack_nframes_t start = jack_last_frame_time(self.m_client);
        if (self.m_hadCycle && start != self.m_nextStart)
            ++self.m_xruns; // frames skipped
        self.m_hadCycle = true;
        self.m_nextStart = start + frames;
        void* out = jack_port_get_buffer(self.m_out, frames);
        jack_midi_clear_buffer(out);
        void* in = jack_port_get_buffer(self.m_in, frames);
        const bool echo = self.m_echo.load();
        bool any = false;
        for (jack_nframes_t i = 0, n = jack_midi_get_event_count(in); i < n; ++i) {
            jack_midi_event_t midi;
            if (jack_midi_event_get(&midi, in, i) != 0)
                continue;
            Event event{start + midi.time,
                        {},
                        static_cast<std::uint32_t>(midi.size),
                        jack_frames_to_time(self.m_client, start + midi.time)};
            std::memcpy(event.bytes.data(), midi.buffer, std::min<std::size_t>(midi.size, 4));
            jack_ringbuffer_write(self.m_received, reinterpret_cast<const char*>(&event),
                                  sizeof event);
            if (echo)
                jack_midi_event_write(out, midi.time, midi.buffer, midi.size);
            any = true;
        }
        if (!echo) {
            Event event;
            while (jack_ringbuffer_read_space(self.m_toPlay) >= sizeof event) {
                jack_ringbuffer_peek(self.m_toPlay, reinterpret_cast<char*>(&event), sizeof event);
                const auto offset = static_cast<std::int32_t>(event.frame - start);
                if (offset >= static_cast<std::int32_t>(frames))
                    break;
                jack_ringbuffer_read_advance(self.m_toPlay, sizeof event);
                jack_midi_event_write(out, offset < 0 ? 0 : static_cast<jack_nframes_t>(offset),
                                      event.bytes.data(), event.size);
            }
        }
        if (any)
            sem_post(&self.m_arrived);
        if (self.m_cycles.fetch_add(1) < 3)
            sem_post(&self.m_cycled);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_in = nullptr;
    jack_port_t* m_out = nullptr;
    jack_ringbuffer_t* m_received = nullptr;
    jack_ringbuffer_t* m_toPlay = nullptr;
    sem_t m_arrived{};
    sem_t m_cycled{};
    std::atomic<int> m_cycles{0};
    std::atomic<bool> m_echo{false};
    std::atomic<std::uint64_t> m_xruns{0}; // xruns and skipped frames
    bool m_hadCycle = false;
    jack_nframes_t m_nextStart = 0;
    std::vector<Event> m_got;
};

} // namespace tf::test
