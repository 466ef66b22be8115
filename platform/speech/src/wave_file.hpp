#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tf::speech {

constexpr int engineSampleRate = 16000;

// What readWaveFile takes, for messages to the user.
inline constexpr const char* acceptedAudioFiles =
    "RIFF WAVE with 16-bit integer PCM, any number of channels, 4 to 192 kHz";

// An audio file that cannot be read or has a format that is not taken; what()
// names the file, the reason and what is taken.
class WaveFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Samples of a RIFF WAVE file with 16-bit PCM, mixed down to mono and
// resampled to 16 kHz. Throws WaveFileError for anything else.
std::vector<std::int16_t> readWaveFile(const std::string& path);

} // namespace tf::speech
