#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tf::test {

// Root mean square of the left channel over [fromMs, toMs) of a 16-bit stereo
// WAV file with the plain 44-byte header. A window reaching past the end of the
// file yields NaN, which fails every comparison: a file cut short is a fault
// in its own right, not silence.
inline double wavRms(const std::vector<unsigned char>& wav, int fromMs, int toMs, int rate = 44100)
{
    constexpr std::size_t header = 44, frameBytes = 4;
    const std::size_t from =
        static_cast<std::size_t>(fromMs) * static_cast<std::size_t>(rate) / 1000;
    const std::size_t to = static_cast<std::size_t>(toMs) * static_cast<std::size_t>(rate) / 1000;
    if (to <= from || wav.size() < header + frameBytes * to)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (std::size_t frame = from; frame < to; ++frame) {
        std::int16_t sample = 0;
        std::memcpy(&sample, &wav[header + frameBytes * frame], sizeof sample);
        sum += double(sample) * sample;
    }
    return std::sqrt(sum / double(to - from));
}

} // namespace tf::test
