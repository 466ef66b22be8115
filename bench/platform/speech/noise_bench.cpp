// Cost of the noise suppressor: seconds of processing per second of audio,
// in the pieces the engine feeds (512 samples). The recogniser's real-time
// factor is about 0.03; the suppressor should add a small part of that.

#include "noise_suppressor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

void noiseSuppression(benchmark::State& state)
{
    constexpr std::size_t sampleRate = 16000;
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 1000.0);
    std::vector<std::int16_t> in(10 * sampleRate);
    for (auto& s : in)
        s = static_cast<std::int16_t>(noise(random));
    std::vector<std::int16_t> out(in.size());
    // Argument 1: the floor shaped like the noise estimate; 0: the plain floor.
    tf::speech::NoiseSuppressorSettings settings;
    settings.shapedFloor = state.range(0) != 0;
    tf::speech::NoiseSuppressor suppressor(settings);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable only counts
    for (auto _ : state) {
        for (std::size_t at = 0; at < in.size(); at += 512) {
            const std::size_t n = std::min<std::size_t>(512, in.size() - at);
            suppressor.process(std::span(in).subspan(at, n), std::span(out).subspan(at, n));
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Items are seconds of audio: items per second is the inverse of the
    // real-time factor.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size() / sampleRate));
}
BENCHMARK(noiseSuppression)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
