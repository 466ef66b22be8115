// The faint floor added to the input before the recogniser hears it.

#include "added_floor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using tf::speech::AddedFloor;

// Level in dB relative to a full scale of 32768: an rms of 32.768 steps gives -60. The samples
// must not be empty, since the mean divides by their number; all zeros give minus infinity.
double rmsDb(const std::vector<std::int16_t>& samples)
{
    double sum = 0;
    for (const std::int16_t x : samples)
        sum += static_cast<double>(x) * x;
    return 10 * std::log10(sum / static_cast<double>(samples.size()) / (32768.0 * 32768.0));
}

TEST(AddedFloor, DigitalSilenceBecomesAFloorAtTheLevel)
{
    for (const double level : {-72.0, -60.0}) {
        AddedFloor floor(level);
        std::vector<std::int16_t> samples(16000);
        floor.addTo(samples, samples);
        EXPECT_NEAR(rmsDb(samples), level, 0.3) << level;
        double sum = 0;
        for (const std::int16_t x : samples)
            sum += x;
        EXPECT_NEAR(sum / static_cast<double>(samples.size()), 0.0, 0.5) << "no offset";
    }
}

TEST(AddedFloor, FullScaleSamplesStayWithinTheRange)
{
    const std::vector<std::int16_t> in{32767, -32768};
    std::vector<std::int16_t> out(in.size());
    AddedFloor floor(-20);                     // an amplitude of some 5,700 steps
    for (int block = 0; block < 50; ++block) { // each with other values of the floor
        floor.addTo(in, out);
        // At the peak, 32767 + 5700 = 38467 would wrap round to -27069, while clamping keeps
        // 32767. A floor value of -5700 still leaves 27067, so 20000 separates the two outcomes.
        EXPECT_GT(out[0], 20000) << "clamped, not wrapped round";
        EXPECT_LT(out[1], -20000) << "clamped, not wrapped round";
    }
}

TEST(AddedFloor, TheSameSequenceAfterAReset)
{
    AddedFloor floor(-72);
    std::vector<std::int16_t> first(500);
    floor.addTo(first, first);
    std::vector<std::int16_t> next(500);
    floor.addTo(next, next);
    // Shows that the sequence runs on between calls; otherwise the last comparison would hold even
    // if reset did nothing.
    EXPECT_NE(first, next);
    floor.reset();
    std::vector<std::int16_t> again(500);
    floor.addTo(again, again);
    EXPECT_EQ(first, again);
}

} // namespace
