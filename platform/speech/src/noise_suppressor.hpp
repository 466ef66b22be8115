#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tf::speech {

struct NoiseSuppressorSettings {
    // The gain never falls below this (dB): deeper cuts leave the noise as
    // isolated tones that the recogniser takes for phones.
    double gainFloorDb = -15.0;
    // Smoothing of the a-priori signal-to-noise ratio over frames (0 to 1):
    // higher keeps the residual noise steadier but follows a word's onset
    // more slowly.
    double priorSmoothing = 0.98;
    // Noise no louder than this (dB of full scale: the RMS of white noise with
    // the same mean power over the frequencies) is left as it is, and louder
    // noise is not lowered below it: a quiet room's faint hiss lowered
    // further is as good as digital silence, after which the recogniser
    // misses words.
    double quietLevelDb = -55.0;
    // Whether what is left of the noise keeps the estimated noise's spectrum
    // (the floor applied to the estimate, a steady hiss of the noise's shape)
    // rather than the floor applied to each frame's own noisy spectrum, whose
    // random peaks and dips the decoder hears as changing phones: with the
    // plain floor, words in lowered white noise were misspelt.
    bool shapedFloor = true;
    // Where a frame's power in a frequency lies this many dB above the noise
    // estimate, the gain follows that frame's own ratio at once instead of
    // the smoothed one: a plosive's burst or a fricative's onset passes whole
    // instead of being lowered for the frames the smoothing lags behind.
    // Noise alone lies that far above its mean almost never.
    double followAboveDb = 100.0;
    // Whether the noise is lowered by how flat its spectrum is: noise whose
    // power from 2 to 6 kHz lies no more than fullyLoweredTiltDb below its
    // power from 250 Hz to 1 kHz (a hiss) is lowered as far as the floor
    // allows; noise falling by unloweredTiltDb or more towards the high
    // frequencies (rumble, most room noise) passes as it is, and in between
    // the depth follows the tilt. The recogniser hears words in noise that
    // falls with frequency, as speech does, better unlowered; noise as strong
    // at high frequencies as at low ones masks what tells its phones apart.
    bool lowerOnlyFlatNoise = true;
    double fullyLoweredTiltDb = -3.0;
    double unloweredTiltDb = -6.0;
};

// Lowers stationary noise in 16 kHz mono samples before they reach the
// recogniser: a short-time Wiener gain per frequency over overlapping frames
// (32 ms, a new one every 16 ms), the noise spectrum estimated from the
// frames that carry no speech. Faint noise, as of a quiet room, is left alone, and by default so is
// noise that falls towards the high frequencies (see lowerOnlyFlatNoise). The estimate starts
// as the mean of the first 160 ms, so that it has settled before a word said half a second after
// the noise began; it then follows the noise wherever a frequency shows no speech and, should the
// noise grow under continuous speech-like sound, rises to a bias-corrected minimum of the last 1.5
// s. Digital silence stays silence.
//
// The output is the input delayed by latency samples, one sample out for each
// in. All buffers are fixed: processing allocates nothing.
class NoiseSuppressor {
public:
    static constexpr std::size_t frameLength = 512;
    static constexpr std::size_t hop = frameLength / 2;
    static constexpr std::size_t bins = frameLength / 2 + 1;
    // The frame's length plus a short delay: a whole number of the
    // recogniser's 10 ms frames (160 samples), so that its frames cover the
    // same samples as without the suppressor.
    static constexpr std::size_t alignment = 128;
    static constexpr std::size_t latency = frameLength + alignment;

    explicit NoiseSuppressor(const NoiseSuppressorSettings& settings = {});

    // Writes in.size() samples to out (which must be as long), each the
    // sample latency samples before it, with the noise lowered.
    void process(std::span<const std::int16_t> in, std::span<std::int16_t> out);

    // Forgets the signal and the noise estimate, as if just made.
    void reset();

    // The current noise power per frequency bin (bins of frameLength /
    // sampleRate Hz each), for inspection.
    std::span<const double, bins> noiseEstimate() const { return m_noise; }

private:
    void processFrame();
    void estimateNoise();
    double leastGain(double gainFloor) const;
    double depthForTilt() const;
    double floorGainAt(std::size_t k, double wiener, double floorGain, double noise) const;

    double m_gainFloor;
    double m_priorSmoothing;
    double m_quietPower; // per frequency bin
    bool m_shapedFloor;
    double m_followAbove; // power ratio
    bool m_lowerOnlyFlatNoise;
    double m_fullyLoweredTiltDb;
    double m_unloweredTiltDb;

    std::array<double, frameLength> m_window{};
    std::array<std::complex<double>, frameLength> m_twiddle{};
    std::array<std::uint16_t, frameLength> m_bitReversed{};

    std::array<double, frameLength> m_input{};     // the last frameLength samples in
    std::array<double, frameLength> m_overlap{};   // output being summed
    std::array<std::int16_t, hop> m_ready{};       // finished output, handed out sample by sample
    std::size_t m_position = 0;                    // samples into the current hop
    std::array<std::int16_t, alignment> m_delay{}; // the alignment's samples, a ring
    std::size_t m_delayAt = 0;
    std::size_t m_frames = 0; // frames processed since reset

    std::array<std::complex<double>, frameLength> m_spectrum{};
    std::array<double, bins> m_power{};
    std::array<double, bins> m_noise{};
    std::array<double, bins> m_smoothed{};   // power smoothed over frames, for the minimum
    std::array<double, bins> m_cleanPower{}; // last frame's estimated speech power
    static constexpr std::size_t minimumWindows = 8;
    static constexpr std::size_t framesPerMinimumWindow = 12;
    std::array<std::array<double, bins>, minimumWindows> m_windowMinimum{};
    std::array<double, bins> m_currentMinimum{};
    std::size_t m_minimumFrames = 0; // frames into the current minimum window
    std::size_t m_minimumWindowsFilled = 0;
};

} // namespace tf::speech
