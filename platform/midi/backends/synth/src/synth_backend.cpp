#include "tfplatform/midi/synth/soundfont.hpp"
#include "tfplatform/midi/synth/synth_engine.hpp"

#include "tfplatform/midi/backend.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tf::platform::midi {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// The built-in synthesizer as one hardware endpoint that can receive.
class SynthBackend final : public Backend {
public:
    SynthBackend(Inbox& inbox, synth::SynthConfig config)
        : m_inbox(inbox), m_clockAtStart(&inbox.clock())
    {
        config.clock = [this] { return clockMicros(); };
        m_engine = std::make_unique<synth::SynthEngine>(std::move(config));
    }

    ~SynthBackend() override { m_engine.reset(); } // completes a WAV rendering

    std::vector<Endpoint> endpoints() const override
    {
        return {Endpoint{"Tonfolio Synthesizer", true, false}};
    }

    void receive(std::size_t endpoint, const MidiBytes& bytes,
                 os::Clock::Duration sendTime) noexcept override
    {
        if (endpoint != 0)
            return;
        m_engine->send(bytes, duration_cast<microseconds>(sendTime).count());
    }

    std::uint64_t lostMessages() const noexcept override { return m_engine->droppedMessages(); }

private:
    // A rendering follows the clock the subsystem had when the synthesizer started. When a
    // program switches clocks (a test hands back its virtual clock), the rendering's time
    // stops where the old clock was, rather than jumping to the new clock's time.
    std::int64_t clockMicros() noexcept
    {
        os::Clock& clock = m_inbox.clock();
        if (&clock != m_clockAtStart.load()) {
            m_clockAtStart.store(nullptr);
            return m_lastTime.load();
        }
        const std::int64_t now = duration_cast<microseconds>(clock.now()).count();
        m_lastTime.store(now);
        return now;
    }

    Inbox& m_inbox;
    std::atomic<os::Clock*> m_clockAtStart;
    std::atomic<std::int64_t> m_lastTime{0};
    std::unique_ptr<synth::SynthEngine> m_engine; // last: its thread reads the clock above
};

} // namespace

std::unique_ptr<Backend> makeSynthBackend(Inbox& inbox, std::string& unavailable)
{
    const auto soundFont = synth::findSoundFont(synth::SoundFontSearch::fromEnvironment());
    if (!soundFont.path) {
        unavailable = soundFont.reason;
        return nullptr;
    }
    synth::SynthConfig config;
    config.soundFont = *soundFont.path;
    // Read once at start; the program never sets its environment.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    if (const char* wav = std::getenv("TONFOLIO_SYNTH_WAV"); wav && *wav) {
        // Asked for a rendering that cannot be written: say so now, rather than play nowhere.
        if (std::FILE* probe = std::fopen(wav, "wb")) {
            std::fclose(probe);
        } else {
            unavailable = std::string("cannot write TONFOLIO_SYNTH_WAV=") + wav + ": " +
                          std::generic_category().message(errno);
            return nullptr;
        }
        config.output = synth::SynthOutput::WavFile;
        config.wavFile = wav;
    }
    return std::make_unique<SynthBackend>(inbox, std::move(config));
}

} // namespace tf::platform::midi
