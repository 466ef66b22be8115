/*
 * Adds repeatable noise to 16-bit samples; the generator's state carries on from one addTo call to
 * the next until reset.
 */
#include "added_floor.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tf::speech {

namespace {

// Must not be zero: xorshift would then yield only zeros.
constexpr std::uint32_t firstState = 2463534242U;

} // namespace

// Uniform noise within ±A has RMS A / sqrt(3), hence the factor: -60 dB gives 32.768 * 1.732,
// about 56.8.
AddedFloor::AddedFloor(double levelDb)
    : m_amplitude(32768.0 * std::pow(10.0, levelDb / 20.0) * std::sqrt(3.0)), m_state(firstState)
{
}

void AddedFloor::addTo(std::span<const std::int16_t> in, std::span<std::int16_t> out)
{
    assert(in.size() == out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // xorshift32: cheap, and the same sequence after every reset.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        const double uniform = m_state / 4294967296.0 * 2.0 - 1.0;
        const long sample = std::lround(in[i] + uniform * m_amplitude);
        // Clamped before narrowing, so a loud sample saturates instead of wrapping round.
        out[i] = static_cast<std::int16_t>(std::clamp(sample, -32768L, 32767L));
    }
}

void AddedFloor::reset()
{
    m_state = firstState;
}

} // namespace tf::speech
