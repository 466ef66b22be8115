/*
 * Command-line conversion of a WAV recording into a MIDI file. The entry point run sorts the
 * arguments into a settings object and a list of file names, imports the first file, writes the
 * resulting song to the second and prints a summary. Options go through applyOption, which reports
 * trouble as a text that run prints together with the usage. The import starts only after the
 * whole command line has been accepted, so wrong usage touches no file.
 */
#include "wav2mid.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <ostream>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/midi.hpp"

namespace tf::wav2mid {

namespace {

using tf::wavimport::ConversionSettings;
using tf::wavimport::ImportFailure;
using tf::wavimport::ImportResult;

// The German pitch-class names of the dialog's note list. The tenth is "b"
// in German; "ais" is accepted as well.
constexpr std::array<const char*, 12> pitchClasses = {"c",   "cis", "d",   "dis", "e", "f",
                                                      "fis", "g",   "gis", "a",   "b", "h"};

// Builds the exact spelling that parseNote compares with. The octave decides letter case and
// digit: note 12 is in octave 1 and gives C2, note 48 is in octave 4 and gives c, note 60 is in
// octave 5 and gives c1.
std::string noteName(int note, const std::string& pitchClass)
{
    const int octave = note / 12;
    std::string name = pitchClass;
    // The whole name is raised, not just its first letter, so cis becomes CIS. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    if (octave <= 3)
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Digits count away from octaves 3 and 4, which carry none, so a name ending in 0 such as c0
    // never arises.
    if (octave < 3)
        name += std::to_string(3 - octave);
    if (octave > 4)
        name += std::to_string(octave - 4);
    return name;
}

// The text counts as a number only if from_chars consumes it to the end: 69x, a leading space, a
// plus sign and a value too large for long all give nothing. A minus sign is read, so callers must
// check the range themselves.
std::optional<long> parseNumber(const std::string& text)
{
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

const char* const usage =
    "usage: wav2mid IN.wav OUT.mid [options]\n"
    "Converts a mono 8- or 16-bit PCM recording into a one-track MIDI file.\n"
    "  --reference-tone NOTE       note that sounds at the reference frequency (a1)\n"
    "  --reference-frequency HZ    1..2000 (440)\n"
    "  --volume N                  detection threshold in hundredths of a sample unit, 1..9999 "
    "(300)\n"
    "  --speed N                   quarter notes per minute, 1..999 (120)\n"
    "  --shortest-note N           1, 2, 4, 8, 16, 32 or 64: a 1/N note is the shortest (8)\n"
    "  --lowest NOTE               lowest note written (c)\n"
    "  --highest NOTE              highest note written (c2)\n"
    "  -v                          print the analysis' choices on standard error\n"
    "NOTE is a MIDI note number 0..127 or a name such as C3, C, c, c1, a1, fis2, g6.\n";

// Applies one option; returns an error text, empty on success.
std::string applyOption(const std::string& name, const std::string& value, ConversionSettings& s)
{
    if (name == "--reference-tone" || name == "--lowest" || name == "--highest") {
        const std::optional<int> note = parseNote(value);
        if (!note)
            return "not a note: '" + value + "' (use 0..127 or a name such as a1)";
        // parseNote yields only 0..127, so narrowing to eight bits loses nothing.
        const auto n = static_cast<std::uint8_t>(*note);
        (name == "--reference-tone" ? s.referenceTone
         : name == "--lowest"       ? s.lowestTone
                                    : s.highestTone) = n;
        return {};
    }
    // Inclusive bounds, used both for the check and for the error text. They must stay within what
    // the settings fields can hold, because the value is narrowed after the check.
    struct Range {
        const char* option;
        long low;
        long high;
    };
    constexpr Range ranges[] = {{"--reference-frequency", 1, 2000},
                                {"--volume", 1, 9999},
                                {"--speed", 1, 999},
                                {"--shortest-note", 1, 64}};
    for (const Range& r : ranges) {
        if (name != r.option)
            continue;
        const std::optional<long> number = parseNumber(value);
        if (!number || *number < r.low || *number > r.high)
            return name + " must be a number from " + std::to_string(r.low) + " to " +
                   std::to_string(r.high) + ", not '" + value + "'";
        if (name == "--shortest-note") {
            // A power of two has one bit set, so removing its lowest bit leaves zero: 16 & 15 is
            // 0, while 3 & 2 is 2 and is refused. Zero would pass this test, but the lower bound
            // of 1 has already excluded it.
            const long d = *number;
            if ((d & (d - 1)) != 0)
                return "--shortest-note must be 1, 2, 4, 8, 16, 32 or 64";
            s.shortestNote = static_cast<std::uint8_t>(d);
        } else {
            const auto v = static_cast<std::uint16_t>(*number);
            (name == "--reference-frequency" ? s.referenceFrequency
             : name == "--volume"            ? s.volume
                                             : s.speed) = v;
        }
        return {};
    }
    return "unknown option " + name;
}

// Supplies the words that run prints after the input file's name. Failures with a known cause
// quote the offending value from the result; the general one falls out of the switch to the last
// return.
std::string failureReason(const ImportResult& r)
{
    switch (r.failure) {
    case ImportFailure::none:
        return {};
    case ImportFailure::unreadable:
        if (r.errorNumber == tf::cl::errOpen)
            return "cannot be opened";
        if (r.errorNumber == tf::cl::errEndOfData)
            return "too short for a WAV header";
        return "cannot be read (error " + std::to_string(r.errorNumber) + ")";
    case ImportFailure::notMono:
        return "not a mono recording (" + std::to_string(r.channels) + " channels)";
    case ImportFailure::unsupportedSampleSize:
        return "unsupported sample size of " + std::to_string(r.bitsPerSample) +
               " bits (8 or 16 bits are supported)";
    case ImportFailure::unusableParameters:
        return "a sample rate of " + std::to_string(r.sampleRate) +
               " Hz cannot be analysed with these settings";
    case ImportFailure::failed:
        break;
    }
    // An error number of 0 means there is none to report, so the bracketed part is dropped.
    return "conversion failed" +
           (r.errorNumber != 0 ? " (error " + std::to_string(r.errorNumber) + ")" : std::string());
}

// Compares the complete status byte: 0x90 is a note-on for the first MIDI channel, so note-offs
// (0x80) and note-ons for other channels are not counted.
std::size_t countNotes(const Midi& song)
{
    std::size_t notes = 0;
    for (const MidiTrackChunk* track : song)
        for (const MidiMessage* message : *track)
            if (message->status() == 0x90)
                ++notes;
    return notes;
}

} // namespace

std::optional<int> parseNote(const std::string& text)
{
    // A text that is a number is settled here, so 128 is refused without a search through the
    // names.
    if (const std::optional<long> number = parseNumber(text))
        return *number >= 0 && *number <= 127 ? std::optional<int>(static_cast<int>(*number))
                                              : std::nullopt;
    // The names are generated and compared rather than taken apart. Case matters: C3 is note 0,
    // but c3 is note 84.
    for (int note = 0; note <= 127; ++note) {
        const int pitchClass = note % 12;
        if (text == noteName(note, pitchClasses[static_cast<std::size_t>(pitchClass)]) ||
            (pitchClass == 10 && text == noteName(note, "ais")))
            return note;
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ConversionSettings settings;
    bool verbose = false;
    std::vector<std::string> files;
    // Arguments are handled from left to right: file names and options may be mixed, a repeated
    // option overrides the earlier one, and the first error or help request ends the run.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out << usage;
            return 0;
        }
        if (arg == "-v") {
            verbose = true;
            continue;
        }
        // A lone "-" is too short to be an option and is taken as a file name.
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg;
            std::string value;
            // The value follows the first equals sign or is the next argument. That argument is
            // consumed whatever it looks like, so "--speed -v" offers "-v" as the speed, which is
            // then refused.
            if (const auto equals = arg.find('='); equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                err << "wav2mid: " << arg << " needs a value\n" << usage;
                return 2;
            }
            if (const std::string error = applyOption(name, value, settings); !error.empty()) {
                err << "wav2mid: " << error << "\n" << usage;
                return 2;
            }
            continue;
        }
        files.push_back(arg);
    }
    if (files.size() != 2) {
        err << usage;
        return 2;
    }
    const std::string& input = files[0];
    const std::string& output = files[1];

    const ImportResult result = tf::wavimport::importWavFile(input, settings, verbose);
    // The song is dereferenced further down, so a failed import has to leave here.
    if (!result.succeeded()) {
        err << "wav2mid: " << input << ": " << failureReason(result) << "\n";
        return 1;
    }
    // Opening, writing and finishing the transfer share one handler, so a failure in any of them
    // gives the same message and status 1.
    try {
        // Written to a temporary file and renamed into place by endTransfer,
        // so a failed write leaves no partial OUT.mid behind.
        FileIO file(output, FileIO::modeWrite);
        file << *result.song;
        file.endTransfer();
    } catch (const Exception& e) {
        err << "wav2mid: " << output << ": cannot be written (error " << e.number() << ")\n";
        return 1;
    }
    const std::size_t notes = countNotes(*result.song);
    out << output << ": " << notes << (notes == 1 ? " note, " : " notes, ")
        << result.song->header().division() << " ticks per quarter note\n";
    return 0;
}

} // namespace tf::wav2mid
