#include "audio_source.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tf::speech {
namespace {

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, std::uint32_t rate)
{
    if (rate == engineSampleRate || in.empty()) return in;
    const double step = static_cast<double>(rate) / engineSampleRate;
    const auto count = static_cast<std::size_t>(static_cast<double>(in.size()) / step);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double position = static_cast<double>(i) * step;
        const auto k = static_cast<std::size_t>(position);
        const double fraction = position - static_cast<double>(k);
        const double a = in[k];
        const double b = k + 1 < in.size() ? in[k + 1] : a;
        out[i] = static_cast<std::int16_t>(a + (b - a) * fraction);
    }
    return out;
}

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
            if (m_position == 0) m_started = std::chrono::steady_clock::now();
            // Sleep until the moment a microphone would have delivered the
            // last sample of this piece.
            std::this_thread::sleep_until(
                m_started + std::chrono::microseconds((m_position + n) * 1000000 / engineSampleRate));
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

std::vector<std::int16_t> readWaveFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("audio file: cannot open " + path);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        throw std::runtime_error("audio file: not a RIFF WAVE file");

    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8))
            throw std::runtime_error("audio file: no data chunk");
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) throw std::runtime_error("audio file: short format chunk");
            unsigned char format[16];
            if (!in.read(reinterpret_cast<char*>(format), 16))
                throw std::runtime_error("audio file: truncated");
            in.seekg(size - 16 + (size & 1), std::ios::cur);
            const std::uint16_t encoding = le16(format);
            channels = le16(format + 2);
            rate = le32(format + 4);
            const std::uint16_t bits = le16(format + 14);
            if ((encoding != 1 && encoding != 0xFFFE) || bits != 16 || channels == 0 ||
                rate < 4000 || rate > 192000)
                throw std::runtime_error("audio file: only 16-bit PCM is supported");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) throw std::runtime_error("audio file: data before format");
            std::vector<unsigned char> bytes;
            // Read what is there; a size field larger than the file is cut.
            constexpr std::size_t piece = 1 << 16;
            std::size_t remaining = size;
            while (remaining > 0 && in) {
                const std::size_t old = bytes.size();
                bytes.resize(old + std::min(piece, remaining));
                in.read(reinterpret_cast<char*>(bytes.data() + old),
                        static_cast<std::streamsize>(bytes.size() - old));
                bytes.resize(old + static_cast<std::size_t>(in.gcount()));
                remaining -= std::min(piece, remaining);
            }
            const std::size_t frames = bytes.size() / (2U * channels);
            std::vector<std::int16_t> mono(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                int sum = 0;
                for (std::uint16_t c = 0; c < channels; ++c)
                    sum += static_cast<std::int16_t>(le16(&bytes[(f * channels + c) * 2]));
                mono[f] = static_cast<std::int16_t>(sum / channels);
            }
            return resample(mono, rate);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

std::unique_ptr<AudioSource> makeFileSource(const std::string& path, bool realTimePace)
{
    return std::make_unique<FileSource>(readWaveFile(path), realTimePace);
}

std::unique_ptr<AudioSource> makeMicrophoneSource(const std::string& applicationName)
{
    return std::make_unique<MicrophoneSource>(applicationName);
}

} // namespace tf::speech
