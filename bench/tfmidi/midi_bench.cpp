// Throughput of the MIDI data model: delta times and messages through the
// in-memory stream, and a generated ~5 MB format-1 song (16 tracks of notes,
// controllers, pitch bends, tempo changes, texts and system exclusive events)
// read and written from memory and disk, merged to one track and measured.
// Targets on the reference machine: reading and writing at least 120 MB/s,
// convertToType0 under 100 ms, at most 96 resident bytes per event.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tfcl/file_io.hpp"
#include "tfmidi/messages.hpp"
#include "tfmidi/midi.hpp"

namespace {

class Random {
public:
    std::uint32_t next(std::uint32_t bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state = 20261216;
};

template <class T> T* at(T* message, unsigned long delay, unsigned char channel)
{
    message->setDelay(delay);
    message->setChannel(channel);
    return message;
}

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
    while (track->count() < events) {
        const std::uint32_t kind = random.next(100);
        const unsigned long delay = random.next(4) == 0 ? 0 : 10 + random.next(200);
        if (kind < 70) {
            const auto key = static_cast<unsigned char>(36 + random.next(60));
            auto* on = at(new MidiNoteOn, delay, channel);
            on->setKey(key);
            on->setDynamic(static_cast<unsigned char>(1 + random.next(127)));
            track->append(on);
            auto* off = at(new MidiNoteOff, 30 + random.next(300), channel);
            off->setKey(key);
            off->setDynamic(64);
            track->append(off);
        } else if (kind < 85) {
            auto* cc = at(new MidiControlChange, delay, channel);
            cc->setControl(static_cast<unsigned char>(random.next(120)));
            cc->setValue(static_cast<unsigned char>(random.next(128)));
            track->append(cc);
        } else if (kind < 97) {
            auto* bend = at(new MidiPitchBendChange, delay, channel);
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

const Song& generatedSong()
{
    static const Song song = [] {
        Midi midi;
        midi.header().setFormat(1);
        midi.header().setDivision(480);
        Random random;
        for (unsigned i = 0; i < 16; ++i) midi.append(generatedTrack(i, 68000, random));
        Song result;
        for (const MidiTrackChunk* t : midi) result.events += t->count();
        FileIO out;
        out << midi;
        result.bytes = out.bytes();
        return result;
    }();
    return song;
}

std::unique_ptr<Midi> readSong(const std::vector<unsigned char>& bytes)
{
    auto song = std::make_unique<Midi>();
    FileIO in(bytes);
    in >> *song;
    return song;
}

void reportSong(benchmark::State& state)
{
    const Song& song = generatedSong();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * song.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * song.events));
    state.counters["events"] = static_cast<double>(song.events);
    state.counters["MB"] = static_cast<double>(song.bytes.size()) / 1e6;
}

std::string tempName()
{
    return "/tmp/tfmidi-bench-" + std::to_string(::getpid()) + ".mid";
}

// ---- Delta times and messages -------------------------------------------------------

constexpr std::size_t kMessages = 100000;

void BM_DelayEncode(benchmark::State& state)
{
    for (auto _ : state) {
        FileIO out;
        for (std::size_t i = 0; i < kMessages; ++i) out << MidiDelay((i * 2654435761U) & 0x3FFF);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_DelayEncode);

void BM_DelayDecode(benchmark::State& state)
{
    FileIO out;
    for (std::size_t i = 0; i < kMessages; ++i) out << MidiDelay((i * 2654435761U) & 0x3FFF);
    FileIO in(out.bytes());
    for (auto _ : state) {
        in.seek(0);
        MidiDelay d;
        for (std::size_t i = 0; i < kMessages; ++i) in >> d;
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_DelayDecode);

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
    FileIO in(song.bytes);
    for (auto _ : state) {
        auto midi = std::make_unique<Midi>();
        in.seek(0);
        in >> *midi;
        state.PauseTiming();
        midi.reset();
        state.ResumeTiming();
    }
    reportSong(state);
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
        std::ofstream file(name, std::ios::binary);
        const auto& bytes = generatedSong().bytes;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (auto _ : state) {
        auto midi = std::make_unique<Midi>();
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
        FileIO out(name, FileIO::modeWrite);
        out << *midi;
        out.endTransfer();
    }
    std::remove(name.c_str());
    reportSong(state);
}
BENCHMARK(BM_SongWriteDisk)->Unit(benchmark::kMillisecond);

void BM_ConvertToType0(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    for (auto _ : state) {
        std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(*midi).convertToType0());
        benchmark::DoNotOptimize(merged.get());
        state.PauseTiming();
        merged.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * generatedSong().events));
}
BENCHMARK(BM_ConvertToType0)->Unit(benchmark::kMillisecond);

// The copying part of convertToType0 alone: the same song as format 2, whose
// conversion appends copies of every track in turn without merging.
void BM_CopyAllTracks(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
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

void BM_Length(benchmark::State& state)
{
    const auto midi = readSong(generatedSong().bytes);
    for (auto _ : state) benchmark::DoNotOptimize(midi->length());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * generatedSong().events));
}
BENCHMARK(BM_Length)->Unit(benchmark::kMillisecond);

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory the song holds once read: heap bytes in use (malloc's own count, chunk
// overhead included) and the growth of the resident set, per event.
void BM_ResidentBytesPerEvent(benchmark::State& state)
{
    const Song& song = generatedSong();
    double heapPerEvent = 0;
    double residentPerEvent = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const auto heapBefore = ::mallinfo2().uordblks;
        const long residentBefore = residentBytes();
        auto midi = readSong(song.bytes);
        heapPerEvent = static_cast<double>(::mallinfo2().uordblks - heapBefore) / static_cast<double>(song.events);
        residentPerEvent = static_cast<double>(residentBytes() - residentBefore) / static_cast<double>(song.events);
        benchmark::DoNotOptimize(midi.get());
    }
    state.counters["heap_bytes_per_event"] = heapPerEvent;
    state.counters["resident_bytes_per_event"] = residentPerEvent;
}
BENCHMARK(BM_ResidentBytesPerEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
