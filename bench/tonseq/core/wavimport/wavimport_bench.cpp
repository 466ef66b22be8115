// Conversion speed of the WAV import: a minute of 44.1 kHz 16-bit mono
// audio with the default settings must convert far faster than real time,
// in memory that does not grow with the file's length.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "tonseq/wavimport/wav_import.hpp"

namespace {

// A recording of `seconds` seconds: a tune of half-second notes, so that the
// conversion emits notes as well as analysing. Written in small blocks so
// that making it does not raise the peak memory the benchmark reports.
std::string makeRecording(int seconds)
{
    const std::uint32_t rate = 44100;
    const std::size_t count = static_cast<std::size_t>(seconds) * rate;
    const std::string name =
        (std::filesystem::temp_directory_path() /
         ("wavimport-bench-" + std::to_string(::getpid()) + "-" + std::to_string(seconds) + ".wav"))
            .string();
    std::ofstream file(name, std::ios::binary);
    std::vector<unsigned char> bytes;
    const auto le = [&bytes](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto flush = [&] {
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        bytes.clear();
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    le(static_cast<std::uint32_t>(36 + 2 * count), 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    le(static_cast<std::uint32_t>(2 * count), 4);
    const double tune[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    for (std::size_t i = 0; i < count; ++i) {
        const double hertz = tune[(i / (rate / 2)) % 8];
        const double v = 8000.0 * std::sin(2.0 * std::numbers::pi * hertz * i / rate);
        le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))), 2);
        if (bytes.size() >= 65536)
            flush();
    }
    flush();
    return name;
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Converts recordings of 60 s (and, to show that memory stays flat, of 10 s
// and 120 s). Reported: the real-time factor (seconds of audio per CPU second
// of conversion, one core) and the peak resident set of the process after
// the runs of that length, which stays the same from 10 s to 120 s.
void BM_ConvertRecording(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const std::string name = makeRecording(seconds);
    std::size_t notes = 0;
    for (auto _ : state) {
        const tf::wavimport::ImportResult result = tf::wavimport::importWavFile(name, {});
        if (!result.succeeded())
            state.SkipWithError("conversion failed");
        notes = result.song->elementAt(result.song->first())->count();
        benchmark::DoNotOptimize(notes);
    }
    std::filesystem::remove(name);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(notes);
    state.counters["peak_rss_kB"] = static_cast<double>(peakResidentKilobytes());
}
BENCHMARK(BM_ConvertRecording)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
