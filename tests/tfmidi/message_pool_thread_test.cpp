#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "test_util.hpp"
#include "tfmidi/message_pool.hpp"
#include "tfmidi/midi.hpp"

using namespace tf::midi::test;
using tf::midi::messageSlabsInUse;

namespace {

// A format-1 song of `tracks` tracks of notes, tempos and texts, as file bytes.
Bytes songFile(unsigned tracks, unsigned notesPerTrack)
{
    Midi song;
    song.header().setFormat(1);
    for (unsigned t = 0; t < tracks; ++t) {
        auto* track = new MidiTrackChunk;
        song.append(track);
        track->append(
            meta(0, 3, "Track " + std::to_string(t) + " with a name longer than twelve bytes"));
        for (unsigned i = 0; i < notesPerTrack; ++i) {
            const auto key = static_cast<unsigned char>(i % 128);
            track->append(note(i % 7, key, 64, static_cast<unsigned char>(t % 16)));
            if (i % 500 == 0)
                track->append(tempo(0, 400000 + i));
        }
    }
    return songBytes(song);
}

} // namespace

// Tracks are read on a worker thread and destroyed on the window thread: the
// slabs holding their messages go back to the heap when the song goes.
TEST(MessagePoolThreads, SongReadOnOneThreadAndDestroyedOnAnotherReturnsItsSlabs)
{
    const Bytes file = songFile(4, 20000);
    const std::size_t before = messageSlabsInUse();
    std::unique_ptr<Midi> song;
    std::thread reader([&] { song = readSong(file); });
    reader.join();
    ASSERT_EQ(song->count(), 4U);
    EXPECT_GT(messageSlabsInUse(), before + 3);
    EXPECT_EQ(songBytes(*song), file);
    song.reset();
    EXPECT_EQ(messageSlabsInUse(), before);
}

// One thread keeps reading songs and converting them while another destroys
// them, so slabs are carved on one side and emptied on the other at once.
TEST(MessagePoolThreads, ConcurrentReadingAndDestroyingKeepsEverythingAndReturnsAll)
{
    const Bytes file = songFile(3, 3000);
    const std::size_t before = messageSlabsInUse();
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Midi>> handedOver;
    bool finished = false;
    constexpr int kSongs = 40;

    std::thread destroyer([&] {
        int destroyed = 0;
        for (;;) {
            std::unique_ptr<Midi> song;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !handedOver.empty() || finished; });
                if (handedOver.empty())
                    break;
                song = std::move(handedOver.front());
                handedOver.pop_front();
            }
            // Copies made on this thread, from messages made on the other.
            std::unique_ptr<MidiTrackChunk> merged(
                static_cast<const Midi&>(*song).convertToType0());
            EXPECT_EQ(merged->count(), 3U * (3000 + 6 + 1));
            song.reset();
            merged.reset();
            ++destroyed;
        }
        EXPECT_EQ(destroyed, kSongs);
    });
    std::thread reader([&] {
        for (int i = 0; i < kSongs; ++i) {
            auto song = readSong(file);
            std::lock_guard lock(mutex);
            handedOver.push_back(std::move(song));
            changed.notify_one();
        }
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_one();
    });
    reader.join();
    destroyer.join();
    EXPECT_EQ(messageSlabsInUse(), before);
}
