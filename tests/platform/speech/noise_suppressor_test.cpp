// The noise suppressor in front of the recogniser, on synthetic signals.

#include "noise_suppressor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace {

using tf::speech::NoiseSuppressor;
using tf::speech::NoiseSuppressorSettings;

constexpr double sampleRate = 16000;

std::vector<std::int16_t> suppressed(const std::vector<std::int16_t>& in, std::size_t piece = 512,
                                     const NoiseSuppressorSettings& settings = {})
{
    NoiseSuppressor suppressor(settings);
    std::vector<std::int16_t> out(in.size());
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t n = std::min(piece, in.size() - at);
        suppressor.process(std::span(in).subspan(at, n), std::span(out).subspan(at, n));
    }
    return out;
}

// Gaussian white noise of this RMS, and a sine of this amplitude, added.
std::vector<std::int16_t> toneInNoise(double seconds, double toneHz, double toneAmplitude,
                                      double noiseRms, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseRms);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double tone = toneAmplitude * std::sin(2 * std::numbers::pi * toneHz *
                                                     static_cast<double>(i) / sampleRate);
        samples[i] =
            static_cast<std::int16_t>(std::lround(tone + (noiseRms > 0 ? noise(random) : 0.0)));
    }
    return samples;
}

// The amplitude of a sine at hz in samples[from, to), and the RMS of what is
// left when it is taken away.
struct ToneFit {
    double amplitude;
    double restRms;
};

ToneFit fitTone(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
                double hz)
{
    double sinSum = 0, cosSum = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        sinSum += samples[i] * std::sin(phase);
        cosSum += samples[i] * std::cos(phase);
    }
    const double n = static_cast<double>(to - from);
    const double a = 2 * sinSum / n, b = 2 * cosSum / n;
    double rest = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        const double r = samples[i] - a * std::sin(phase) - b * std::cos(phase);
        rest += r * r;
    }
    return {std::hypot(a, b), std::sqrt(rest / n)};
}

double db(double ratio)
{
    return 20 * std::log10(ratio);
}

// The output is the input latency samples later: compare it with the input
// shifted by as much.
std::vector<std::int16_t> aligned(const std::vector<std::int16_t>& out)
{
    return {out.begin() + NoiseSuppressor::latency, out.end()};
}

TEST(NoiseSuppressor, LowersWhiteNoiseAndKeepsAToneInIt)
{
    // White noise, and from 0.5 s to 1.5 s a 1 kHz tone 14 dB above it over
    // the whole band (a tone there from the first sample, or for much longer
    // than a word, is stationary sound like the noise and is lowered too).
    std::vector<std::int16_t> in = toneInNoise(0.5, 1000, 0, 400, 1);
    const std::vector<std::int16_t> tone = toneInNoise(1.0, 1000, 3000, 400, 2);
    in.insert(in.end(), tone.begin(), tone.end());
    const std::vector<std::int16_t> out = aligned(suppressed(in));
    const std::size_t from = 8800, to = 23200;
    const ToneFit before = fitTone(in, from, to, 1000);
    const ToneFit after = fitTone(out, from, to, 1000);
    EXPECT_NEAR(db(after.amplitude / before.amplitude), 0.0, 1.0);
    EXPECT_LT(db(after.restRms / before.restRms), -10.0);
}

TEST(NoiseSuppressor, HasSettledHalfASecondAfterTheNoiseBegins)
{
    // Noise alone from the first sample: from 0.25 s to 0.5 s it is already
    // lowered by most of the gain floor (15 dB).
    const std::vector<std::int16_t> in =
        toneInNoise(0.5 + NoiseSuppressor::latency / sampleRate, 1000, 0, 1000);
    const std::vector<std::int16_t> out = aligned(suppressed(in));
    double inPower = 0, outPower = 0;
    for (std::size_t i = 4000; i < 8000; ++i) {
        inPower += static_cast<double>(in[i]) * in[i];
        outPower += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_LT(10 * std::log10(outPower / inPower), -10.0);
}

TEST(NoiseSuppressor, FollowsNoiseThatGrowsAndKeepsASoundThatStarts)
{
    // Quiet noise for 2 s, then 20 dB louder for 3 s: within the last second
    // the louder noise is lowered too.
    std::vector<std::int16_t> in = toneInNoise(2.0, 1000, 0, 100, 1);
    const std::vector<std::int16_t> loud = toneInNoise(3.0, 1000, 0, 1000, 2);
    in.insert(in.end(), loud.begin(), loud.end());
    const std::vector<std::int16_t> out = aligned(suppressed(in));
    const std::size_t from = in.size() - 16000, to = out.size();
    EXPECT_LT(db(fitTone(out, from, to, 1000).restRms / fitTone(in, from, to, 1000).restRms),
              -10.0);

    // A tone that starts after a second of faint noise keeps its level from
    // its first 50 ms on (the noise estimate does not swallow it).
    std::vector<std::int16_t> onset = toneInNoise(1.0, 1000, 0, 30, 3);
    const std::vector<std::int16_t> tone = toneInNoise(1.0, 1000, 3000, 30, 4);
    onset.insert(onset.end(), tone.begin(), tone.end());
    const std::vector<std::int16_t> heard = aligned(suppressed(onset));
    EXPECT_NEAR(db(fitTone(heard, 16800, 17600, 1000).amplitude /
                   fitTone(onset, 16800, 17600, 1000).amplitude),
                0.0, 1.0);
    EXPECT_NEAR(db(fitTone(heard, 24000, 31000, 1000).amplitude / 3000), 0.0, 1.0);
}

TEST(NoiseSuppressor, LowersNoiseNoFurtherThanAQuietRoomsLevel)
{
    // White noise at these levels (dB of full scale): a quiet room's faint
    // hiss is left as it is, louder noise lowered by the gain floor (15 dB)
    // but not below -55 dB.
    struct Case {
        double levelDb;
        double loweredDb;
    };
    for (const Case c : {Case{-65, 0}, Case{-60, 0}, Case{-45, -10}, Case{-30, -15}}) {
        const double rms = 32768 * std::pow(10.0, c.levelDb / 20);
        const std::vector<std::int16_t> in = toneInNoise(2.0, 1000, 0, rms);
        const std::vector<std::int16_t> out = aligned(suppressed(in));
        const std::size_t from = 8000, to = out.size();
        EXPECT_NEAR(db(fitTone(out, from, to, 1000).restRms / fitTone(in, from, to, 1000).restRms),
                    c.loweredDb, 1.5)
            << c.levelDb << " dB";
    }
}

// White noise through a one-pole low-pass (a rumble falling by some 6 dB per
// octave above 250 Hz), scaled to about this RMS.
std::vector<std::int16_t> rumble(double seconds, double rms, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, rms * 0.3);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * sampleRate));
    double low = 0;
    for (auto& sample : samples) {
        low = 0.9 * low + white(random);
        sample = static_cast<std::int16_t>(std::lround(std::clamp(low, -32768.0, 32767.0)));
    }
    return samples;
}

double rmsRatioDb(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& in,
                  std::size_t from)
{
    double outPower = 0, inPower = 0;
    for (std::size_t i = from; i < out.size(); ++i) {
        outPower += static_cast<double>(out[i]) * out[i];
        inPower += static_cast<double>(in[i]) * in[i];
    }
    return 10 * std::log10(outPower / inPower);
}

TEST(NoiseSuppressor, LoweringOnlyFlatNoiseLeavesARumbleAsItIs)
{
    // Lowering only flat noise (the default): a hiss is lowered by the gain
    // floor (15 dB), a rumble as loud passes as it is; lowering every noise,
    // both are lowered.
    const NoiseSuppressorSettings onlyFlat;
    NoiseSuppressorSettings everyNoise;
    everyNoise.lowerOnlyFlatNoise = false;
    struct Case {
        const char* name;
        std::vector<std::int16_t> noise;
        const NoiseSuppressorSettings* settings;
        double loweredDb;
    };
    const std::vector<std::int16_t> hiss = toneInNoise(2.0, 1000, 0, 1000);
    const std::vector<std::int16_t> lowRumble = rumble(2.0, 1000);
    for (const Case& c : {Case{"hiss, only flat", hiss, &onlyFlat, -15},
                          Case{"rumble, only flat", lowRumble, &onlyFlat, 0},
                          Case{"hiss, every noise", hiss, &everyNoise, -15},
                          Case{"rumble, every noise", lowRumble, &everyNoise, -15}}) {
        const std::vector<std::int16_t> out = aligned(suppressed(c.noise, 512, *c.settings));
        EXPECT_NEAR(rmsRatioDb(out, c.noise, 8000), c.loweredDb, 1.5) << c.name;
    }
}

TEST(NoiseSuppressor, APlainFloorLowersNoiseAsFarAndLeavesAQuietRoomAlone)
{
    // With the floor applied to each frame instead of the noise estimate
    // (the default shapes it), noise is lowered to the same level, a quiet
    // room's hiss passes whole (sample for sample), and a tone in noise
    // keeps its level.
    NoiseSuppressorSettings plain;
    plain.shapedFloor = false;
    struct Case {
        double levelDb;
        double loweredDb;
    };
    for (const Case c : {Case{-65, 0}, Case{-45, -10}, Case{-30, -15}}) {
        const double rms = 32768 * std::pow(10.0, c.levelDb / 20);
        const std::vector<std::int16_t> in = toneInNoise(2.0, 1000, 0, rms);
        const std::vector<std::int16_t> out = aligned(suppressed(in, 512, plain));
        const std::size_t from = 8000, to = out.size();
        EXPECT_NEAR(db(fitTone(out, from, to, 1000).restRms / fitTone(in, from, to, 1000).restRms),
                    c.loweredDb, 1.5)
            << c.levelDb << " dB";
        if (c.loweredDb == 0) {
            EXPECT_EQ(out, aligned(suppressed(in))) << c.levelDb << " dB";
        }
    }
    std::vector<std::int16_t> in = toneInNoise(0.5, 1000, 0, 400, 1);
    const std::vector<std::int16_t> tone = toneInNoise(1.0, 1000, 3000, 400, 2);
    in.insert(in.end(), tone.begin(), tone.end());
    const std::vector<std::int16_t> out = aligned(suppressed(in, 512, plain));
    EXPECT_NEAR(
        db(fitTone(out, 8800, 23200, 1000).amplitude / fitTone(in, 8800, 23200, 1000).amplitude),
        0.0, 1.0);
}

TEST(NoiseSuppressor, FollowingAFramesOwnRatioKeepsAShortBurstWhole)
{
    // A 30 ms tone burst (like a plosive's) well above white noise: the
    // smoothed ratio lags behind its onset and lowers it by several dB;
    // following the frame's own ratio above 10 dB passes it within a dB or
    // two, while the noise around it is lowered as before.
    NoiseSuppressorSettings following;
    following.followAboveDb = 10;
    for (const double amplitude : {150.0, 300.0}) {
        std::vector<std::int16_t> in = toneInNoise(1.0, 2000, 0, 300, 1);
        const std::vector<std::int16_t> burst = toneInNoise(0.03, 2000, amplitude, 300, 2);
        const std::vector<std::int16_t> after = toneInNoise(0.5, 2000, 0, 300, 3);
        in.insert(in.end(), burst.begin(), burst.end());
        in.insert(in.end(), after.begin(), after.end());
        const std::size_t from = 16000, to = 16480;
        const double level = fitTone(in, from, to, 2000).amplitude;
        const std::vector<std::int16_t> lagging = aligned(suppressed(in));
        const std::vector<std::int16_t> followed = aligned(suppressed(in, 512, following));
        EXPECT_LT(db(fitTone(lagging, from, to, 2000).amplitude / level), -3.0) << amplitude;
        EXPECT_GT(db(fitTone(followed, from, to, 2000).amplitude / level), -2.5) << amplitude;
        EXPECT_LT(db(fitTone(followed, 8000, 15000, 2000).restRms /
                     fitTone(in, 8000, 15000, 2000).restRms),
                  -10.0)
            << amplitude;
    }
}

TEST(NoiseSuppressor, DigitalSilenceStaysSilentAndTheSoundAfterItPasses)
{
    std::vector<std::int16_t> in(16000, 0);
    const std::vector<std::int16_t> tone = toneInNoise(1.0, 500, 8000, 0);
    in.insert(in.end(), tone.begin(), tone.end());
    const std::vector<std::int16_t> out = suppressed(in);
    for (std::size_t i = 0; i < 16000 + NoiseSuppressor::latency; ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i;
    // A clean sound comes out as it went in, latency samples later.
    const std::vector<std::int16_t> shifted = aligned(out);
    for (std::size_t i = 16000 + 1600; i < shifted.size(); ++i)
        ASSERT_NEAR(shifted[i], in[i], 30) << "sample " << i;
}

TEST(NoiseSuppressor, ThePiecesTheSamplesComeInDoNotMatter)
{
    const std::vector<std::int16_t> in = toneInNoise(1.0, 700, 2000, 500);
    const std::vector<std::int16_t> whole = suppressed(in, in.size());
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{1000}})
        EXPECT_EQ(suppressed(in, piece), whole) << piece;
}

TEST(NoiseSuppressor, ResetForgetsTheSignalAndTheNoise)
{
    const std::vector<std::int16_t> first = toneInNoise(1.0, 700, 2000, 500, 1);
    const std::vector<std::int16_t> second = toneInNoise(1.0, 300, 1000, 100, 2);
    NoiseSuppressor suppressor;
    std::vector<std::int16_t> out(first.size());
    suppressor.process(first, out);
    suppressor.reset();
    std::vector<std::int16_t> again(second.size());
    suppressor.process(second, again);
    EXPECT_EQ(again, suppressed(second, second.size()));
}

} // namespace
