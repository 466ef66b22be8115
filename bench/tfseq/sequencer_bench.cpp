// Real-clock figures of the sequencer, reported as counters (microseconds):
//
// BM_PlaybackLateness plays a generated 60-second song of 10,000 events to
// the virtual output and compares each send time with the ideal time computed
// exactly from the delta times; in the same run a bare sleep_until loop over
// the same deadlines gives the floor this machine allows.
//
// BM_SustainedRecording feeds 5,000 messages a second for 10 seconds into a
// recording with thru, and counts what was stored and how long each echo took
// after its arrival (the receiver hands over before it echoes the next one, so
// a hand-off that blocked it would show as a late echo).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tfmidi/messages.hpp"
#include "tfmidi/track_chunk.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfplatform/os/clock.hpp"
#include "tfplatform/os/thread_priority.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using us = std::chrono::microseconds;
using ns = std::chrono::nanoseconds;

// Lets the benchmark thread wait for callbacks of the sequencer. The counts only go up and are
// never reset, so a callback that arrives before the wait begins is not missed, and waiters name
// totals since the handler was created.
class EndLatch final : public SequencerHandler {
public:
    void endReached() override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_ends;
        }
        // One condition variable serves waits on three different counts, so all waiters are woken
        // and each checks its own. The lock is released first, so a woken thread need not block on
        // it again.
        m_changed.notify_all();
    }
    void positionChanged(unsigned long milliseconds) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_positions;
            // A report of position 0 counts as a position as well as a zero; the benchmarks use
            // the zeros to see that the sequencer has stopped.
            m_zeros += milliseconds == 0 ? 1 : 0;
        }
        m_changed.notify_all();
    }
    void waitForEnds(long count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ends >= count; });
    }
    void waitForZeros(long count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_zeros >= count; });
    }
    void waitForPositions(long count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_positions >= count; });
    }
    long positions()
    {
        std::lock_guard lock(m_mutex);
        return m_positions;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_ends = 0;
    long m_zeros = 0;
    long m_positions = 0;
};

struct Figures {
    double median, p99, max, endDrift;
};

// Takes the values in time order and by copy, because sorting rearranges them. The list must not
// be empty.
Figures figuresOf(std::vector<double> lateness)
{
    // The last value in time order must be read before sorting; afterwards back() is the maximum.
    const double endDrift = lateness.back();
    std::sort(lateness.begin(), lateness.end());
    // With 10000 values the median is element 5000 and the 99th percentile element 9900 of the
    // sorted list.
    return {lateness[lateness.size() / 2], lateness[lateness.size() * 99 / 100], lateness.back(),
            endDrift};
}

// The prefix keeps two sets of figures apart in one run: "seq_" gives seq_p99_us and "floor_"
// gives floor_p99_us.
void report(benchmark::State& state, const char* prefix, const Figures& figures)
{
    const std::string p(prefix);
    state.counters[p + "median_us"] = figures.median;
    state.counters[p + "p99_us"] = figures.p99;
    state.counters[p + "max_us"] = figures.max;
    state.counters[p + "drift_us"] = figures.endDrift;
}

void BM_PlaybackLateness(benchmark::State& state)
{
    constexpr int events = 10000;
    constexpr std::uint64_t microsecondsPerTick = 2604; // 500000 / 192
    MidiTrackChunk song;
    std::vector<std::uint64_t> idealNs; // since the first event
    std::uint64_t ticks = 0;
    std::uint32_t random = 1;
    for (int i = 0; i < events; ++i) {
        // Wraps modulo 2^32. The delta uses the bits from 16 up, as the low bits of such a
        // generator repeat quickly.
        random = random * 1103515245u + 12345u;
        const unsigned long delta =
            i == 0 ? 0 : 1 + (random >> 16) % 3; // 2.3 ticks on average: 60 s
        ticks += delta;
        // Computed from the tick total, so no error builds up from note to note: 3 ticks are 3 *
        // 2604 * 1000 = 7812000 ns.
        idealNs.push_back(ticks * microsecondsPerTick * 1000);
        auto* note = new MidiNoteOn;
        note->setKey(static_cast<unsigned char>(i % 128));
        note->setDelay(delta);
        song.append(note);
    }

    for (auto _ : state) {
        tf::platform::midi::VirtualBackend::configure({{"Out"}, {}, nullptr, true});
        auto& output = tf::platform::midi::VirtualBackend::get();
        EndLatch handler;
        {
            // The inner scope ends the sequencer before the results are read and while the handler
            // it points to still exists.
            RTMidiSequencer sequencer(&handler);
            sequencer.open({output.outputInstance(0), 1, 0, "Out"},
                           {output.outputInstance(0), 0, 0, ""}, 0);
            sequencer.setMidiTrackChunk(song);
            handler.waitForZeros(2); // Stopped
            // Drops what was sent during setup. The first message received after this must be the
            // first note, since all times below are measured from it.
            output.clearReceived();
            sequencer.play();
            handler.waitForEnds(1);
            sequencer.close();
        }
        const auto received = output.received(0);
        std::vector<double> lateness;
        // Messages and ideal times are paired by position, up to the end of the shorter list.
        for (std::size_t i = 0; i < received.size() && i < idealNs.size(); ++i) {
            // Relative to the first message, so the delay of starting up cancels out and the first
            // lateness is 0. A message sent early gives a negative value.
            const auto actual = received[i].time - received[0].time;
            lateness.push_back(static_cast<double>((actual - ns(idealNs[i])).count()) / 1000.0);
        }
        const Figures ours = figuresOf(lateness);
        report(state, "seq_", ours);

        // The floor: the same deadlines, slept with nothing else to do.
        std::vector<double> floorLateness;
        // A thread of its own, so that the raised priority does not stay with the benchmark's
        // thread.
        std::thread floor([&] {
            tf::os::setCurrentThreadPriority(tf::os::ThreadPriority::timeCritical);
            const auto start = Clock::now();
            for (const std::uint64_t ideal : idealNs) {
                // Deadlines count from the common start, not from the last wake-up, so one late
                // wake-up does not delay those after it.
                const auto deadline = start + ns(ideal);
                std::this_thread::sleep_until(deadline);
                floorLateness.push_back(static_cast<double>((Clock::now() - deadline).count()) /
                                        1000.0);
            }
        });
        floor.join();
        const Figures bare = figuresOf(floorLateness);
        report(state, "floor_", bare);
        state.counters["p99_ratio"] = bare.p99 > 0 ? ours.p99 / bare.p99 : 0;
        state.counters["events"] = static_cast<double>(received.size());
    }
    tf::platform::midi::VirtualBackend::configure({});
}
// One pass lasts as long as the song, and the benchmark thread mostly sleeps, so real time is
// reported instead of CPU time.
BENCHMARK(BM_PlaybackLateness)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SustainedRecording(benchmark::State& state)
{
    constexpr int rate = 5000;
    constexpr int seconds = 10;
    constexpr int messages = rate * seconds;
    for (auto _ : state) {
        tf::platform::midi::VirtualBackend::configure({{"Out"}, {"In"}, nullptr, true});
        auto& virt = tf::platform::midi::VirtualBackend::get();
        EndLatch handler;
        MidiTrackChunk track;
        // Sized in advance, so that the feeding loop does not allocate for it.
        std::vector<Clock::time_point> injected(messages);
        {
            RTMidiSequencer sequencer(&handler);
            sequencer.open({virt.outputInstance(0), 1, 0, "Out"},
                           {virt.inputInstance(0), 0, 2, "In"}, 1);
            sequencer.setMidiTrackChunk(track);
            handler.waitForZeros(2);
            // Positions reported during setup are not recorded messages, so the wait further down
            // adds this number to its target.
            const long before = handler.positions();
            sequencer.record();
            // Feeding starts only once the input is open. Clearing the output afterwards keeps
            // earlier messages from being paired with the wrong injection.
            virt.waitUntilInputEnabled(0);
            virt.clearReceived();
            const auto start = Clock::now();
            for (int i = 0; i < messages; ++i) {
                // Message i is due i * 200 microseconds after the start. After a late wake-up the
                // loop catches up, which keeps the average rate at 5000 a second.
                std::this_thread::sleep_until(start + us(1'000'000 / rate) * i);
                // Taken before the call, so the time spent in inject() counts towards the echo
                // latency.
                injected[i] = Clock::now();
                virt.inject(0, {static_cast<unsigned char>(0x90 | (i % 16)),
                                static_cast<unsigned char>(i % 128), 1, 0});
            }
            handler.waitForPositions(before + messages); // every message stored
            sequencer.stop();
            // Zeros are counted from the start: two came before recording, so the third is the one
            // that follows stop().
            handler.waitForZeros(3);
            sequencer.unsetMidiTrackChunk();
            sequencer.waitForThreadEnd();
            state.counters["handoff_wait_max_us"] =
                static_cast<double>(sequencer.longestHandOffWait().count()) / 1000.0;
            sequencer.close();
        }
        const auto echoes = virt.received(0);
        std::vector<double> echoLatency;
        std::size_t echoed = 0;
        for (const auto& echo : echoes) {
            // The nth note on echoed is paired with the nth injected, so other messages are
            // skipped. The second test keeps the index within `injected`.
            if ((echo.bytes[0] & 0xF0) != 0x90 || echoed >= injected.size())
                continue;
            // Echo times are compared as nanoseconds since the clock's epoch, so the injection
            // time is brought into the same form.
            const auto injectedAt =
                std::chrono::duration_cast<ns>(injected[echoed].time_since_epoch());
            echoLatency.push_back(static_cast<double>((echo.time - injectedAt).count()) / 1000.0);
            ++echoed;
        }
        const Figures figures = figuresOf(echoLatency);
        state.counters["sent"] = messages;
        state.counters["stored"] = static_cast<double>(track.count());
        state.counters["echoed"] = static_cast<double>(echoed);
        state.counters["echo_median_us"] = figures.median;
        state.counters["echo_p99_us"] = figures.p99;
        state.counters["echo_max_us"] = figures.max;
    }
    // Leaves an empty configuration behind, so that no ports of this benchmark remain set up.
    tf::platform::midi::VirtualBackend::configure({});
}
BENCHMARK(BM_SustainedRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
