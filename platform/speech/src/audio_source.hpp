#pragma once

#include "wave_file.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tf::speech {

// Where the engine's 16 kHz mono samples come from. Read by the engine thread
// only; interrupt may be called from any thread.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills buffer; returns the samples read, 0 at the end of the audio.
    // Throws std::runtime_error when the source fails.
    virtual std::size_t read(std::span<std::int16_t> buffer) = 0;
    // Makes a read in progress return promptly with what it has (possibly
    // nothing), and every later read return 0 at once: a source that waits
    // for samples that never come must not keep its reader waiting.
    virtual void interrupt() noexcept = 0;
};

// The samples of a WAV file, delivered as fast as they are asked for or at
// the pace of real time.
std::unique_ptr<AudioSource> makeFileSource(const std::string& path, bool realTimePace);

struct MicrophoneSettings {
    // How long connecting to the sound server and starting the recording
    // stream may take before the microphone counts as failed: a server that
    // accepts the connection and never answers must not hold the engine.
    std::chrono::milliseconds openTimeout{5000};
};

// The default PulseAudio source (the user's microphone). It connects on its
// first read, which an interruption ends like any read; that read throws
// std::runtime_error when no server or source is available or the server
// does not answer within the open timeout.
std::unique_ptr<AudioSource> makeMicrophoneSource(const std::string& applicationName,
                                                  const MicrophoneSettings& settings = {});

} // namespace tf::speech
