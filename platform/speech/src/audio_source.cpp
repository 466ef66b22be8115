#include "audio_source.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tf::speech {
namespace {

class FileSource : public AudioSource {
public:
    FileSource(std::vector<std::int16_t> samples, bool realTimePace)
        : m_samples(std::move(samples)), m_realTimePace(realTimePace)
    {
    }

    std::size_t read(std::span<std::int16_t> buffer) override
    {
        const std::size_t n = std::min(buffer.size(), m_samples.size() - m_position);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_position), n, buffer.begin());
        if (m_realTimePace && n > 0) {
            if (m_position == 0)
                m_started = std::chrono::steady_clock::now();
            // Sleep until the moment a microphone would have delivered the
            // last sample of this piece.
            std::this_thread::sleep_until(
                m_started +
                std::chrono::microseconds((m_position + n) * 1000000 / engineSampleRate));
        }
        m_position += n;
        return n;
    }

private:
    std::vector<std::int16_t> m_samples;
    bool m_realTimePace;
    std::size_t m_position = 0;
    std::chrono::steady_clock::time_point m_started;
};

class MicrophoneSource : public AudioSource {
public:
    explicit MicrophoneSource(const std::string& applicationName)
    {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PA_SAMPLE_S16LE;
        sampleFormat.rate = engineSampleRate;
        sampleFormat.channels = 1;
        // Small fragments keep the latency between speaking and recognising low.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = engineSampleRate / 10 * sizeof(std::int16_t);
        int error = 0;
        m_stream = pa_simple_new(nullptr, applicationName.c_str(), PA_STREAM_RECORD, nullptr,
                                 "voice commands", &sampleFormat, nullptr, &attributes, &error);
        if (m_stream == nullptr)
            throw std::runtime_error(std::string("microphone: ") + pa_strerror(error));
    }
    ~MicrophoneSource() override { pa_simple_free(m_stream); }
    MicrophoneSource(const MicrophoneSource&) = delete;
    MicrophoneSource& operator=(const MicrophoneSource&) = delete;

    std::size_t read(std::span<std::int16_t> buffer) override
    {
        int error = 0;
        if (pa_simple_read(m_stream, buffer.data(), buffer.size_bytes(), &error) < 0)
            throw std::runtime_error(std::string("microphone: ") + pa_strerror(error));
        return buffer.size();
    }

private:
    pa_simple* m_stream = nullptr;
};

} // namespace

std::unique_ptr<AudioSource> makeFileSource(const std::string& path, bool realTimePace)
{
    return std::make_unique<FileSource>(readWaveFile(path), realTimePace);
}

std::unique_ptr<AudioSource> makeMicrophoneSource(const std::string& applicationName)
{
    return std::make_unique<MicrophoneSource>(applicationName);
}

} // namespace tf::speech
