// Real-time factor of recognition: CPU time per second of audio, for speech
// that holds commands and speech that holds none. Needs flite and sox.

#include "audio_source.hpp"
#include "recognizer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Both benchmarks hand a fixed text to recognise(), which has it spoken once by synthesise() and
// then feeds the same samples to one recogniser in every iteration. An empty sample vector is how
// synthesise() reports failure, and it makes the benchmark skip. The recogniser is set up once and
// kept across iterations, so finish() has to close each pass before the next begins. CPU and audio
// seconds add up over all iterations, and the reported factor is the quotient of the two sums.
std::vector<std::int16_t> synthesise(const std::string& text)
{
    std::string dir = (std::filesystem::temp_directory_path() / "tfbench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr)
        return {};
    const std::string raw = dir + "/raw.wav";
    const std::string wav = dir + "/speech.wav";
    // The text stands in single quotes for the shell, so it must hold no apostrophe. The pad
    // effect puts half a second of silence before the speech and one second after it.
    const std::string command = "flite -voice slt -t '" + text + "' -o " + raw + " && sox -R " +
                                raw + " -r 16000 -c 1 -b 16 " + wav + " pad 0.5 1 >/dev/null 2>&1";
    std::vector<std::int16_t> samples;
    if (std::system(command.c_str()) == 0)
        samples = tf::speech::readWaveFile(wav);
    std::filesystem::remove_all(dir);
    return samples;
}

void recognise(benchmark::State& state, const std::string& text)
{
    const std::vector<std::int16_t> audio = synthesise(text);
    if (audio.empty()) {
        state.SkipWithError("flite or sox missing");
        return;
    }
    tf::speech::Recognizer recognizer(tf::speech::defaultRecognizerSettings());
    recognizer.setCommands({"play", "record", "pause", "stop", "fast forward", "rewind",
                            "next piece", "previous piece"});
    double cpuSeconds = 0;
    double audioSeconds = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        for (std::size_t at = 0; at < audio.size(); at += 512) {
            const std::size_t n = std::min<std::size_t>(512, audio.size() - at);
            benchmark::DoNotOptimize(recognizer.process(std::span(audio.data() + at, n)));
        }
        benchmark::DoNotOptimize(recognizer.finish());
        // std::clock() counts the processor time of the whole process, so time spent waiting is
        // left out.
        cpuSeconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        audioSeconds += static_cast<double>(audio.size()) / tf::speech::engineSampleRate;
    }
    state.counters["real_time_factor"] = cpuSeconds / audioSeconds;
    state.counters["audio_seconds"] = audioSeconds;
}

void commandWords(benchmark::State& state)
{
    recognise(state, "play. stop. next piece. rewind. fast forward. previous piece.");
}

void otherSpeech(benchmark::State& state)
{
    recognise(state, "The weather is nice today. See you next week at the office. "
                     "My brother plays the piano every evening.");
}

} // namespace

BENCHMARK(commandWords)->Unit(benchmark::kMillisecond);
BENCHMARK(otherSpeech)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
