#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tfplatform/midi/midi_bytes.hpp"

struct _fluid_synth_t; // NOLINT(bugprone-reserved-identifier): FluidSynth's own name for
                       // fluid_synth_t

namespace tf::platform::midi::synth {

// Microseconds on the clock that times the messages (the sequencer's clock: real or virtual).
using MicrosecondClock = std::function<std::int64_t()>;

enum class SynthOutput {
    AudioDriver, // FluidSynth's own audio driver, the first of audioDrivers that opens
    WavFile,     // rendered by a thread of ours that follows the clock, into wavFile
    Discard,     // messages are accepted and dropped (no audio output could be had)
};

struct SynthConfig {
    std::filesystem::path soundFont;
    SynthOutput output = SynthOutput::AudioDriver;
    std::filesystem::path wavFile;
    MicrosecondClock clock; // needed for WavFile; the steady clock when empty
    int sampleRate = 44100;
    // JACK is left out: its client library may start a server of its own when none runs.
    std::vector<std::string> audioDrivers = {"pulseaudio", "pipewire", "alsa"};
    int periodSize = 64; // frames per audio-driver period: small, so timing stays tight
    // Test hook: runs on the engine's thread just before the SoundFont is read, so that a
    // test can hold the engine in its loading state for as long as it needs.
    std::function<void()> beforeLoad;
};

enum class SynthState { Loading, Ready, Failed };

// The built-in synthesizer: a FluidSynth instance fed with 4-byte MIDI messages.
//
// The SoundFont is loaded on a thread of the engine so that construction returns at once;
// messages sent meanwhile are queued and applied in order when loading is done. In WAV
// mode every message is stamped with the clock when sent and applied before the 64-frame
// block that holds its sample, so output depends only on the messages and their times:
// the same song on the virtual clock gives the same WAV bytes. The WAV file starts at the
// first message's time and ends at the clock's time when finish() is called.
//
// send() never waits for the engine's thread: the MIDI subsystem calls it with its routing
// lock held, so a wait there would stall every other program's MIDI while the SoundFont
// loads. The queue is preallocated (earlyQueueCapacity messages); a message sent while it is
// full is dropped and counted (droppedMessages) rather than waiting for room.
class SynthEngine {
public:
    explicit SynthEngine(SynthConfig config);
    ~SynthEngine(); // finish(), then the worker thread is joined

    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;
    SynthEngine(SynthEngine&&) = delete;
    SynthEngine& operator=(SynthEngine&&) = delete;

    // Messages the queue of early (or, in WAV mode, not yet rendered) messages holds.
    static constexpr std::size_t earlyQueueCapacity = 16384;

    // Any thread. Applies (or queues) one message; never throws and never waits for the
    // engine's thread (only for a short lock it holds to move messages). Messages that are not
    // channel voice messages or System Reset are ignored. `timeMicros` is the send time on
    // the clock (it places the message in a WAV rendering); the first form reads the clock.
    void send(const MidiBytes& message) noexcept;
    void send(const MidiBytes& message, std::int64_t timeMicros) noexcept;

    // Ends WAV rendering at the clock's current time and completes the file. Idempotent.
    void finish() noexcept;

    // Blocks until the SoundFont is loaded (or failed) or the time is up; true when ready.
    bool waitUntilReady(std::chrono::milliseconds timeout) const;

    SynthState state() const;
    std::string failureReason() const; // empty unless Failed or output fell back to Discard
    SynthOutput output() const;        // may become Discard when no audio driver opened
    // Messages lost because the queue was full when they were sent.
    std::uint64_t droppedMessages() const;
    std::string audioDriver() const; // name of the driver that opened, else empty

    // Figures: SoundFont load time; when the first non-silent block was rendered (WAV mode).
    std::chrono::microseconds soundFontLoadTime() const;
    std::optional<std::chrono::steady_clock::time_point> firstSoundTime() const;
    std::chrono::steady_clock::time_point startTime() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// Applies one message to a FluidSynth synthesizer. Returns false for messages that have no
// meaning for the synthesizer (system common and real-time messages other than Reset).
bool applyMessage(::_fluid_synth_t* synth, const MidiBytes& message) noexcept;

} // namespace tf::platform::midi::synth
