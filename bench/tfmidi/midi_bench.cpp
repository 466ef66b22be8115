// Throughput of the MIDI data model: delta times and messages through the
// in-memory stream; a generated ~5 MB format-1 song (16 tracks of notes,
// controllers, pitch bends, tempo changes, texts and system exclusive events)
// read and written from memory and disk, merged to one track and measured; and
// a set of several hundred small generated files shaped like real songs (2 to
// 30 tracks, 1 to 200 KB, running status, tempo maps, some system exclusive),
// each read from memory into a song.
// Targets on the reference machine, in one run: reading at least 200 MB/s on
// the small files and on the song, writing at least 243 MB/s, convertToType0
// of the song at most 60 ms, at most 40 heap bytes per event held.
//
// Rates are computed from CPU time. Every benchmark that reads reports
// allocations per event (operator new calls, counted below) and the reading
// benchmarks heap bytes per event (malloc's own figures, chunk overhead and
// blocks taken straight from mmap included).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "tfcl/file_io.hpp"
#include "tfmidi/messages.hpp"
#include "tfmidi/midi.hpp"

// ---- Counting allocations ------------------------------------------------------------
// The program's operator new counts its calls on the calling thread (the
// benchmarks read on one thread); every library of the process allocates
// through it.

namespace {
// Callers take the difference between two readings, and the count is never reset, so nested or
// repeated measurements do not disturb each other.
thread_local std::uint64_t t_allocations = 0;

// Shared by the plain and array forms of operator new. Each call counts once, whatever its size,
// and the count goes up before the attempt to allocate.
void* countedAllocation(std::size_t size)
{
    ++t_allocations;
    // malloc(0) may return null, which would look like a failure here, so a request for zero bytes
    // asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Serves the forms of operator new that carry an alignment. Memory from aligned_alloc is released
// with free, so the operator delete forms below need not tell the two kinds apart.
void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment)
{
    ++t_allocations;
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 40 bytes at alignment 32 become (40 + 31) / 32 * 32 = 64. A size of 0 counts as 1 and still
    // gets one full unit.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Replaces the global operator for the whole program. The standard nothrow forms call this one by
// default, so their allocations are counted too.
void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return countedAlignedAllocation(size, alignment);
}
// This and the delete forms below must all end in std::free, because the memory came from malloc
// or aligned_alloc. Size and alignment arguments are not needed for that, a null pointer is
// accepted, and releases are not counted.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

// Heap bytes in use: small chunks and the blocks malloc maps on its own.
std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A linear congruential generator with a fixed default seed, so every run builds the same data and
// figures of different runs can be compared. Each draw moves the sequence on, so adding or
// removing one changes everything generated after it.
class Random {
public:
    explicit Random(std::uint64_t seed = 20261216) : m_state(seed) {}

    std::uint32_t next(std::uint32_t bound)
    {
        // The state steps modulo 2^64. The top 31 bits are used because the low bits of such a
        // generator repeat after short periods. The result lies in 0 to bound - 1, and bound must
        // not be 0.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state;
};

// Returns the pointer it was given with its concrete type, so a new message can be created, placed
// and then filled through its own setters.
template <class T> T* at(T* message, unsigned long delay, unsigned char channel)
{
    message->setDelay(delay);
    message->setChannel(channel);
    return message;
}

// Builds one track of about `events` messages: a name, a program change, the random body and an
// end-of-track event. Messages are created with new and handed to append(), and nothing here
// deletes them.
MidiTrackChunk* generatedTrack(unsigned index, std::size_t events, Random& random)
{
    auto* track = new MidiTrackChunk;
    const auto channel = static_cast<unsigned char>(index % 16);
    auto* name = new MidiMetaEvent;
    name->setType(MidiMetaEvent::typeTrackName);
    name->setContent("Spur " + std::to_string(index + 1));
    track->append(name);
    auto* program = at(new MidiProgramChange, 0, channel);
    program->setProgram(static_cast<unsigned char>(index * 7 % 128));
    track->append(program);
    // The target is checked before each draw and a note adds two messages, so the body may end one
    // above `events`. The end-of-track event comes on top of that.
    while (track->count() < events) {
        const std::uint32_t kind = random.next(100);
        // A quarter of the draws give delay 0, so that events share a moment; the others give 10
        // to 209 ticks.
        const unsigned long delay = random.next(4) == 0 ? 0 : 10 + random.next(200);
        // The ranges of `kind` set the mix: 70 % notes, 15 % controllers, 12 % pitch bends and the
        // rest rare events. Since a note is two messages, notes make up about 140 of every 170
        // messages.
        if (kind < 70) {
            const auto key = static_cast<unsigned char>(36 + random.next(60));
            auto* on = at(new MidiNoteOn, delay, channel);
            on->setKey(key);
            on->setDynamic(static_cast<unsigned char>(1 + random.next(127)));
            track->append(on);
            // The note off follows its note on directly, 30 to 329 ticks later, so notes within
            // one track never overlap.
            auto* off = at(new MidiNoteOff, 30 + random.next(300), channel);
            off->setKey(key);
            off->setDynamic(64);
            track->append(off);
        } else if (kind < 85) {
            auto* cc = at(new MidiControlChange, delay, channel);
            // Controllers 0 to 119; the numbers from 120 up are channel mode messages in MIDI.
            cc->setControl(static_cast<unsigned char>(random.next(120)));
            cc->setValue(static_cast<unsigned char>(random.next(128)));
            track->append(cc);
        } else if (kind < 97) {
            auto* bend = at(new MidiPitchBendChange, delay, channel);
            // A pitch bend has 14 bits, hence values 0 to 16383.
            bend->setPitchBend(static_cast<unsigned short>(random.next(0x4000)));
            track->append(bend);
        } else if (kind < 98 && index == 0) {
            auto* tempo = new MidiMetaSetTempo;
            tempo->setDelay(delay);
            tempo->setTempo(300000 + random.next(400000));
            track->append(tempo);
        } else if (kind < 99) {
            auto* text = new MidiMetaEvent;
            text->setDelay(delay);
            text->setType(1);
            text->setContent(std::string("Marke ") + std::to_string(random.next(1000)));
            track->append(text);
        } else {
            auto* sysex = new MidiSystemExclusive;
            sysex->setDelay(delay);
            sysex->setManufacturer(0x43);
            const unsigned char data[] = {0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00};
            // The length is passed as a MidiDelay, the type that also carries delta times.
            sysex->setContent(data, MidiDelay(sizeof data));
            track->append(sysex);
        }
    }
    auto* end = new MidiMetaEvent;
    end->setType(MidiMetaEvent::typeEndOfTrack);
    track->append(end);
    return track;
}

struct Song {
    std::vector<unsigned char> bytes;
    std::size_t events = 0;
};

// Builds the song on the first call and returns the same object afterwards. The benchmarks first
// call it ahead of their timing loops, so generating the song is not part of a measured time.
const Song& generatedSong()
{
    static const Song song = [] {
        Midi midi;
        midi.header().setFormat(1);
        midi.header().setDivision(480);
        // One generator runs through all 16 tracks, so each continues the sequence where the last
        // one stopped and no two get the same random body.
        Random random;
        for (unsigned i = 0; i < 16; ++i)
            midi.append(generatedTrack(i, 68000, random));
        Song result;
        // Counted from the tracks before writing, names and end-of-track events included: 16
        // tracks of a little over 68000 messages give about 1.09 million events, the divisor of
        // the per-event figures.
        for (const MidiTrackChunk* t : midi)
            result.events += t->count();
        FileIO out;
        out << midi;
        result.bytes = out.bytes();
        return result;
    }();
    return song;
}

// Reads a song from bytes in memory. The stream ends with this function while the song is returned
// to the caller, who owns it.
std::unique_ptr<Midi> readSong(const std::vector<unsigned char>& bytes)
{
    auto song = std::make_unique<Midi>();
    FileIO in(bytes);
    in >> *song;
    return song;
}

// To be called after the timing loop, when state.iterations() holds the number of finished passes.
// Bytes and items are totals over all passes, which the library turns into rates.
void reportSong(benchmark::State& state)
{
    const Song& song = generatedSong();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * song.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * song.events));
    state.counters["events"] = static_cast<double>(song.events);
    // Decimal megabytes, 1e6 bytes each.
    state.counters["MB"] = static_cast<double>(song.bytes.size()) / 1e6;
}

// ---- Small files shaped like real songs ---------------------------------------------
// Written byte by byte rather than through the library's writer, which always
// writes full status bytes: real files use running status wherever they can.

class SmfBytes {
public:
    void byte(unsigned value) { m_bytes.push_back(static_cast<unsigned char>(value)); }
    // Writes a variable-length quantity: seven bits per byte, highest group first, with the top
    // bit set on all bytes but the last. 480 is 3 * 128 + 96, so it becomes 0x83 0x60.
    void vlq(std::uint32_t value)
    {
        // Five groups hold 35 bits, enough for any 32-bit value.
        unsigned char groups[5];
        int n = 0;
        // The body runs at least once, so 0 is written as a single zero byte rather than as
        // nothing.
        do {
            groups[n++] = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (n > 1)
            byte(groups[--n] | 0x80U);
        byte(groups[0]);
    }
    // Writes the lowest `bytes` bytes of the value, most significant first: be(480, 2) gives 0x01
    // 0xE0. Higher bits are dropped without notice.
    void be(std::uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            byte((value >> (8 * i)) & 0xFF);
    }
    void text(const std::string& s)
    {
        for (const char c : s)
            byte(static_cast<unsigned char>(c));
    }
    std::size_t size() const { return m_bytes.size(); }
    // Not const, so that a finished file's bytes can be moved into a stream instead of copied.
    std::vector<unsigned char>& bytes() { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// One track chunk of about `budget` bytes; returns its event count.
std::size_t appendTrack(SmfBytes& file, unsigned index, std::size_t budget, Random& random)
{
    // The track gets a buffer of its own because the chunk's length stands in front of its data
    // and is known only at the end.
    SmfBytes track;
    std::size_t events = 0;
    unsigned running = 0; // 0: no running status (after a meta or system event)
    // Writes delay, 0xFF, type, length and content. Meta events cancel running status in a
    // standard MIDI file, so the next channel event has to write its status byte again.
    const auto meta = [&](std::uint32_t delay, unsigned type,
                          const std::vector<unsigned char>& content) {
        track.vlq(delay);
        track.byte(0xFF);
        track.byte(type);
        track.vlq(static_cast<std::uint32_t>(content.size()));
        for (const unsigned char b : content)
            track.byte(b);
        running = 0;
        ++events;
    };
    // Writes a channel message, leaving out the status byte when it equals the last one written. A
    // negative `b` marks a message with one data byte, such as a program change.
    const auto channelEvent = [&](std::uint32_t delay, unsigned status, unsigned a, int b) {
        track.vlq(delay);
        if (status != running)
            track.byte(status);
        running = status;
        track.byte(a);
        if (b >= 0)
            track.byte(static_cast<unsigned>(b));
        ++events;
    };
    const auto text = [](const std::string& s) {
        return std::vector<unsigned char>(s.begin(), s.end());
    };
    // Part 1 plays on channel 0 and part 16 on channel 15; part 17 starts again at 0. The
    // conductor track writes no channel messages, so its value goes unused.
    const unsigned channel = index == 0 ? 0 : (index - 1) % 16;
    if (index == 0) {
        // The conductor track: title, time and key signature, a tempo map.
        meta(0, 0x03, text("Generated song " + std::to_string(random.next(10000))));
        // 4/4 time: the denominator is stored as a power of two, so 2 stands for 4. Then follow 24
        // MIDI clocks per metronome click and 8 thirty-second notes per quarter.
        meta(0, 0x58, {4, 2, 24, 8});
        meta(0, 0x59, {0, 0});
        while (track.size() < budget) {
            // Microseconds per quarter note, 400000 to 699999, or 150 down to about 86 beats per
            // minute. The value fits the three bytes of the event: 400000 is 0x061A80 and goes out
            // as 06 1A 80.
            const std::uint32_t tempo = 400000 + random.next(300000);
            // The file's division is 480 ticks per quarter, so tempo changes lie 0 to 3 whole
            // quarters apart.
            meta(random.next(4) * 480, 0x51,
                 {static_cast<unsigned char>(tempo >> 16), static_cast<unsigned char>(tempo >> 8),
                  static_cast<unsigned char>(tempo)});
            if (random.next(8) == 0)
                meta(0, 0x06, text("Section " + std::to_string(random.next(40))));
        }
    } else {
        meta(0, 0x03, text("Part " + std::to_string(index)));
        // Program change has one data byte, hence the -1 for the second.
        channelEvent(0, 0xC0 | channel, random.next(128), -1);
        channelEvent(0, 0xB0 | channel, 7, static_cast<int>(80 + random.next(40)));
        channelEvent(0, 0xB0 | channel, 10, static_cast<int>(random.next(128)));
        if (index == 1) {
            // A reset message in the first part, as many files carry.
            track.vlq(0);
            track.byte(0xF0);
            // The length 5 covers the four bytes below and the closing 0xF7.
            track.byte(5); // the length field, which the reader keeps as manufacturer
            for (const unsigned b : {0x7E, 0x7F, 0x09, 0x01})
                track.byte(b);
            track.byte(0xF7);
            // Neither lambda writes this kind of event, so running status is cancelled and the
            // event counted by hand.
            running = 0;
            ++events;
        }
        // The budget is tested only between events, so a track ends slightly above it. The opening
        // events and the end of track are written even when the budget is smaller than they are.
        while (track.size() < budget) {
            const std::uint32_t kind = random.next(100);
            const std::uint32_t delay = random.next(3) == 0 ? 0 : 1 + random.next(240);
            // The mix is 80 % notes, 12 % controllers, 7 % pitch bends and 1 % texts; as above,
            // each note counts as two events.
            if (kind < 80) {
                // Note on, and off as a note on with velocity 0: running status.
                const unsigned key = 30 + random.next(70);
                channelEvent(delay, 0x90 | channel, key, static_cast<int>(1 + random.next(127)));
                // Keeping status 0x90 means this event needs no status byte. A real note off,
                // 0x80, would break the running status twice per note.
                channelEvent(10 + random.next(400), 0x90 | channel, key, 0);
            } else if (kind < 92) {
                channelEvent(delay, 0xB0 | channel, 1 + random.next(100),
                             static_cast<int>(random.next(128)));
            } else if (kind < 99) {
                const std::uint32_t bend = random.next(0x4000);
                // The 14-bit value goes out low seven bits first: 0x2000, the centre, is sent as
                // 0x00 0x40.
                channelEvent(delay, 0xE0 | channel, bend & 0x7F, static_cast<int>(bend >> 7));
            } else {
                meta(delay, 0x01, text("cue " + std::to_string(random.next(100))));
            }
        }
    }
    // Written through the lambda as 00 FF 2F 00, so it counts as an event and falls inside the
    // chunk length.
    meta(0, 0x2F, {});
    file.text("MTrk");
    // The length covers the track data only, not the eight bytes of tag and length themselves.
    file.be(static_cast<std::uint32_t>(track.size()), 4);
    for (const unsigned char b : track.bytes())
        file.byte(b);
    return events;
}

struct FileSet {
    // Each file as an in-memory stream, read in place (rewound, never copied).
    std::vector<std::unique_ptr<FileIO>> streams;
    std::size_t bytes = 0;
    std::size_t events = 0;
};

// 371 files: sizes spread over 1 to 200 KB with most of them small (about
// 21 KB on average), 2 to 30 tracks, the larger files with more tracks.
const FileSet& smallFiles()
{
    static const FileSet set = [] {
        FileSet result;
        Random random(371);
        for (int i = 0; i < 371; ++i) {
            const double u = static_cast<double>(random.next(1000000)) / 1e6;
            // Cubing u pushes most sizes towards the low end of 1024 * 200^(u^3): u = 0.5 gives
            // about 2 KB, u = 0.9 about 48 KB, and u just under 1 nearly 200 KB.
            const auto size = static_cast<std::size_t>(1024.0 * std::pow(200.0, u * u * u));
            // A file of 48000 bytes gets 8 to 13 tracks. The upper limit of 30 matters only for
            // the largest files. With at least two tracks, the division by tracks - 1 below is
            // never by zero.
            const auto tracks = static_cast<unsigned>(
                std::clamp<std::size_t>(2 + size / 8000 + random.next(6), 2, 30));
            SmfBytes file;
            file.text("MThd");
            // The header chunk holds six bytes: format 1, the number of tracks and 480 ticks per
            // quarter.
            file.be(6, 4);
            file.be(1, 2);
            file.be(tracks, 2);
            file.be(480, 2);
            // The conductor track gets about a twentieth of the file and at most 2000 bytes. For
            // the smallest size, 1024, that is 71 bytes, so subtracting it from the size cannot
            // wrap around.
            const std::size_t conductor = std::min<std::size_t>(size / 20 + 20, 2000);
            for (unsigned t = 0; t < tracks; ++t) {
                const std::size_t budget = t == 0 ? conductor : (size - conductor) / (tracks - 1);
                result.events += appendTrack(file, t, budget, random);
            }
            // The size must be added before the next statement moves the bytes out of `file`.
            result.bytes += file.size();
            result.streams.push_back(std::make_unique<FileIO>(std::move(file.bytes())));
        }
        return result;
    }();
    return set;
}

std::vector<std::unique_ptr<Midi>> readSmallFiles(const FileSet& set)
{
    std::vector<std::unique_ptr<Midi>> songs;
    // Reserving up front keeps regrowth of this vector out of the allocation count; its one buffer
    // and the Midi objects themselves are still counted.
    songs.reserve(set.streams.size());
    for (const auto& stream : set.streams) {
        // The streams are shared by all passes and both small-file benchmarks, so each must be
        // rewound before reading. A const set permits this because unique_ptr does not pass its
        // constness on to the stream.
        stream->seek(0);
        songs.push_back(std::make_unique<Midi>());
        *stream >> *songs.back();
    }
    return songs;
}

void BM_SmallFilesRead(benchmark::State& state)
{
    const FileSet& set = smallFiles();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = t_allocations;
        auto songs = readSmallFiles(set);
        // Taken straight after reading, so only what readSmallFiles() allocated on this thread is
        // added.
        allocations += t_allocations - before;
        benchmark::DoNotOptimize(songs.data());
        // Destroying the songs is not part of reading, so the clock is stopped for it.
        state.PauseTiming();
        songs.clear();
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.events));
    state.counters["files"] = static_cast<double>(set.streams.size());
    state.counters["MB"] = static_cast<double>(set.bytes) / 1e6;
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / iterations / static_cast<double>(set.events);
}
BENCHMARK(BM_SmallFilesRead)->Unit(benchmark::kMillisecond);

// Heap held by the whole set once read, per event.
void BM_SmallFilesHeapBytesPerEvent(benchmark::State& state)
{
    // The set is built before the first heap reading; otherwise the files' own bytes would count
    // as memory held by the songs.
    const FileSet& set = smallFiles();
    double heapPerEvent = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const std::size_t before = heapInUse();
        auto songs = readSmallFiles(set);
        // Read while the songs are still alive. The figure is assigned rather than summed, which
        // suits the single iteration requested below.
        heapPerEvent = static_cast<double>(heapInUse() - before) / static_cast<double>(set.events);
        benchmark::DoNotOptimize(songs.data());
    }
    state.counters["heap_bytes_per_event"] = heapPerEvent;
}
BENCHMARK(BM_SmallFilesHeapBytesPerEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process id keeps two runs at the same time from using one file. Both disk benchmarks use
// this name and remove the file when they finish.
std::string tempName()
{
    return "/tmp/tfmidi-bench-" + std::to_string(::getpid()) + ".mid";
}

// ---- Delta times and messages -------------------------------------------------------

constexpr std::size_t kMessages = 100000;

void BM_DelayEncode(benchmark::State& state)
{
    for (auto _ : state) {
        // A new stream in each pass, so the growth of its buffer belongs to the measured time.
        FileIO out;
        // Multiplying by an odd number and keeping 14 bits visits all 16384 values once before
        // repeating, in scattered order: i = 1 gives 14769. Values below 128 take one byte as a
        // variable-length quantity, the others two.
        for (std::size_t i = 0; i < kMessages; ++i)
            out << MidiDelay((i * 2654435761U) & 0x3FFF);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_DelayEncode);

void BM_DelayDecode(benchmark::State& state)
{
    FileIO out;
    for (std::size_t i = 0; i < kMessages; ++i)
        out << MidiDelay((i * 2654435761U) & 0x3FFF);
    FileIO in(out.bytes());
    for (auto _ : state) {
        // The delays were encoded once, ahead of the loop; each pass rewinds and reads exactly as
        // many as were written.
        in.seek(0);
        MidiDelay d;
        for (std::size_t i = 0; i < kMessages; ++i)
            in >> d;
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_DelayDecode);

// Three note ons to each controller change: messages 3, 7, 11 and so on are controllers. The fixed
// seed gives the encoding and decoding benchmarks the same list.
std::vector<std::unique_ptr<MidiMessage>> messageMix()
{
    std::vector<std::unique_ptr<MidiMessage>> messages;
    Random random;
    for (std::size_t i = 0; i < kMessages; ++i) {
        if (i % 4 == 3) {
            auto* cc = new MidiControlChange;
            cc->setControl(static_cast<unsigned char>(random.next(128)));
            cc->setValue(static_cast<unsigned char>(random.next(128)));
            messages.emplace_back(cc);
        } else {
            auto* on = new MidiNoteOn;
            on->setKey(static_cast<unsigned char>(random.next(128)));
            on->setDynamic(static_cast<unsigned char>(random.next(128)));
            messages.emplace_back(on);
        }
        messages.back()->setDelay(random.next(500));
    }
    return messages;
}

void BM_MessageEncode(benchmark::State& state)
{
    const auto messages = messageMix();
    for (auto _ : state) {
        FileIO out;
        for (const auto& m : messages) {
            // The delay is written separately in front of the message, and BM_MessageDecode reads
            // the two back in the same order.
            out << m->delay();
            m->fileOut(out);
        }
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_MessageEncode);

void BM_MessageDecode(benchmark::State& state)
{
    const auto messages = messageMix();
    FileIO out;
    for (const auto& m : messages) {
        out << m->delay();
        m->fileOut(out);
    }
    FileIO in(out.bytes());
    MidiTrackChunk chooser;
    for (auto _ : state) {
        in.seek(0);
        for (std::size_t i = 0; i < kMessages; ++i) {
            MidiDelay delay;
            in >> delay;
            // The track only picks and creates the message object that fits the coming bytes;
            // fileIn() then fills it. The unique_ptr frees it within the loop, so creating and
            // destroying each message are both timed.
            std::unique_ptr<MidiMessage> m(chooser.bestimmeMidiMessage(in));
            m->fileIn(in);
            m->setDelay(delay);
            benchmark::DoNotOptimize(m.get());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_MessageDecode);

// ---- The generated song ----------------------------------------------------------------

void BM_SongReadMemory(benchmark::State& state)
{
    const Song& song = generatedSong();
    // One stream serves all passes and is rewound in each, so setting it up is not timed.
    FileIO in(song.bytes);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = t_allocations;
        auto midi = std::make_unique<Midi>();
        in.seek(0);
        in >> *midi;
        allocations += t_allocations - before;
        // Freeing the song is kept out of the reading time.
        state.PauseTiming();
        midi.reset();
        state.ResumeTiming();
    }
    reportSong(state);
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * song.events);
}
BENCHMARK(BM_SongReadMemory)->Unit(benchmark::kMillisecond);

void BM_SongWriteMemory(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    for (auto _ : state) {
        FileIO out;
        out << *midi;
        benchmark::DoNotOptimize(out.bytes().data());
    }
    reportSong(state);
}
BENCHMARK(BM_SongWriteMemory)->Unit(benchmark::kMillisecond);

void BM_SongReadDisk(benchmark::State& state)
{
    const std::string name = tempName();
    {
        // The inner scope closes the file, and so flushes it, before the first pass opens it for
        // reading.
        std::ofstream file(name, std::ios::binary);
        const auto& bytes = generatedSong().bytes;
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        auto midi = std::make_unique<Midi>();
        // Opening the file is part of each timed pass. The system's file cache is not emptied, so
        // reads need not reach the disk.
        FileIO in(name, FileIO::modeRead);
        in >> *midi;
        state.PauseTiming();
        midi.reset();
        state.ResumeTiming();
    }
    std::remove(name.c_str());
    reportSong(state);
}
BENCHMARK(BM_SongReadDisk)->Unit(benchmark::kMillisecond);

// Includes the fsync and rename of the atomic save.
void BM_SongWriteDisk(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    const std::string name = tempName();
    for (auto _ : state) {
        // Each pass saves under the same name, replacing the result of the last. The rate is based
        // on CPU time, so waiting for the disk shows in the wall-clock column and not in the bytes
        // per second.
        FileIO out(name, FileIO::modeWrite);
        out << *midi;
        // Called inside the loop so that completing the save belongs to the measured time.
        out.endTransfer();
    }
    std::remove(name.c_str());
    reportSong(state);
}
BENCHMARK(BM_SongWriteDisk)->Unit(benchmark::kMillisecond);

void BM_ConvertToType0(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = t_allocations;
        // Through a const reference only a const member can be called, so each pass converts the
        // same song. The merged track belongs to the caller, hence the unique_ptr.
        std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*midi).convertToType0());
        allocations += t_allocations - before;
        benchmark::DoNotOptimize(merged.get());
        state.PauseTiming();
        merged.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * generatedSong().events));
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) /
        static_cast<double>(state.iterations() * generatedSong().events);
}
BENCHMARK(BM_ConvertToType0)->Unit(benchmark::kMillisecond);

// The copying part of convertToType0 alone: the same song as format 2, whose
// conversion appends copies of every track in turn without merging.
void BM_CopyAllTracks(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    // Only the header changes; the tracks stay as they were read. The difference from
    // BM_ConvertToType0 is then the cost of merging.
    midi->header().setFormat(2);
    for (auto _ : state) {
        std::unique_ptr<MidiTrackChunk> copied(static_cast<const Midi&>(*midi).convertToType0());
        benchmark::DoNotOptimize(copied.get());
        state.PauseTiming();
        copied.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * generatedSong().events));
}
BENCHMARK(BM_CopyAllTracks)->Unit(benchmark::kMillisecond);

// Items are the song's events, so the rate tells how many events per second the length calculation
// covers.
void BM_Length(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(midi->length());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * generatedSong().events));
}
BENCHMARK(BM_Length)->Unit(benchmark::kMillisecond);

// The first two fields of statm are the total and the resident size in pages; the first is read
// only to reach the second. Returns 0 if the file cannot be opened or parsed.
long residentBytes()
{
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory the song holds once read: heap bytes in use (malloc's own count, chunk
// overhead and mapped blocks included) and the growth of the resident set, per
// event.
void BM_ResidentBytesPerEvent(benchmark::State& state)
{
    const Song& song = generatedSong();
    double heapPerEvent = 0;
    double residentPerEvent = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        // Free memory was handed back to the system just before. Pages still resident from earlier
        // benchmarks could otherwise be reused by the song, and the resident growth would come out
        // too small.
        const std::size_t heapBefore = heapInUse();
        const long residentBefore = residentBytes();
        auto midi = readSong(song.bytes);
        heapPerEvent =
            static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(song.events);
        // Computed in signed numbers, since the resident set can also shrink between the two
        // readings.
        residentPerEvent = static_cast<double>(residentBytes() - residentBefore) /
                           static_cast<double>(song.events);
        benchmark::DoNotOptimize(midi.get());
    }
    state.counters["heap_bytes_per_event"] = heapPerEvent;
    state.counters["resident_bytes_per_event"] = residentPerEvent;
}
BENCHMARK(BM_ResidentBytesPerEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
