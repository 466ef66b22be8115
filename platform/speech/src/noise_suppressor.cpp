#include "noise_suppressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tf::speech {
namespace {

// The first frames are taken for noise alone: their mean is the first
// estimate (10 frames: 176 ms of samples, the first half of them zeros). A word said earlier than
// that is still heard: the estimate then falls to the noise in the frames that follow.
constexpr std::size_t settlingFrames = 10;
// A frequency whose power lies below this many times the noise estimate
// carries no speech in that frame and updates the estimate, by this share.
constexpr double noiseOnlyRatio = 4.0;
constexpr double noiseUpdate = 0.1;
// Power smoothing for the minimum, and the minimum's bias: the minimum of a
// smoothed noise spectrum over 1.5 s lies at about half its mean, so the
// estimate is raised to 1.5 times it only when the noise has truly grown.
constexpr double minimumSmoothing = 0.7;
constexpr double minimumBias = 1.5;
// Noise power below this (squared sample steps summed over a frame's window)
// counts as none: digital silence, where the ratios would divide by zero.
constexpr double leastNoisePower = 1.0e-3;
constexpr double sampleRate = 16000.0;

void fft(std::array<std::complex<double>, NoiseSuppressor::frameLength>& x,
         const std::array<std::complex<double>, NoiseSuppressor::frameLength>& twiddle,
         const std::array<std::uint16_t, NoiseSuppressor::frameLength>& bitReversed)
{
    constexpr std::size_t n = NoiseSuppressor::frameLength;
    for (std::size_t i = 0; i < n; ++i)
        if (i < bitReversed[i])
            std::swap(x[i], x[bitReversed[i]]);
    for (std::size_t size = 2; size <= n; size *= 2) {
        const std::size_t half = size / 2;
        const std::size_t stride = n / size;
        for (std::size_t start = 0; start < n; start += size)
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> t = twiddle[k * stride] * x[start + k + half];
                x[start + k + half] = x[start + k] - t;
                x[start + k] += t;
            }
    }
}

} // namespace

NoiseSuppressor::NoiseSuppressor(const NoiseSuppressorSettings& settings)
    : m_gainFloor(std::pow(10.0, settings.gainFloorDb / 20.0)),
      m_priorSmoothing(settings.priorSmoothing),
      // White noise of RMS r has r * r * sum(window^2) = r * r * frameLength / 2
      // in each bin of the windowed transform.
      m_quietPower(std::pow(32768.0 * std::pow(10.0, settings.quietLevelDb / 20.0), 2) *
                   frameLength / 2),
      m_shapedFloor(settings.shapedFloor),
      m_followAbove(std::pow(10.0, settings.followAboveDb / 10.0)),
      m_lowerOnlyFlatNoise(settings.lowerOnlyFlatNoise),
      m_fullyLoweredTiltDb(settings.fullyLoweredTiltDb), m_unloweredTiltDb(settings.unloweredTiltDb)
{
    constexpr double pi = std::numbers::pi;
    // Square-root periodic Hann on both sides: the two multiply to a Hann
    // window, whose copies half a frame apart sum to one.
    for (std::size_t i = 0; i < frameLength; ++i) {
        m_window[i] = std::sin(pi * static_cast<double>(i) / frameLength);
        m_twiddle[i] = std::polar(1.0, -2.0 * pi * static_cast<double>(i) / frameLength);
        std::size_t reversed = 0;
        for (std::size_t bit = 1, mirror = frameLength / 2; bit < frameLength;
             bit *= 2, mirror /= 2)
            if ((i & bit) != 0)
                reversed |= mirror;
        m_bitReversed[i] = static_cast<std::uint16_t>(reversed);
    }
}

void NoiseSuppressor::reset()
{
    m_input.fill(0);
    m_overlap.fill(0);
    m_ready.fill(0);
    m_position = 0;
    m_delay.fill(0);
    m_delayAt = 0;
    m_frames = 0;
    m_noise.fill(0);
    m_smoothed.fill(0);
    m_cleanPower.fill(0);
    m_minimumFrames = 0;
    m_minimumWindowsFilled = 0;
}

void NoiseSuppressor::process(std::span<const std::int16_t> in, std::span<std::int16_t> out)
{
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
        out[i] = m_delay[m_delayAt];
        m_delay[m_delayAt] = m_ready[m_position];
        m_delayAt = (m_delayAt + 1) % alignment;
        m_input[hop + m_position] = in[i];
        if (++m_position == hop) {
            processFrame();
            m_position = 0;
        }
    }
}

void NoiseSuppressor::estimateNoise()
{
    // Frame 0 is half the zeros before the first sample, and counts all the
    // same: without it the first frame would pass whole and then drop, a step
    // that the decoder heard as a word's onset.
    const std::size_t frame = m_frames;
    if (frame <= settlingFrames) {
        for (std::size_t k = 0; k < bins; ++k) {
            m_noise[k] += (m_power[k] - m_noise[k]) / static_cast<double>(frame);
            m_smoothed[k] = m_noise[k];
        }
        return;
    }
    for (std::size_t k = 0; k < bins; ++k) {
        if (m_power[k] < noiseOnlyRatio * std::max(m_noise[k], leastNoisePower))
            m_noise[k] += noiseUpdate * (m_power[k] - m_noise[k]);
        m_smoothed[k] = minimumSmoothing * m_smoothed[k] + (1.0 - minimumSmoothing) * m_power[k];
        m_currentMinimum[k] =
            m_minimumFrames == 0 ? m_smoothed[k] : std::min(m_currentMinimum[k], m_smoothed[k]);
    }
    if (++m_minimumFrames < framesPerMinimumWindow)
        return;
    // A window of the minimum is full: keep it, and with a full history let
    // the minimum raise an estimate that speech-like sound has held too low.
    m_windowMinimum[m_minimumWindowsFilled % minimumWindows] = m_currentMinimum;
    ++m_minimumWindowsFilled;
    m_minimumFrames = 0;
    if (m_minimumWindowsFilled < minimumWindows)
        return;
    for (std::size_t k = 0; k < bins; ++k) {
        double minimum = std::numeric_limits<double>::max();
        for (const auto& window : m_windowMinimum)
            minimum = std::min(minimum, window[k]);
        m_noise[k] = std::max(m_noise[k], minimumBias * minimum);
    }
}

// The gain for bin k given its Wiener gain. With the plain floor the gain
// never drops below it; with the shaped floor the bin keeps the cleaned
// speech plus the floor's share of the estimated noise, so that the residue
// has the noise's mean spectrum in every frame whatever the frame's own noise
// did (at most as much as the bin held, and never above the whole bin).
double NoiseSuppressor::floorGainAt(std::size_t k, double wiener, double floorGain,
                                    double noise) const
{
    if (!m_shapedFloor || floorGain >= 1.0 || m_power[k] <= 0)
        return std::max(wiener, floorGain);
    const double residue = floorGain * floorGain * noise / m_power[k];
    return std::min(1.0, std::sqrt(wiener * wiener + residue));
}

// The gain floor, raised where it would take the noise (its mean over the
// frequencies) below a quiet room's.
double NoiseSuppressor::leastGain(double gainFloor) const
{
    double noise = 0;
    for (const double n : m_noise)
        noise += n;
    noise /= static_cast<double>(bins);
    if (noise <= m_quietPower)
        return 1.0;
    return std::max(gainFloor, std::sqrt(m_quietPower / noise));
}

// The share of the floor's depth that the noise's tilt allows: 1 for flat
// noise, 0 for noise that falls steeply towards the high frequencies.
double NoiseSuppressor::depthForTilt() const
{
    if (!m_lowerOnlyFlatNoise)
        return 1.0;
    const auto bandPower = [this](double fromHz, double toHz) {
        const auto from = static_cast<std::size_t>(fromHz * frameLength / sampleRate);
        const auto to = static_cast<std::size_t>(toHz * frameLength / sampleRate);
        double sum = 0;
        for (std::size_t k = from; k < to; ++k)
            sum += m_noise[k];
        return sum / static_cast<double>(to - from);
    };
    const double low = bandPower(250, 1000);
    const double high = bandPower(2000, 6000);
    if (low <= leastNoisePower || high <= leastNoisePower)
        return high > low ? 1.0 : 0.0;
    const double tiltDb = 10.0 * std::log10(high / low);
    return std::clamp((tiltDb - m_unloweredTiltDb) / (m_fullyLoweredTiltDb - m_unloweredTiltDb),
                      0.0, 1.0);
}

void NoiseSuppressor::processFrame()
{
    for (std::size_t i = 0; i < frameLength; ++i)
        m_spectrum[i] = m_input[i] * m_window[i];
    fft(m_spectrum, m_twiddle, m_bitReversed);
    for (std::size_t k = 0; k < bins; ++k)
        m_power[k] = std::norm(m_spectrum[k]);
    ++m_frames;
    estimateNoise();

    // While the estimate settles the frames are taken for noise and lowered
    // as far as the gain goes: a sound passed whole until the estimate is
    // there and then lowered starts like a word.
    const double gainFloor = std::pow(m_gainFloor, depthForTilt());
    const double floorGain = leastGain(gainFloor);
    if (m_frames <= settlingFrames) {
        for (std::size_t k = 0; k < bins; ++k) {
            const double gain = floorGain;
            m_cleanPower[k] = gain * gain * m_power[k];
            m_spectrum[k] *= gain;
            if (k > 0 && k < frameLength / 2)
                m_spectrum[frameLength - k] *= gain;
        }
    }
    // Wiener gain from the a-priori signal-to-noise ratio, decided from the
    // last frame's cleaned power and this frame's excess over the noise.
    for (std::size_t k = 0; k < bins && m_frames > settlingFrames; ++k) {
        const double noise = std::max(m_noise[k], leastNoisePower);
        const double posterior = m_power[k] / noise;
        const double prior = m_priorSmoothing * m_cleanPower[k] / noise +
                             (1.0 - m_priorSmoothing) * std::max(posterior - 1.0, 0.0);
        double wiener = prior / (1.0 + prior);
        if (posterior > m_followAbove)
            wiener = std::max(wiener, 1.0 - 1.0 / posterior);
        const double floored = std::max(wiener, floorGain);
        m_cleanPower[k] = floored * floored * m_power[k];
        const double gain = floorGainAt(k, wiener, floorGain, noise);
        m_spectrum[k] *= gain;
        if (k > 0 && k < frameLength / 2)
            m_spectrum[frameLength - k] *= gain;
    }

    // The inverse transform as the forward one of the conjugate.
    for (auto& x : m_spectrum)
        x = std::conj(x);
    fft(m_spectrum, m_twiddle, m_bitReversed);
    for (std::size_t i = 0; i < frameLength; ++i)
        m_overlap[i] += m_spectrum[i].real() / frameLength * m_window[i];
    for (std::size_t i = 0; i < hop; ++i)
        m_ready[i] =
            static_cast<std::int16_t>(std::clamp(std::lround(m_overlap[i]), -32768L, 32767L));
    std::copy(m_overlap.begin() + hop, m_overlap.end(), m_overlap.begin());
    std::fill(m_overlap.begin() + hop, m_overlap.end(), 0.0);
    std::copy(m_input.begin() + hop, m_input.end(), m_input.begin());
}

} // namespace tf::speech
