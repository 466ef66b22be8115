#include "audio_source.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace tf::speech {
namespace {

class FileSource : public AudioSource {
public:
    FileSource(std::vector<std::int16_t> samples, bool realTimePace)
        : m_samples(std::move(samples)), m_realTimePace(realTimePace)
    {
    }

    std::size_t read(std::span<std::int16_t> buffer) override
    {
        if (m_interrupted)
            return 0;
        const std::size_t n = std::min(buffer.size(), m_samples.size() - m_position);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_position), n, buffer.begin());
        if (m_realTimePace && n > 0) {
            if (m_position == 0)
                m_started = std::chrono::steady_clock::now();
            // Sleep until the moment a microphone would have delivered the
            // last sample of this piece.
            std::this_thread::sleep_until(
                m_started +
                std::chrono::microseconds((m_position + n) * 1000000 / engineSampleRate));
        }
        m_position += n;
        return n;
    }

    // A paced read sleeps one buffer's time at most: only later reads end.
    void interrupt() noexcept override { m_interrupted = true; }

private:
    std::vector<std::int16_t> m_samples;
    bool m_realTimePace;
    std::size_t m_position = 0;
    std::chrono::steady_clock::time_point m_started;
    std::atomic<bool> m_interrupted{false};
};

// Holds a threaded mainloop's lock for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

struct MainloopFree {
    void operator()(pa_threaded_mainloop* mainloop) const { pa_threaded_mainloop_free(mainloop); }
};
struct ContextClose {
    void operator()(pa_context* context) const
    {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamClose {
    void operator()(pa_stream* stream) const
    {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

struct TimeEventFree {
    pa_mainloop_api* api;
    void operator()(pa_time_event* event) const { api->time_free(event); }
};

// "5 s", or "300 ms" for a time that is not whole seconds.
std::string describe(std::chrono::milliseconds time)
{
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

// The default PulseAudio source, recorded through a stream served by a
// mainloop thread of its own. The first read connects to the server and
// starts the stream; every read waits under the mainloop's lock until the
// server has answered or the stream has samples, something fails, or the
// reader is interrupted. So neither a server that never answers nor a source
// that stalls (suspended, or a pipe nobody writes to) blocks the engine thread
// beyond an interruption, and opening gives up after the open timeout.
class MicrophoneSource : public AudioSource {
public:
    MicrophoneSource(std::string applicationName, const MicrophoneSettings& settings)
        : m_applicationName(std::move(applicationName)), m_settings(settings)
    {
        m_mainloop.reset(pa_threaded_mainloop_new());
        if (!m_mainloop)
            throw std::runtime_error("microphone: cannot create the audio thread");
        if (pa_threaded_mainloop_start(m_mainloop.get()) < 0)
            throw std::runtime_error("microphone: cannot start the audio thread");
        m_running = true;
    }
    ~MicrophoneSource() override { close(); }
    MicrophoneSource(const MicrophoneSource&) = delete;
    MicrophoneSource& operator=(const MicrophoneSource&) = delete;

    std::size_t read(std::span<std::int16_t> buffer) override
    {
        const MainloopLock lock(m_mainloop.get());
        if (m_interrupted || (!m_open && !open()))
            return 0;
        std::size_t filled = 0;
        while (filled < buffer.size() && !m_interrupted) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())) ||
                !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get())))
                fail();
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(m_stream.get(), &data, &bytes) < 0)
                fail();
            if (bytes == 0) {
                // Nothing recorded yet: the read callback, a state change or
                // an interruption wakes this wait.
                pa_threaded_mainloop_wait(m_mainloop.get());
                continue;
            }
            // The fragment may be longer than the buffer still wants; what is
            // left of it is taken by the next read.
            const std::size_t available = (bytes - m_fragmentOffset) / sizeof(std::int16_t);
            const std::size_t n = std::min(available, buffer.size() - filled);
            if (data == nullptr) {
                // A hole in the stream (samples lost on the server) is silence.
                std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(filled), n, 0);
            } else {
                std::memcpy(buffer.data() + filled,
                            static_cast<const char*>(data) + m_fragmentOffset,
                            n * sizeof(std::int16_t));
            }
            filled += n;
            m_fragmentOffset += n * sizeof(std::int16_t);
            if (bytes - m_fragmentOffset < sizeof(std::int16_t)) {
                pa_stream_drop(m_stream.get());
                m_fragmentOffset = 0;
            }
        }
        return filled;
    }

    void interrupt() noexcept override
    {
        const MainloopLock lock(m_mainloop.get());
        m_interrupted = true;
        pa_threaded_mainloop_signal(m_mainloop.get(), 0);
    }

private:
    enum class Progress { waiting, ready, failed };

    static void signal(pa_threaded_mainloop* mainloop) { pa_threaded_mainloop_signal(mainloop, 0); }
    static void contextChanged(pa_context* /*context*/, void* mainloop)
    {
        signal(static_cast<pa_threaded_mainloop*>(mainloop));
    }
    static void streamChanged(pa_stream* /*stream*/, void* mainloop)
    {
        signal(static_cast<pa_threaded_mainloop*>(mainloop));
    }
    static void streamReadable(pa_stream* /*stream*/, std::size_t /*bytes*/, void* mainloop)
    {
        signal(static_cast<pa_threaded_mainloop*>(mainloop));
    }
    // Mainloop thread, with the lock held.
    static void openTimeUp(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                           const struct timeval* /*time*/, void* self)
    {
        auto* source = static_cast<MicrophoneSource*>(self);
        source->m_openTimeUp = true;
        signal(source->m_mainloop.get());
    }

    [[noreturn]] void fail() const
    {
        throw std::runtime_error(std::string("microphone: ") +
                                 pa_strerror(pa_context_errno(m_context.get())));
    }

    // With the lock held: waits until progress() is ready (true) or the
    // reader is interrupted (false). Throws when it fails or the open time is
    // up first; step says what was waited for.
    template <typename F> bool await(F progress, const char* step)
    {
        for (;;) {
            if (m_interrupted)
                return false;
            const Progress now = progress();
            if (now == Progress::ready)
                return true;
            if (now == Progress::failed)
                fail();
            if (m_openTimeUp)
                throw std::runtime_error("microphone: the sound server did not answer within " +
                                         describe(m_settings.openTimeout) + " " + step);
            pa_threaded_mainloop_wait(m_mainloop.get());
        }
    }

    // With the lock held: connects to the server and starts the recording
    // stream, all within the open timeout. False when the reader was
    // interrupted first; a later call starts afresh.
    bool open()
    {
        m_stream.reset();
        m_context.reset();
        m_openTimeUp = false;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_mainloop.get());
        m_context.reset(pa_context_new(api, m_applicationName.c_str()));
        if (!m_context)
            throw std::runtime_error("microphone: cannot create the server connection");
        pa_context_set_state_callback(m_context.get(), &contextChanged, m_mainloop.get());
        // Freed as the open ends, whichever way, with the lock still held.
        const std::unique_ptr<pa_time_event, TimeEventFree> deadline(
            pa_context_rttime_new(
                m_context.get(),
                pa_rtclock_now() + static_cast<pa_usec_t>(
                                       std::chrono::microseconds(m_settings.openTimeout).count()),
                &openTimeUp, this),
            TimeEventFree{api});
        if (!deadline)
            throw std::runtime_error("microphone: cannot time the connection");
        if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            fail();
        const bool connected = await(
            [&] {
                const pa_context_state_t state = pa_context_get_state(m_context.get());
                if (state == PA_CONTEXT_READY)
                    return Progress::ready;
                return PA_CONTEXT_IS_GOOD(state) ? Progress::waiting : Progress::failed;
            },
            "while connecting");
        if (!connected)
            return false;

        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_S16LE;
        sampleFormat.rate = engineSampleRate;
        sampleFormat.channels = 1;
        m_stream.reset(pa_stream_new(m_context.get(), "voice commands", &sampleFormat, nullptr));
        if (!m_stream)
            fail();
        pa_stream_set_state_callback(m_stream.get(), &streamChanged, m_mainloop.get());
        pa_stream_set_read_callback(m_stream.get(), &streamReadable, m_mainloop.get());
        // Small fragments keep the latency between speaking and recognising low.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = engineSampleRate / 10 * sizeof(std::int16_t);
        if (pa_stream_connect_record(m_stream.get(), nullptr, &attributes,
                                     PA_STREAM_ADJUST_LATENCY) < 0)
            fail();
        const bool recording = await(
            [&] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream.get());
                if (state == PA_STREAM_READY)
                    return Progress::ready;
                return PA_STREAM_IS_GOOD(state) ? Progress::waiting : Progress::failed;
            },
            "while starting the recording");
        if (!recording)
            return false;
        m_open = true;
        return true;
    }

    // The mainloop thread stops before the stream and the connection it
    // serves go.
    void close() noexcept
    {
        if (m_running)
            pa_threaded_mainloop_stop(m_mainloop.get());
        m_running = false;
        m_stream.reset();
        m_context.reset();
        m_mainloop.reset();
    }

    const std::string m_applicationName;
    const MicrophoneSettings m_settings;
    std::unique_ptr<pa_threaded_mainloop, MainloopFree> m_mainloop;
    std::unique_ptr<pa_context, ContextClose> m_context;
    std::unique_ptr<pa_stream, StreamClose> m_stream;
    bool m_running = false;
    // Under the mainloop's lock:
    bool m_open = false;       // the stream is recording
    bool m_openTimeUp = false; // the open timeout has passed
    bool m_interrupted = false;
    std::size_t m_fragmentOffset = 0; // bytes of the peeked fragment already read
};

} // namespace

std::unique_ptr<AudioSource> makeFileSource(const std::string& path, bool realTimePace)
{
    return std::make_unique<FileSource>(readWaveFile(path), realTimePace);
}

std::unique_ptr<AudioSource> makeMicrophoneSource(const std::string& applicationName,
                                                  const MicrophoneSettings& settings)
{
    return std::make_unique<MicrophoneSource>(applicationName, settings);
}

} // namespace tf::speech
