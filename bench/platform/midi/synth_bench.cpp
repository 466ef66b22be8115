#include "tfplatform/midi/synth/soundfont.hpp"
#include "tfplatform/midi/synth/synth_engine.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace tf::platform::midi::synth;

namespace {

std::optional<std::filesystem::path> soundFont()
{
    return findSoundFont(SoundFontSearch::fromEnvironment()).path;
}

// From construction until the SoundFont is loaded and the synthesizer takes messages.
void SoundFontLoad(benchmark::State& state)
{
    const auto font = soundFont();
    if (!font)
        return state.SkipWithError("no SoundFont installed");
    for (auto _ : state) {
        SynthConfig config;
        config.soundFont = *font;
        config.output = SynthOutput::Discard;
        SynthEngine engine(config);
        if (!engine.waitUntilReady(std::chrono::seconds(30)))
            return state.SkipWithError("loading failed");
        state.SetIterationTime(std::chrono::duration<double>(engine.soundFontLoadTime()).count());
    }
    state.counters["font_MB"] = double(std::filesystem::file_size(*font)) / 1e6;
}
BENCHMARK(SoundFontLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From construction, with a note sent at once, until the first block with sound is rendered
// (WAV rendering on the real clock: the note sounds at its send time once the font is in).
void StartToFirstSound(benchmark::State& state)
{
    const auto font = soundFont();
    if (!font)
        return state.SkipWithError("no SoundFont installed");
    const auto wav = std::filesystem::temp_directory_path() /
                     ("tf-synth-bench-" + std::to_string(::getpid()) + ".wav");
    for (auto _ : state) {
        SynthConfig config;
        config.soundFont = *font;
        config.output = SynthOutput::WavFile;
        config.wavFile = wav;
        SynthEngine engine(config);
        engine.send({0x90, 60, 100, 0});
        while (!engine.firstSoundTime() && engine.state() != SynthState::Failed)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!engine.firstSoundTime())
            return state.SkipWithError(engine.failureReason().c_str());
        state.SetIterationTime(
            std::chrono::duration<double>(*engine.firstSoundTime() - engine.startTime()).count());
    }
    std::filesystem::remove(wav);
}
BENCHMARK(StartToFirstSound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
