// Feeds arbitrary bytes through the WAV import. The first seven bytes choose
// the conversion settings (including the zero values the import must refuse);
// the rest is the file. The import must end in a song or a refusal, never in
// a crash, a hang or an unbounded allocation.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tonseq/wavimport/wav_import.hpp"

namespace {

constexpr std::size_t settingsBytes = 7;

// Chunks above this many samples are legal but make each run slow (the
// detectors' tables grow with the chunk); they add nothing the fuzzer can
// find that smaller ones do not.
constexpr double largestChunkTried = 1 << 12;

tf::wavimport::ConversionSettings settingsFrom(const std::uint8_t* p)
{
    static constexpr std::uint8_t shortestNotes[] = {0, 1, 2, 4, 8, 16, 32, 64};
    tf::wavimport::ConversionSettings s;
    s.shortestNote = shortestNotes[p[0] % 8];
    s.lowestTone = p[1];
    s.highestTone = p[2];
    s.referenceTone = p[3];
    s.speed = static_cast<std::uint16_t>(p[4] == 0 ? 0 : 30 + p[4]);
    s.referenceFrequency = static_cast<std::uint16_t>(p[5] * 8);
    s.volume = static_cast<std::uint16_t>(p[6] * 16);
    return s;
}

std::uint32_t sampleRateOf(const std::uint8_t* wav, std::size_t size)
{
    if (size < 28)
        return 0;
    return wav[24] | (wav[25] << 8) | (wav[26] << 16) | (static_cast<std::uint32_t>(wav[27]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < settingsBytes)
        return 0;
    const tf::wavimport::ConversionSettings settings = settingsFrom(data);
    const std::uint8_t* wav = data + settingsBytes;
    const std::size_t wavSize = size - settingsBytes;

    if (settings.speed != 0 && settings.shortestNote != 0) {
        const double chunk = sampleRateOf(wav, wavSize) * 240.0 /
                             (static_cast<double>(settings.speed) * settings.shortestNote);
        if (chunk > largestChunkTried)
            return 0;
    }

    // The import reads a named file: an anonymous in-memory file serves.
    const int fd = ::memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < wavSize) {
        const ssize_t n = ::write(fd, wav + written, wavSize - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const tf::wavimport::ImportResult result =
        tf::wavimport::importWavFile("/proc/self/fd/" + std::to_string(fd), settings);
    ::close(fd);

    // Whatever happened, the window gets a song with exactly one track.
    if (!result.song || result.song->count() != 1)
        __builtin_trap();
    if (result.succeeded() != result.messages.empty())
        __builtin_trap();
    return 0;
}
