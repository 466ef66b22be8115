// Plays a dense song (5,000 messages a second for 10 seconds) on the virtual
// output, once with the main window as the sequencer's handler and once with
// a handler that does nothing, and prints:
//   - the window thread's event-loop latency: how late a 10 ms timer fires
//     (median, p99, max);
//   - position updates shown per second;
//   - the sequencer's own lateness per message against the song's ideal
//     times (median, p99, max), with and without the window;
// and the event-loop latency while a 10-minute recording is imported.
// Run: build/release/bench/tonseq/app/window_bench (offscreen platform).
#include "wav_fixture.hpp"
#include "window_fixture.hpp"

#include "tfcl/file_io.hpp"
#include "tfmidi/midi.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace tonseq_test {
namespace {

constexpr unsigned division = 10000; // 50 µs per tick at the default tempo
constexpr unsigned delta = 4;        // a message every 200 µs
constexpr unsigned messages = 50000; // 10 seconds

std::vector<unsigned char> denseSong()
{
    tf::test::ByteBuilder events;
    for (unsigned i = 0; i < messages; ++i)
        events.vlq(i == 0 ? 0 : delta)
            .bytes({i % 2 == 0 ? 0x90u : 0x80u, 60 + (i / 2) % 24, i % 2 == 0 ? 90u : 0u});
    events.vlq(0).bytes({0xFF, 0x2F, 0});
    return tf::test::ByteBuilder()
        .text("MThd")
        .u32(6)
        .u16(0)
        .u16(1)
        .u16(division)
        .text("MTrk")
        .u32(std::uint32_t(events.build().size()))
        .append(events);
}

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures figuresOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100], values.back()};
}

// Lateness of each note message (µs) against the first one's time plus its
// ideal offset.
Figures sequencerLateness()
{
    auto received = tf::platform::midi::VirtualBackend::get().received(0);
    std::vector<tf::platform::midi::VirtualBackend::Received> notes;
    for (const auto& r : received)
        if (!r.bytes.empty() && (r.bytes[0] & 0xE0) == 0x80)
            notes.push_back(r);
    std::vector<double> late;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double ideal = double(i) * delta * 50.0;
        const double actual = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         notes[i].time - notes[0].time)
                                         .count()) /
                              1000.0;
        late.push_back(actual - ideal);
    }
    return figuresOf(late);
}

// How late a 10 ms timer of the window thread fires, each time, in µs.
class EventLoopProbe {
public:
    EventLoopProbe()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed() / 1000;
            m_late.push_back(double(now - m_expected));
            m_expected = now + 10000;
        });
    }
    void start()
    {
        m_clock.start();
        m_expected = 10000;
        m_tick.start();
    }
    // Seconds since start().
    double stop()
    {
        m_tick.stop();
        return double(m_clock.elapsed()) / 1000.0;
    }
    const std::vector<double>& lateness() const { return m_late; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_expected = 0;
    std::vector<double> m_late;
};

class WindowBench : public WindowTest {};

TEST_F(WindowBench, DenseSongWithAndWithoutTheWindow)
{
    const std::string file = dir.file("dicht.mid");
    writeBytes(file, denseSong());

    // With the window.
    auto& w = open(file);
    tf::platform::midi::VirtualBackend::get().clearReceived();
    EventLoopProbe probe;
    const std::uint64_t updatesBefore = w.positionUpdates();
    probe.start();
    w.command(194);
    const bool ended = QTest::qWaitFor([&] { return w.statusTextId() == 211; }, 30000);
    const double seconds = probe.stop();
    const auto withWindow = sequencerLateness();
    const auto loop = figuresOf(probe.lateness());
    const double updatesPerSecond = double(w.positionUpdates() - updatesBefore) / seconds;
    window.reset();

    // Without it: the same song on a sequencer whose handler does nothing.
    struct Quiet final : SequencerHandler {
        std::atomic<int> ends{0};
        void endReached() override { ++ends; }
        void positionChanged(unsigned long) override {}
    } quiet;
    tf::platform::midi::VirtualBackend::get().clearReceived();
    {
        FileIO in(file, FileIO::modeRead);
        Midi song;
        in >> song;
        RTMidiSequencer sequencer(&quiet);
        std::unique_ptr<SequencerInfo> info(sequencer.getSequencerInfo());
        sequencer.open(info->instances[0], info->instances[1], 0);
        sequencer.setMidiTrackChunk(*song.elementAt(song.first()));
        sequencer.setDivision(division);
        sequencer.play();
        (void)QTest::qWaitFor([&] { return quiet.ends.load() > 0; }, 30000);
        sequencer.unsetMidiTrackChunk();
        sequencer.waitForThreadEnd();
    }
    const auto withoutWindow = sequencerLateness();

    std::printf("song: %u messages in %.1f s (ended: %s)\n", messages, seconds,
                ended ? "yes" : "no");
    std::printf("event-loop latency (ms): median %.2f  p99 %.2f  max %.2f\n", loop.median / 1000,
                loop.p99 / 1000, loop.max / 1000);
    std::printf("position updates shown per second: %.1f\n", updatesPerSecond);
    std::printf("sequencer lateness with window (us):    median %.1f  p99 %.1f  max %.1f\n",
                withWindow.median, withWindow.p99, withWindow.max);
    std::printf("sequencer lateness without window (us): median %.1f  p99 %.1f  max %.1f\n",
                withoutWindow.median, withoutWindow.p99, withoutWindow.max);
    EXPECT_TRUE(ended);
}

TEST_F(WindowBench, TenMinuteWavImportKeepsTheWindowResponsive)
{
    const std::uint32_t rate = 44100;
    const std::string file = dir.file("zehn-minuten.wav");
    writeBytes(file, tf::test::wavFile(1, rate, 16,
                                       tf::test::sine16(440, 8000, rate, std::size_t(rate) * 600)));
    auto& w = open();
    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    dialogs.onModal = [](QDialog& dialog) {
        dialog.accept();
        return true;
    };
    EventLoopProbe probe;
    probe.start();
    w.command(123);
    const bool done = QTest::qWaitFor([&] { return !w.workersBusy(); }, 120000);
    const double seconds = probe.stop();
    const auto loop = figuresOf(probe.lateness());
    std::printf("10-minute WAV import: %.2f s (done: %s), %zu events in the song\n", seconds,
                done ? "yes" : "no",
                std::size_t(w.session().song().elementAt(w.session().song().first())->count()));
    std::printf("event-loop latency while importing (ms): median %.2f  p99 %.2f  max %.2f\n",
                loop.median / 1000, loop.p99 / 1000, loop.max / 1000);
    EXPECT_TRUE(done);
}

} // namespace
} // namespace tonseq_test
