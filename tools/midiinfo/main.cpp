// midiinfo FILE...: prints what a MIDI file holds (format, tracks, division,
// playing time, title, copyright) and, with --events, every event of every
// track. An unreadable file is reported on standard error with its error
// number; the program goes on with the next file and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/errors.hpp"
#include "tfmidi/messages.hpp"
#include "tfmidi/midi.hpp"

namespace {

// Asks the MIDI reader's own texts first; the switch serves only numbers for which that returns
// null.
const char* reasonOf(int number)
{
    if (const char* text = tf::midi::readErrorText(number))
        return text;
    switch (number) {
    case tf::midi::errChannelRange:
        return "data byte out of range";
    case tf::midi::errTempoTooShort:
        return "Set Tempo event too short";
    case tf::cl::errTransfer:
        return "read error";
    case tf::cl::errOpen:
        return "cannot open file";
    default:
        return "error";
    }
}

// Each lead byte tells how many continuation bytes (0x80 to 0xBF) must follow. The bytes C3 BC
// pass as one character of two bytes, while a lone FC, a Latin-1 "ü", fails and sends printable
// into its conversion. An empty string passes.
bool isValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int follow = 0;
        // C0 and C1 could only start overlong forms, and lead bytes above F4 would lie beyond
        // U+10FFFF.
        if (c < 0x80)
            follow = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            follow = 1;
        else if ((c & 0xF0) == 0xE0)
            follow = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        for (int k = 1; k <= follow; ++k) {
            const std::size_t at = i + static_cast<std::size_t>(k);
            // The bounds test comes first, so a sequence cut off by the end of the text is
            // rejected without reading past it.
            if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80)
                return false;
        }
        i += static_cast<std::size_t>(follow) + 1;
    }
    return true;
}

// MIDI texts carry no encoding: show UTF-8 as it is, anything else as Latin-1.
// Control characters are shown as '?'.
std::string printable(const std::string& bytes)
{
    std::string text;
    if (isValidUtf8(bytes)) {
        text = bytes;
    } else {
        for (char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                text += ch;
            } else {
                // Latin-1 codes equal the Unicode code points, so two bytes are enough: FC becomes
                // C0 | 3 = C3 and 80 | 3C = BC.
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    // Works on the converted text, where the bytes of multi-byte characters are all 0x80 or more.
    // Without the cast they would be negative where char is signed, and would turn into '?'.
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    return text;
}

// Fractions of a second are cut off and hours are not wrapped: 3725999 ms gives 3725 s and so
// "1:02:05".
std::string clock(unsigned long milliseconds)
{
    const unsigned long seconds = milliseconds / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lu:%02lu:%02lu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}

void printEvents(const Midi& song)
{
    unsigned trackNumber = 0;
    for (const MidiTrackChunk* track : song) {
        ++trackNumber;
        for (const MidiMessage* message : *track) {
            // A fresh buffer for each message, otherwise the bytes of earlier events would be
            // printed again.
            FileIO bytes;
            message->fileOut(bytes);
            std::printf("%u %lu", trackNumber, message->delay().value());
            for (unsigned char b : bytes.bytes())
                std::printf(" %02X", b);
            std::printf("\n");
        }
    }
}

void printSummary(const std::string& name, const Midi& song)
{
    std::printf("%s\n", name.c_str());
    std::printf("  format: %u\n", song.header().format());
    std::printf("  tracks: %zu\n", song.count());
    std::printf("  division: %u\n", song.header().division());
    try {
        const unsigned long length = song.length();
        std::printf("  length: %s (%lu ms)\n", clock(length).c_str(), length);
    } catch (const Exception& e) {
        std::printf("  length: unknown (Exception %d: %s)\n", e.number(), reasonOf(e.number()));
    }
    std::printf("  title: %s\n", printable(song.titel()).c_str());
    std::printf("  copyright: %s\n", printable(song.copyright()).c_str());
}

bool inspect(const std::string& name, bool events)
{
    Midi song;
    try {
        FileIO in(name, FileIO::modeRead);
        in >> song;
        in.endTransfer();
    } catch (const Exception& e) {
        // Standard output may be buffered; flushing first keeps the error line behind the output
        // of the files before it.
        std::fflush(stdout);
        std::fprintf(stderr, "midiinfo: %s: Exception %d: %s\n", name.c_str(), e.number(),
                     reasonOf(e.number()));
        return false;
    }
    // Reached only when the whole file has been read, so a broken file leaves no partial summary.
    printSummary(name, song);
    if (events)
        printEvents(song);
    return true;
}

void usage(std::FILE* out)
{
    std::fprintf(out, "usage: midiinfo [--events] FILE...\n"
                      "Prints format, tracks, division, playing time, title and copyright of\n"
                      "each MIDI file; --events also lists every event as: track, delta time,\n"
                      "the event's bytes in hex. Exit status 1 when a file could not be read.\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool events = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0) {
            // Holds for all files wherever it stands on the command line, because they are
            // inspected only after this loop.
            events = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        usage(stderr);
        return 2;
    }
    bool allRead = true;
    // The call must stand left of &&: the other way round, the first unreadable file would
    // short-circuit it and the remaining files would be skipped.
    for (const std::string& name : files)
        allRead = inspect(name, events) && allRead;
    return allRead ? 0 : 1;
}
