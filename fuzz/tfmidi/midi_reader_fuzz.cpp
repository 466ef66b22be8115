// Any byte sequence read as a MIDI file must end in one of the reader's
// documented error numbers or the stream's end of data: no crash, hang, huge
// allocation or undefined behaviour. What reads is also written, measured and
// converted, and written output must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/errors.hpp"
#include "tfmidi/midi.hpp"

namespace {

std::vector<unsigned char> written(const Midi& song)
{
    FileIO out;
    out << song;
    return out.bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Midi song;
    try {
        FileIO in(std::vector<unsigned char>(data, data + size));
        in >> song;
    } catch (const Exception& e) {
        if (tf::midi::readErrorText(e.number()) == nullptr)
            std::abort();
        return 0;
    }
    try {
        (void)song.length();
    } catch (const Exception& e) {
        if (e.number() != tf::midi::errTempoTooShort)
            std::abort();
    }
    (void)song.titel();
    (void)song.copyright();

    const std::vector<unsigned char> bytes = written(song);
    Midi again;
    FileIO reread(bytes);
    reread >> again; // whatever was read must read back
    if (written(again) != bytes)
        std::abort();

    std::unique_ptr<MidiTrackChunk> merged(static_cast<const Midi&>(song).convertToType0());
    song.convertToType0();
    return 0;
}
