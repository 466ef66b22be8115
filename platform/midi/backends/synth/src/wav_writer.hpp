#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tf::platform::midi::synth {

// Writes 16-bit interleaved stereo PCM into a RIFF WAVE file. The sizes in the header are
// written when the file is closed, so a file cut short by a crash still holds its samples.
class WavWriter {
public:
    WavWriter(const std::filesystem::path& path, int sampleRate);
    ~WavWriter(); // close()

    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    const std::string& error() const { return m_error; }

    void writeFrames(const std::int16_t* interleaved, std::size_t frames);
    void close();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void writeHeader(std::uint32_t dataBytes);

    std::unique_ptr<std::FILE, FileCloser> m_fileOwner;
    std::FILE* m_file = nullptr;
    int m_sampleRate;
    std::uint64_t m_dataBytes = 0;
    std::string m_error;
};

} // namespace tf::platform::midi::synth
