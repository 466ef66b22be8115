/*
 * Writes a header with zero sizes as soon as the file opens, appends samples behind it while
 * counting their bytes, and on closing goes back to fill in the real sizes. A null m_file means
 * the file did not open or is already closed; writing and closing then do nothing.
 */
#include "wav_writer.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace tf::platform::midi::synth {

namespace {

constexpr int channels = 2;
constexpr int bytesPerSample = 2;

// Shifting out the lowest byte first makes the result independent of the machine's byte order:
// 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void putLe(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

WavWriter::WavWriter(const std::filesystem::path& path, int sampleRate)
    : m_fileOwner(std::fopen(path.c_str(), "wb")), m_file(m_fileOwner.get()),
      m_sampleRate(sampleRate)
{
    if (!m_file) {
        m_error = "cannot write " + path.string() + ": " + std::generic_category().message(errno);
        return;
    }
    // Takes up the first 44 bytes, so that samples start behind them and close() can overwrite
    // them in place.
    writeHeader(0);
}

WavWriter::~WavWriter()
{
    close();
}

void WavWriter::writeHeader(std::uint32_t dataBytes)
{
    std::array<std::uint8_t, 44> header{};
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    putLe(&header[4], 36 + dataBytes, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    putLe(&header[16], 16, 4);
    putLe(&header[20], 1, 2); // PCM
    putLe(&header[22], channels, 2);
    putLe(&header[24], static_cast<std::uint32_t>(m_sampleRate), 4);
    // Bytes per second: 44100 frames of 2 channels with 2 bytes each give 176400.
    putLe(&header[28], static_cast<std::uint32_t>(m_sampleRate * channels * bytesPerSample), 4);
    putLe(&header[32], channels * bytesPerSample, 2);
    putLe(&header[34], 8 * bytesPerSample, 2);
    std::memcpy(&header[36], "data", 4);
    putLe(&header[40], dataBytes, 4);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), m_file);
}

void WavWriter::writeFrames(const std::int16_t* interleaved, std::size_t frames)
{
    if (!m_file)
        return;
    // Samples are stored little-endian, as the machine holds them here.
    const std::size_t bytes = frames * channels * bytesPerSample;
    // Only the first failure's message is kept.
    if (std::fwrite(interleaved, 1, bytes, m_file) != bytes && m_error.empty())
        m_error = "write failed: " + std::generic_category().message(errno);
    m_dataBytes += bytes;
}

void WavWriter::close()
{
    if (!m_file)
        return;
    // A RIFF size field holds 32 bits; longer renderings keep their samples but the
    // header says as much as it can.
    constexpr std::uint64_t maxData = std::numeric_limits<std::uint32_t>::max() - 36;
    // The cap leaves room for the 36 that writeHeader adds, which would otherwise wrap around in
    // 32 bits.
    writeHeader(static_cast<std::uint32_t>(m_dataBytes < maxData ? m_dataBytes : maxData));
    // Makes the destructor's close() a no-op after an explicit one.
    m_file = nullptr;
    m_fileOwner.reset();
}

} // namespace tf::platform::midi::synth
