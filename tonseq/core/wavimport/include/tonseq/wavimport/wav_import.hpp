#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tfmidi/midi.hpp"
#include "tonseq/wavimport/wav_import_settings.hpp"

namespace tf::wavimport {

// The seven conversion settings, as the program stores them.
using ConversionSettings = ::WavImportSettings;

// Ids of the language resource messages the window shows after an import.
enum : int {
    msgConversionFailed = 202,
    msgUnsupportedSampleSize = 203,
    msgNotMono = 204,
};

enum class ImportFailure {
    none,
    unreadable,            // cannot be opened, or shorter than a WAV header
    notMono,               // more than one channel
    unsupportedSampleSize, // bits per sample other than 8 or 16
    unusableParameters,    // a sample rate or setting the analysis cannot work with
    failed,                // anything else (a delay beyond the MIDI range, no memory)
};

struct ImportResult {
    // The converted song (format 0, one track); after a failure an empty
    // song holding one empty track. Never null.
    std::unique_ptr<Midi> song;
    // Message ids to show, in order; empty after a successful conversion. A
    // rejected recording gives its specific message followed by 202.
    std::vector<int> messages;
    ImportFailure failure = ImportFailure::none;
    // The number of the Exception that ended the conversion, else 0.
    int errorNumber = 0;
    // The header as read; zero when it could not be read.
    unsigned channels = 0;
    unsigned bitsPerSample = 0;
    std::uint32_t sampleRate = 0;

    bool succeeded() const noexcept { return failure == ImportFailure::none; }
};

// Converts a mono 8- or 16-bit PCM WAV file into a new one-track song, as the
// WAV import command does: All Notes Off, the tempo and the detected notes,
// division 3 × shortestNote ticks per quarter note. Builds the song
// privately; the caller hands it over (to the window and the sequencer, or
// to a file). Never throws for a bad recording: the result says what
// happened. With verbose set the analysis prints its "info:" lines.
ImportResult importWavFile(const std::string& fileName, const ConversionSettings& settings,
                           bool verbose = false);

} // namespace tf::wavimport
