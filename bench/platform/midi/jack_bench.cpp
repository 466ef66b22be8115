#include "tfplatform/midi/jack/jack_midi_client.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>

using namespace tf::platform::midi::jack;
using tf::platform::midi::MidiBytes;

namespace {

// Round trip through two of our clients: A sends, B's reader echoes what it gets back to A,
// A's reader takes it. Each leg goes through a send ring, one period of scheduling, the
// receive ring and a reader thread; the figure is wall time from A's send to A's delivery.
void JackRoundTrip(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable arrived;
    bool back = false;
    std::unique_ptr<JackMidiClient> echo;
    std::string reason;
    auto a = JackMidiClient::open(
        "tf-bench-a",
        [&](std::size_t, const MidiBytes&, std::uint32_t) {
            {
                std::lock_guard lock(mutex);
                back = true;
            }
            arrived.notify_all();
        },
        reason);
    echo = JackMidiClient::open(
        "tf-bench-b",
        [&](std::size_t, const MidiBytes& bytes, std::uint32_t) { echo->send(0, bytes); }, reason);
    if (!a || !echo)
        return state.SkipWithError(("no JACK server: " + reason).c_str());
    if (!a->openOutputPort(0) || !echo->openOutputPort(0))
        return state.SkipWithError("cannot make ports");
    if (!a->connectInput(0, echo->outputPortName(0)) ||
        !echo->connectInput(0, a->outputPortName(0)))
        return state.SkipWithError("cannot connect the two clients");

    std::vector<double> micros;
    int lost = 0;
    const std::uint64_t xrunsBefore = a->xruns() + a->skippedCycles() + a->lateCycles();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        a->send(0, {0x90, 60, 100, 0});
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::milliseconds(500), [&] { return back; })) {
            ++lost; // dropped in an xrun of the dummy server
            state.SetIterationTime(0.5);
            continue;
        }
        back = false;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    state.counters["lost"] = lost;
    if (micros.empty())
        return state.SkipWithError("every echo was lost");
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / double(micros.size());
    double square = 0;
    for (double m : micros)
        square += (m - mean) * (m - mean);
    const auto [low, high] = std::minmax_element(micros.begin(), micros.end());
    state.counters["mean_us"] = mean;
    state.counters["jitter_sd_us"] = std::sqrt(square / double(micros.size()));
    state.counters["min_us"] = *low;
    state.counters["max_us"] = *high;
    state.counters["period_us"] = 1e6 * a->bufferSize() / a->sampleRate();
    state.counters["disturbed_cycles"] =
        double(a->xruns() + a->skippedCycles() + a->lateCycles() - xrunsBefore);
}
BENCHMARK(JackRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
