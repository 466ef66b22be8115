#include "tfplatform/midi/synth/synth_engine.hpp"

#include "wav_writer.hpp"

#include "tfplatform/os/fixed_ring.hpp"
#include "tfplatform/posix/c_handle.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// FluidSynth loads SoundFont samples in OpenMP threads. libgomp is not instrumented, so
// ThreadSanitizer cannot see its synchronisation and reports its own internal allocations
// as races; they are not ours. Every program that links the synthesizer gets this list.
// Visible although the build hides symbols: the sanitizer runtime looks it up by name.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libgomp.so.1\n"
           "race:libgomp.so.1\n";
}
#endif

namespace tf::platform::midi::synth {

namespace {

constexpr int blockFrames = 64;
// How many early messages the engine's thread applies per turn of the lock.
constexpr std::size_t applyBatch = 256;

// FluidSynth prints to stderr by default; a library of ours never prints, and every
// failure that matters is seen through return values.
void silenceFluidSynthLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

struct TimedMessage {
    std::int64_t time = 0;
    MidiBytes bytes{};
};

std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

class SynthEngine::Impl {
public:
    explicit Impl(SynthConfig config)
        : m_config(std::move(config)),
          m_clock(m_config.clock ? m_config.clock : MicrosecondClock(steadyMicroseconds)),
          m_start(std::chrono::steady_clock::now()), m_output(m_config.output),
          m_ring(earlyQueueCapacity)
    {
        silenceFluidSynthLog();
        m_worker = std::thread([this] { run(); });
    }

    ~Impl()
    {
        finish();
        if (m_worker.joinable())
            m_worker.join();
        m_driver.reset(); // the driver's thread uses the synth: it goes first
        m_synth.reset();
        m_settings.reset();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Caller's thread.
    std::int64_t now() const { return m_clock(); }

    void send(const MidiBytes& message, std::int64_t time) noexcept
    {
        if (m_directReady.load(std::memory_order_acquire)) {
            applyMessage(m_synth.get(), message);
            return;
        }
        std::unique_lock lock(m_mutex);
        if (m_finishing || m_state == SynthState::Failed)
            return;
        if (m_state == SynthState::Ready && m_output == SynthOutput::Discard)
            return;
        if (m_state == SynthState::Ready && m_output == SynthOutput::AudioDriver) {
            lock.unlock();
            applyMessage(m_synth.get(), message);
            return;
        }
        // Loading, or WAV rendering: queue with the send time. The worker makes room, but
        // waiting for it here would hold the subsystem's routing lock meanwhile: a message
        // that finds the queue full is dropped and counted instead.
        if (!m_ring.push({time, message})) {
            ++m_dropped;
            return;
        }
        m_changed.notify_all();
    }

    // Any thread; waits until the WAV file is complete.
    void finish() noexcept
    {
        const std::int64_t time = m_clock();
        std::unique_lock lock(m_mutex);
        if (!m_finishing) {
            m_finishing = true;
            m_finishTime = time;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return m_workerDone; });
    }

    bool waitUntilReady(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return m_state != SynthState::Loading; });
        return m_state == SynthState::Ready;
    }

    SynthState state() const { return underLock(m_state); }
    std::string failureReason() const { return underLock(m_reason); }
    SynthOutput output() const { return underLock(m_output); }
    std::uint64_t droppedMessages() const { return underLock(m_dropped); }
    std::string audioDriver() const { return underLock(m_driverName); }
    std::chrono::microseconds loadTime() const { return underLock(m_loadTime); }
    std::optional<std::chrono::steady_clock::time_point> firstSound() const
    {
        return underLock(m_firstSound);
    }
    std::chrono::steady_clock::time_point startTime() const { return m_start; }

private:
    // A copy of a field the worker thread writes, taken under the lock.
    template <typename Field> Field underLock(const Field& field) const
    {
        std::lock_guard lock(m_mutex);
        return field;
    }

    // Worker thread: load, then either hand over to an audio driver or render.
    void run() noexcept
    {
        try {
            if (load()) {
                if (m_config.output == SynthOutput::WavFile)
                    render();
                else
                    startDriver();
            }
        } catch (...) {
            fail("the synthesizer thread failed");
        }
        std::lock_guard lock(m_mutex);
        m_workerDone = true;
        m_changed.notify_all();
    }

    void fail(const std::string& reason)
    {
        std::lock_guard lock(m_mutex);
        m_state = SynthState::Failed;
        m_reason = reason;
        m_changed.notify_all();
    }

    bool load()
    {
        if (m_config.beforeLoad)
            m_config.beforeLoad();
        const auto begin = std::chrono::steady_clock::now();
        m_settings.reset(new_fluid_settings());
        if (!m_settings) {
            fail("cannot create synthesizer settings");
            return false;
        }
        fluid_settings_setnum(m_settings.get(), "synth.sample-rate", m_config.sampleRate);
        fluid_settings_setint(m_settings.get(), "audio.period-size",
                              std::max(m_config.periodSize, 64));
        fluid_settings_setint(m_settings.get(), "audio.periods", 2);
        fluid_settings_setstr(m_settings.get(), "audio.jack.id", "Tonfolio Synthesizer");
        fluid_settings_setint(m_settings.get(), "audio.jack.autoconnect", 1);
        m_synth.reset(new_fluid_synth(m_settings.get()));
        if (!m_synth) {
            fail("cannot create the synthesizer");
            return false;
        }
        // Checked first: the loader of some builds prints warnings about files it cannot parse.
        if (!fluid_is_soundfont(m_config.soundFont.c_str()) ||
            fluid_synth_sfload(m_synth.get(), m_config.soundFont.c_str(), 1) == FLUID_FAILED) {
            fail("cannot load SoundFont " + m_config.soundFont.string());
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_loadTime = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - begin);
        return true;
    }

    void startDriver()
    {
        std::string opened;
        std::string tried;
        if (m_config.output == SynthOutput::AudioDriver) {
            for (const auto& name : m_config.audioDrivers) {
                // Without sound devices the ALSA driver can only fail, and libasound prints
                // its configuration errors on the way.
                if (name == "alsa" && !std::filesystem::exists("/dev/snd"))
                    continue;
                if (fluid_settings_setstr(m_settings.get(), "audio.driver", name.c_str()) !=
                    FLUID_OK)
                    continue; // not built into this FluidSynth
                tried += tried.empty() ? name : ", " + name;
                m_driver.reset(new_fluid_audio_driver(m_settings.get(), m_synth.get()));
                if (m_driver) {
                    opened = name;
                    break;
                }
            }
        }
        // Early messages go out in the order they were sent, before any later one. They are
        // taken in batches, so that a sender never waits long for the lock; the state becomes
        // Ready only once the queue is found empty, and until then a message sent meanwhile
        // queues behind them.
        std::array<TimedMessage, applyBatch> batch{};
        for (;;) {
            std::size_t count = 0;
            {
                std::lock_guard lock(m_mutex);
                while (count < batch.size() && m_ring.pop(batch[count]))
                    ++count;
                if (count == 0) {
                    becomeReady(opened, tried);
                    return;
                }
            }
            if (m_driver)
                for (std::size_t i = 0; i < count; ++i)
                    applyMessage(m_synth.get(), batch[i].bytes);
        }
    }

    // Worker thread, with the lock held: playing starts on the driver that opened, or
    // messages are discarded from now on.
    void becomeReady(const std::string& opened, const std::string& tried)
    {
        if (m_driver) {
            m_driverName = opened;
        } else {
            m_output = SynthOutput::Discard;
            if (m_config.output == SynthOutput::AudioDriver)
                m_reason = "no audio output could be opened (tried " + tried +
                           "); set TONFOLIO_SYNTH_WAV to render into a WAV file";
        }
        m_state = SynthState::Ready;
        if (m_driver)
            m_directReady.store(true, std::memory_order_release);
        m_changed.notify_all();
    }

    std::int64_t frameAt(std::int64_t time, std::int64_t origin) const
    {
        const std::int64_t since = time - origin;
        return since <= 0 ? 0 : since * m_config.sampleRate / 1'000'000;
    }

    // Worker thread: follows the clock in blocks of 64 frames. A block is rendered only
    // once the clock has passed its end and a message stamped at or after its end has
    // arrived, so every message stamped inside it is known: a sender may read the clock
    // and queue its message a moment later, and on the virtual clock the time jumps at
    // once, so the clock alone would decide the block by how the threads happened to run.
    // The rendering begins with the first message (the sequencer's first send comes before
    // the song starts, so a song's leading rest is kept) and ends at finish().
    void render()
    {
        WavWriter wav(m_config.wavFile, m_config.sampleRate);
        if (!wav.isOpen()) {
            fail(wav.error());
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_state = SynthState::Ready;
            m_changed.notify_all();
        }
        std::deque<TimedMessage> pending;
        std::vector<std::int16_t> block(std::size_t{2} * blockFrames);
        std::int64_t rendered = 0;
        std::optional<std::int64_t> origin; // clock time of sample 0
        std::int64_t latest = 0;            // the latest send time queued so far
        bool finishing = false;
        while (!finishing) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(2),
                                   [this] { return m_finishing || !m_ring.empty(); });
            }
            // The clock is read before the queue is drained: a message stamped before `now`
            // was queued before the clock got there, so it is in the queue now.
            std::int64_t now = m_clock();
            {
                std::lock_guard lock(m_mutex);
                finishing = m_finishing;
                if (finishing)
                    now = m_finishTime;
                takeQueuedLocked(pending, latest);
            }
            if (!origin && !pending.empty())
                origin = pending.front().time;
            if (!origin)
                continue;
            const std::int64_t target = frameAt(now, *origin);
            const std::int64_t known = std::min(target, frameAt(latest, *origin));
            const std::int64_t end = finishing ? target : known / blockFrames * blockFrames;
            while (rendered < end) {
                // A long stretch (the virtual clock jumps) takes a while to render: the queue
                // is emptied between blocks, so that it does not fill meanwhile. What comes
                // now is stamped at or after `latest`, so it belongs to no block before `end`.
                {
                    std::lock_guard lock(m_mutex);
                    takeQueuedLocked(pending, latest);
                }
                const std::int64_t frames = std::min<std::int64_t>(blockFrames, end - rendered);
                while (!pending.empty() &&
                       frameAt(pending.front().time, *origin) < rendered + blockFrames) {
                    applyMessage(m_synth.get(), pending.front().bytes);
                    pending.pop_front();
                }
                renderBlock(static_cast<int>(frames), block);
                wav.writeFrames(block.data(), static_cast<std::size_t>(frames));
                noteFirstSound(block, static_cast<std::size_t>(frames));
                rendered += frames;
            }
        }
        wav.close();
        if (!wav.error().empty())
            fail(wav.error());
    }

    // Worker thread, with the lock held: moves what was queued to the render's own list.
    void takeQueuedLocked(std::deque<TimedMessage>& pending, std::int64_t& latest)
    {
        TimedMessage message;
        while (m_ring.pop(message)) {
            pending.push_back(message);
            latest = std::max(latest, message.time);
        }
    }

    // Renders in floating point and converts without dither. The 16-bit writer of the
    // synthesizer dithers from a process-wide random table filled on first use, whose
    // content depends on what else in the process drew random numbers before: the same
    // song would not give the same bytes.
    void renderBlock(int frames, std::vector<std::int16_t>& block)
    {
        std::array<float, blockFrames> left{};
        std::array<float, blockFrames> right{};
        fluid_synth_write_float(m_synth.get(), frames, left.data(), 0, 1, right.data(), 0, 1);
        const auto toSample = [](float value) {
            const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
            return static_cast<std::int16_t>(std::lrint(scaled));
        };
        for (int i = 0; i < frames; ++i) {
            const auto frame = static_cast<std::size_t>(i);
            block[2 * frame] = toSample(left[frame]);
            block[2 * frame + 1] = toSample(right[frame]);
        }
    }

    void noteFirstSound(const std::vector<std::int16_t>& block, std::size_t frames)
    {
        if (m_heardSound)
            return;
        if (std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * frames),
                        [](std::int16_t s) { return s != 0; })) {
            m_heardSound = true;
            std::lock_guard lock(m_mutex);
            m_firstSound = std::chrono::steady_clock::now();
        }
    }

    const SynthConfig m_config;
    const MicrosecondClock m_clock;
    const std::chrono::steady_clock::time_point m_start;

    posix::CHandle<fluid_settings_t, delete_fluid_settings> m_settings;
    posix::CHandle<fluid_synth_t, delete_fluid_synth> m_synth;
    posix::CHandle<fluid_audio_driver_t, delete_fluid_audio_driver> m_driver;
    std::atomic<bool> m_directReady{false};
    bool m_heardSound = false; // worker thread only

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    SynthState m_state = SynthState::Loading;
    SynthOutput m_output;
    std::string m_reason;
    std::string m_driverName;
    std::chrono::microseconds m_loadTime{0};
    std::optional<std::chrono::steady_clock::time_point> m_firstSound;
    os::FixedRing<TimedMessage> m_ring;
    std::uint64_t m_dropped = 0;
    bool m_finishing = false;
    std::int64_t m_finishTime = 0;
    bool m_workerDone = false;

    std::thread m_worker;
};

SynthEngine::SynthEngine(SynthConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {}
SynthEngine::~SynthEngine() = default;
void SynthEngine::send(const MidiBytes& message) noexcept
{
    m_impl->send(message, m_impl->now());
}
void SynthEngine::send(const MidiBytes& message, std::int64_t timeMicros) noexcept
{
    m_impl->send(message, timeMicros);
}
void SynthEngine::finish() noexcept
{
    m_impl->finish();
}
bool SynthEngine::waitUntilReady(std::chrono::milliseconds timeout) const
{
    return m_impl->waitUntilReady(timeout);
}
SynthState SynthEngine::state() const
{
    return m_impl->state();
}
std::string SynthEngine::failureReason() const
{
    return m_impl->failureReason();
}
SynthOutput SynthEngine::output() const
{
    return m_impl->output();
}
std::string SynthEngine::audioDriver() const
{
    return m_impl->audioDriver();
}
std::uint64_t SynthEngine::droppedMessages() const
{
    return m_impl->droppedMessages();
}
std::chrono::microseconds SynthEngine::soundFontLoadTime() const
{
    return m_impl->loadTime();
}
std::optional<std::chrono::steady_clock::time_point> SynthEngine::firstSoundTime() const
{
    return m_impl->firstSound();
}
std::chrono::steady_clock::time_point SynthEngine::startTime() const
{
    return m_impl->startTime();
}

} // namespace tf::platform::midi::synth
