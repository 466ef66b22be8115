// Threads against each other: commands, track changes and recording input
// arrive from other threads at random while the sequencer plays on the real
// clock. The assertions are that nothing hangs, crashes or races (this suite
// runs under ThreadSanitizer) and that the sequencer ends cleanly.
#include <atomic>
#include <random>
#include <thread>

#include "sequencer_fixture.hpp"

namespace tfseq_test {
namespace {

// The callbacks run on the sequencer's thread while the test body runs on its own, so the counters
// are atomic. Neither callback blocks, so the handler never holds the sequencer back.
class CountingHandler final : public SequencerHandler {
public:
    void endReached() override { ++ends; }
    void positionChanged(unsigned long) override { ++positions; }
    std::atomic<long> ends{0};
    std::atomic<long> positions{0};
};

// Note delays cycle through 0, 1 and 2 ticks, so some notes fall due together and no wait for a
// note is long.
MidiTrackChunk denseSong(unsigned char key)
{
    MidiTrackChunk track;
    for (int i = 0; i < 400; ++i) {
        track.append(noteOn(i % 3, key));
        if (i % 50 == 0) {
            auto* tempo = new MidiMetaSetTempo;
            // Runs from 400000 at i = 0 to 750000 at i = 350, so the time base keeps changing
            // during playback.
            tempo->setTempo(400000 + 1000 * static_cast<unsigned long>(i));
            track.append(tempo);
        }
    }
    return track;
}

TEST(SequencerStress, RandomCommandsTrackChangesAndInputWhilePlaying)
{
    tf::platform::midi::VirtualBackend::configure({{"Out"}, {"In"}, nullptr, true});
    auto& virt = tf::platform::midi::VirtualBackend::get();
    CountingHandler handler;
    // Declared outside the block below so that the songs and the handler outlive the sequencer
    // whose thread uses them.
    MidiTrackChunk songs[2] = {denseSong(60), denseSong(70)};
    {
        RTMidiSequencer sequencer(&handler);
        sequencer.open({virt.outputInstance(0), 1, 0, "Out"}, {virt.inputInstance(0), 0, 2, "In"},
                       1);
        sequencer.setMidiTrackChunk(songs[0]);

        std::atomic<bool> done{false};
        std::thread input([&] {
            unsigned char key = 0;
            while (!done.load()) {
                // The modulo keeps the key a valid data byte, 0 to 127, also when the counter
                // wraps after 255.
                virt.inject(0, {0x90, static_cast<unsigned char>(key++ % 128), 1, 0});
                std::this_thread::yield();
            }
        });
        // The fixed seed repeats the same series of draws in each run; how the threads interleave
        // still varies.
        std::mt19937 random(7);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int current = 0;
        while (std::chrono::steady_clock::now() < end) {
            switch (random() % 9) {
            case 0:
                sequencer.play();
                break;
            case 1:
                sequencer.stop();
                break;
            case 2:
                sequencer.pause();
                break;
            case 3:
                sequencer.fastforward();
                break;
            case 4:
                sequencer.fastbackward();
                break;
            case 5:
                sequencer.record();
                break;
            case 6:
                // Gives 96 to 495, so a tick can change length in mid-song.
                sequencer.setDivision(static_cast<unsigned short>(96 + random() % 400));
                break;
            case 7:
                current = 1 - current;
                sequencer.resetMidiTrackChunk(songs[current]);
                break;
            case 8:
                // There is no wait for the thread's end between the two calls, so the set can
                // arrive while the old thread is still finishing.
                sequencer.unsetMidiTrackChunk();
                sequencer.setMidiTrackChunk(songs[current]);
                break;
            }
            (void)sequencer.position();
            std::this_thread::sleep_for(
                std::chrono::microseconds(random() % 3000)); // pacing, not synchronisation
        }
        // The flag must be set before the join, or the input loop would never end. Joining before
        // close() means that no input is injected during the shutdown.
        done.store(true);
        input.join();
        sequencer.close();
        EXPECT_FALSE(sequencer.threadRunning());
    }
    // Guards against a run that passes because nothing played. Ends are not checked, as random
    // commands may keep a song from finishing.
    EXPECT_GT(handler.positions.load(), 0);
    tf::platform::midi::VirtualBackend::configure({});
}

} // namespace
} // namespace tfseq_test
