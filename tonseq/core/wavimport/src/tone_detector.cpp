#include "tonseq/wavimport/tone_detector.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

ToneDetector::ToneDetector(unsigned sampleRate, int chunkSize, int octaves, double baseFrequency)
    : m_octaves(octaves), m_baseFrequency(baseFrequency)
{
    const double period = static_cast<double>(sampleRate) / baseFrequency;
    // Only a frequency far above the sample rate could hold more periods
    // than an int counts.
    m_basePeriods = static_cast<int>(std::min(chunkSize / period, double{INT_MAX}));
    m_windowLength = std::min(static_cast<int>(period * m_basePeriods), chunkSize);
    if (m_windowLength <= 0) {
        // No whole period fits in a chunk: an empty window that never wins.
        m_basePeriods = 0;
        m_windowLength = 0;
        return;
    }
    m_angleStep = 2.0 * std::numbers::pi / m_windowLength;
    m_sineTable.resize(static_cast<std::size_t>(m_windowLength));
    double angle = m_angleStep * 0.5;
    for (double& entry : m_sineTable) {
        entry = std::sin(angle);
        angle += m_angleStep;
    }
}

namespace {

struct Components {
    double cosine;
    double sine;
};

// Correlates the window with the table at bin `bin`, once read a quarter
// period ahead (cosine) and once from the start (sine). Both walks share one
// pass over the samples; each keeps its own running sum in sample order, so
// the results equal two separate walks exactly.
template <typename Sample>
Components correlate(const std::vector<double>& table, const Sample* samples, long long bin)
{
    const std::size_t n = table.size();
    // Stepping by bin mod n visits the same table entries as stepping by bin
    // and reducing modulo n before each use, without a division per sample.
    const std::size_t step = static_cast<std::size_t>(bin) % n;
    std::size_t cosineIndex = n / 4;
    std::size_t sineIndex = 0;
    double cosineSum = 0.0;
    double sineSum = 0.0;
    const double* sine = table.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(samples[i]);
        cosineSum += sine[cosineIndex] * x;
        sineSum += sine[sineIndex] * x;
        cosineIndex += step;
        if (cosineIndex >= n)
            cosineIndex -= n;
        sineIndex += step;
        if (sineIndex >= n)
            sineIndex -= n;
    }
    return {cosineSum, sineSum};
}

} // namespace

template <typename Sample>
void ToneDetector::detect(const Sample* samples, double& best, double& frequency) const
{
    if (m_windowLength == 0)
        return;
    // angleStep × sum / π is 2 × sum / N: about A for a tone of amplitude A.
    long long bin = m_basePeriods;
    long long winner = 0;
    for (int octave = 0; octave <= m_octaves; ++octave) {
        const Components c = correlate(m_sineTable, samples, bin);
        const double cosine = std::fabs(m_angleStep * c.cosine / std::numbers::pi);
        if (cosine > best) {
            best = cosine;
            winner = bin;
        }
        const double sine = std::fabs(m_angleStep * c.sine / std::numbers::pi);
        if (sine > best) {
            best = sine;
            winner = bin;
        }
        if (bin > LLONG_MAX / 2)
            break; // octaves far beyond any sample rate
        bin *= 2;
    }
    if (winner > 0)
        frequency = static_cast<double>(winner) * m_baseFrequency / m_basePeriods;
}

template void ToneDetector::detect<std::uint8_t>(const std::uint8_t*, double&, double&) const;
template void ToneDetector::detect<std::int16_t>(const std::int16_t*, double&, double&) const;
