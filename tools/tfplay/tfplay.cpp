// tfplay: the console player. Plays a MIDI file on a device, lists the
// devices, or records from an input device into a new format-0 file, with
// the sequencer and the MIDI subsystem exactly as the program uses them.
//
//   tfplay -l                       list the devices
//   tfplay [-d N] FILE.mid          play (format 1 as its single-track
//                                   conversion, format 2 piece after piece)
//   tfplay -r [-d N] [-i N] [-t] OUT.mid
//                                   record until Ctrl-C (-t: thru to the output)
//
// --virtual uses in-process devices instead of the real ones ("Virtual Out",
// "Virtual In") and prints what the output received when it ends; while
// recording, standard input plays the keyboard (lines "<ms> <hex bytes>",
// each at that many milliseconds after recording began) and its end stands
// for Ctrl-C. --virtual-room N lets the virtual output take N messages and
// lose the rest, as a device whose queue is full does. Tests use them.
//
// Messages an output lost (the synthesizer's queue was full while its
// SoundFont loaded, a JACK port's buffer overflowed) are counted on standard
// error when the program ends, and the exit status is then 3: the song was
// played, but not faithfully. Otherwise 0 on success, 1 on an error, 2 on a
// wrong command line, 130 after Ctrl-C.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/midi.hpp"
#include "tfplatform/midi/subsystem.hpp"
#include "tfplatform/midi/virtual_backend.hpp"
#include "tfseq/rt_midi_sequencer.hpp"
#include "tonseq/session/position_text.hpp"
#include "tonseq/session/song_session.hpp"

namespace {

struct Options {
    bool list = false;
    bool record = false;
    bool thru = false;
    bool virtualDevices = false;
    unsigned long output = 0;
    unsigned long input = 0;
    unsigned long virtualRoom = 0; // 0: the virtual output takes everything
    std::string file;
};

void usage()
{
    std::cerr << "usage: tfplay -l\n"
                 "       tfplay [-d N] FILE.mid\n"
                 "       tfplay -r [-d N] [-i N] [-t] OUT.mid\n"
                 "  (--virtual: in-process test devices; --virtual-room N: its output takes N\n"
                 "   messages and loses the rest)\n"
                 "exit status: 0 done, 1 error, 2 usage, 3 done but MIDI messages were lost,\n"
                 "  130 interrupted\n";
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&](unsigned long& into) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            into = std::strtoul(argv[++i], &end, 10);
            return end != nullptr && *end == '\0';
        };
        if (arg == "-l")
            options.list = true;
        else if (arg == "-r")
            options.record = true;
        else if (arg == "-t")
            options.thru = true;
        else if (arg == "--virtual")
            options.virtualDevices = true;
        else if (arg == "-d") {
            if (!number(options.output))
                return false;
        } else if (arg == "-i") {
            if (!number(options.input))
                return false;
        } else if (arg == "--virtual-room") {
            if (!number(options.virtualRoom) || options.virtualRoom == 0)
                return false;
        } else if (options.file.empty() && (arg.empty() || arg[0] != '-'))
            options.file = arg;
        else
            return false; // an unknown switch, or a second file
    }
    if (options.virtualRoom != 0 && !options.virtualDevices)
        return false;
    return options.list || !options.file.empty();
}

// "%H:%M:%S" of a time in milliseconds.
std::string clockText(unsigned long milliseconds)
{
    const unsigned long seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// The main thread waits for signals only; the sequencer's callbacks wake it
// with SIGUSR1, so that it needs no lock shared with the sequencer thread.
class Handler final : public SequencerHandler {
public:
    explicit Handler(pthread_t mainThread) : m_main(mainThread) {}

    void endReached() override
    {
        m_ends.fetch_add(1);
        pthread_kill(m_main, SIGUSR1);
    }
    void positionChanged(unsigned long milliseconds) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_positions;
            if (milliseconds == 0)
                ++m_rewinds;
        }
        m_reported.notify_all();
    }
    long positions() { return read(m_positions); }
    // Waits (at most `limit`) until the position has been reported `count` times in all;
    // while recording, once per stored message.
    void waitForPositions(long count, std::chrono::milliseconds limit)
    {
        waitUntil(m_positions, count, limit);
    }
    long ends() const { return m_ends.load(); }
    long rewinds() { return read(m_rewinds); }
    // Waits (at most `limit`) until the thread has rewound `count` times in all.
    void waitForRewinds(long count, std::chrono::milliseconds limit)
    {
        waitUntil(m_rewinds, count, limit);
    }

private:
    long read(const long& counter)
    {
        std::lock_guard lock(m_mutex);
        return counter;
    }
    void waitUntil(const long& counter, long count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_reported.wait_for(lock, limit, [&] { return counter >= count; });
    }

    pthread_t m_main;
    std::atomic<long> m_ends{0};
    std::mutex m_mutex;
    std::condition_variable m_reported; // a position (a rewind is one too) was reported
    long m_rewinds = 0;
    long m_positions = 0;
};

sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

// Waits up to a second for a signal; returns it, or 0 after the second.
int waitForSignal(const sigset_t& set,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(1000))
{
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timeout.tv_nsec = static_cast<long>(limit.count() % 1000) * 1000000;
    const int signal = sigtimedwait(&set, nullptr, &timeout);
    return signal < 0 ? 0 : signal;
}

SequencerInfo::Instance deviceNumbered(RTMidiSequencer& sequencer, unsigned long number)
{
    SequencerInfo::Instance device;
    if (number == 0)
        return device; // the default device
    std::unique_ptr<SequencerInfo> info(sequencer.getSequencerInfo());
    for (int i = 0; i < info->instanceCount; ++i)
        if (info->instances[i].instanceId == number)
            return info->instances[i];
    throw std::runtime_error("no device " + std::to_string(number) + " (tfplay -l lists them)");
}

int listDevices(RTMidiSequencer& sequencer)
{
    std::unique_ptr<SequencerInfo> info(sequencer.getSequencerInfo());
    std::cout << "  Nr  Name                             Wiedergabe  Aufnahme\n";
    for (int i = 0; i < info->instanceCount; ++i) {
        const auto& device = info->instances[i];
        char line[128];
        std::snprintf(line, sizeof line, "%4lu  %-32s %-11s %s\n", device.instanceId,
                      device.instanceName.c_str(), device.canReceive != 0 ? "ja" : "nein",
                      device.canSend != 0 ? "ja" : "nein");
        std::cout << line;
    }
    if (info->instanceCount == 0)
        std::cout << "(keine Geräte)\n";
    for (const auto& reason : tf::platform::midi::Subsystem::instance().unavailableBackends())
        std::cerr << "tfplay: " << reason << '\n';
    return 0;
}

// Stops the sequencer and waits until its stop block has silenced and rewound
// (a delta time being waited is waited first; after a few seconds it is cut
// short by the unset that follows).
void stopCleanly(RTMidiSequencer& sequencer, Handler& handler)
{
    const long rewinds = handler.rewinds();
    sequencer.stop();
    handler.waitForRewinds(rewinds + 1, std::chrono::seconds(5));
    sequencer.unsetMidiTrackChunk();
    sequencer.waitForThreadEnd();
}

int play(RTMidiSequencer& sequencer, Handler& handler, const Options& options,
         const sigset_t& signals)
{
    auto song = std::make_unique<Midi>();
    {
        FileIO file(options.file, 0);
        file >> *song;
        file.endTransfer();
    }
    if (song->isEmpty())
        throw std::runtime_error(options.file + " has no track");
    // What the program plays of the song: the track itself, the format-0
    // conversion of a format-1 song, or each track of a format-2 song in turn.
    auto session = tf::session::SongSession::of(std::move(song));
    const bool pieces = session.pieceCursor() != nullptr && session.song().count() > 1;

    sequencer.open(deviceNumbered(sequencer, options.output), SequencerInfo::Instance(), 0);
    if (sequencer.canPlay() == 0)
        throw std::runtime_error("the output device cannot play");
    sequencer.setDivision(session.division());
    for (int piece = 1;; ++piece) {
        const std::int64_t total = tf::session::secondsOf(session.lengthMilliseconds());
        // The next piece gets a thread of its own, as the program's piece
        // navigation does it; the thread stands Stopped before play.
        sequencer.unsetMidiTrackChunk();
        const long rewinds = handler.rewinds();
        sequencer.setMidiTrackChunk(session.playedTrack());
        handler.waitForRewinds(rewinds + 2, std::chrono::seconds(5));
        const long endsBefore = handler.ends();
        sequencer.play();
        std::cout << "playing" << (pieces ? " piece " + std::to_string(piece) : std::string())
                  << std::endl;
        while (handler.ends() == endsBefore) {
            const int signal = waitForSignal(signals);
            if (signal == SIGINT || signal == SIGTERM) {
                stopCleanly(sequencer, handler);
                std::cout << std::endl;
                return 130;
            }
            std::cout << '\r' << tf::session::positionText(sequencer.position(), total)
                      << std::flush;
        }
        std::cout << '\r' << tf::session::positionText(sequencer.position(), total) << std::endl;
        if (!session.hasNextPiece())
            break;
        session.nextPiece();
    }
    stopCleanly(sequencer, handler);
    return 0;
}

// The keyboard of --virtual: each line "<ms> <hex bytes>" is played at that
// many milliseconds after `start`; returns at the end of the input with the
// number of messages played.
long playKeyboardFromInput(std::chrono::steady_clock::time_point start)
{
    long played = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        long milliseconds = 0;
        if (!(fields >> milliseconds))
            continue;
        tf::platform::midi::MidiBytes bytes{};
        unsigned value = 0;
        for (std::size_t i = 0; i < bytes.size() && fields >> std::hex >> value; ++i)
            bytes[i] = static_cast<unsigned char>(value);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(milliseconds));
        tf::platform::midi::VirtualBackend::get().inject(0, bytes);
        ++played;
    }
    return played;
}

int record(RTMidiSequencer& sequencer, Handler& handler, const Options& options,
           const sigset_t& signals)
{
    // A new song, as the program makes it: format 0 with one empty track.
    Midi song;
    auto* track = new MidiTrackChunk;
    song.append(track);
    sequencer.open(deviceNumbered(sequencer, options.output),
                   deviceNumbered(sequencer, options.input), options.thru ? 1 : 0);
    if (sequencer.canRecord() == 0)
        throw std::runtime_error("the input device cannot record");
    sequencer.setDivision(song.header().division());
    sequencer.setMidiTrackChunk(*track);
    handler.waitForRewinds(2, std::chrono::seconds(5)); // stands Stopped
    const long positionsBefore = handler.positions();
    sequencer.record();
    std::cout << "recording (Ctrl-C ends)" << std::endl;

    if (options.virtualDevices) {
        tf::platform::midi::VirtualBackend::get().waitUntilInputEnabled(0);
        const long played = playKeyboardFromInput(std::chrono::steady_clock::now());
        // The end of the input stands for Ctrl-C, pressed once the last key has been
        // recorded, as a player would.
        handler.waitForPositions(positionsBefore + played, std::chrono::seconds(5));
    } else {
        for (int signal = 0; signal != SIGINT && signal != SIGTERM;)
            signal = waitForSignal(signals);
    }
    stopCleanly(sequencer, handler);
    if (sequencer.receiverError() != 0)
        std::cerr << "tfplay: recording ended early (error " << sequencer.receiverError() << ")\n";

    FileIO file(options.file, 1);
    file << song;
    file.endTransfer();
    std::cout << track->count() << " messages, "
              << clockText(track->length(song.header().division())) << " (h:m:s) written to "
              << options.file << std::endl;
    return options.virtualDevices ? 0 : 130;
}

void printVirtualOutput()
{
    for (const auto& received : tf::platform::midi::VirtualBackend::get().received(0)) {
        const std::size_t length = tf::platform::midi::midiMessageLength(received.bytes[0]);
        std::cout << "out";
        for (std::size_t i = 0; i < length; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", received.bytes[i]);
            std::cout << hex;
        }
        std::cout << '\n';
    }
}

} // namespace

// The exit status of a run that did its work but whose output lost messages.
constexpr int kLostMessages = 3;

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    // Signals are taken by the main thread alone: blocked here, before any
    // thread starts, so that every thread inherits the mask.
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (options.virtualDevices) {
        tf::platform::midi::VirtualConfig config{{"Virtual Out"}, {"Virtual In"}, nullptr, true};
        if (options.virtualRoom != 0)
            config.outputRoom = options.virtualRoom;
        tf::platform::midi::VirtualBackend::configure(config);
        // The last instance, the default device, is the input: name both.
        if (options.output == 0)
            options.output = tf::platform::midi::VirtualBackend::get().outputInstance(0);
        if (options.input == 0)
            options.input = tf::platform::midi::VirtualBackend::get().inputInstance(0);
    }

    Handler handler(pthread_self());
    int status = 1;
    try {
        RTMidiSequencer sequencer(&handler);
        if (options.list)
            status = listDevices(sequencer);
        else if (options.record)
            status = record(sequencer, handler, options, signals);
        else
            status = play(sequencer, handler, options, signals);
        sequencer.close();
    } catch (const Exception& error) {
        std::cerr << "tfplay: error " << error.number() << '\n';
        status = 1;
    } catch (const std::exception& error) {
        std::cerr << "tfplay: " << error.what() << '\n';
        status = 1;
    }
    if (options.virtualDevices)
        printVirtualOutput();
    // Last, so that it stands out: a playback with gaps is no faithful one.
    if (const auto lost = tf::platform::midi::Subsystem::instance().lostMessages(); lost > 0) {
        std::cerr << "tfplay: " << lost << " MIDI messages lost (the output could not take them)\n";
        if (status == 0)
            status = kLostMessages;
    }
    return status;
}
