#include "tfw2m/midifreq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

const MidiFrequencies standard(440.0, MidiFrequencies::a1);

TEST(MidiFrequencies, StandardTuningHasTheWorkedValues)
{
    struct Case {
        int note;
        double hertz;
        double tolerance;
    };
    const Case cases[] = {
        {69, 440.0, 0.0},       {57, 220.0, 0.0},     {81, 880.0, 0.0},     {9, 13.75, 0.0},
        {117, 7040.0, 0.0},     {48, 130.8128, 5e-5}, {60, 261.6256, 5e-5}, {0, 8.175799, 5e-7},
        {127, 12543.854, 5e-4}, {70, 466.1638, 5e-5}, {68, 415.3047, 5e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        if (c.tolerance == 0.0)
            EXPECT_EQ(standard.getFrequency(c.note), c.hertz);
        else
            EXPECT_NEAR(standard.getFrequency(c.note), c.hertz, c.tolerance);
    }
}

TEST(MidiFrequencies, EveryNoteIsASemitoneAboveTheOneBelow)
{
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    for (int n = 1; n <= 127; ++n) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(standard.getFrequency(n) / standard.getFrequency(n - 1), semitone, 1e-12);
    }
}

TEST(MidiFrequencies, AnchorsAreExactOctavesOfTheReference)
{
    const MidiFrequencies tuned(442.0, MidiFrequencies::a1);
    EXPECT_EQ(tuned.getFrequency(57), 221.0);
    EXPECT_EQ(tuned.getFrequency(81), 884.0);
    EXPECT_EQ(tuned.getFrequency(9), 442.0 / 32);
    EXPECT_EQ(tuned.getFrequency(117), 442.0 * 16);
}

TEST(MidiFrequencies, NeighboursAreStepwiseProductsNotPowers)
{
    // Note 75 is six multiplications above the anchor 69, note 64 five
    // divisions below it; powers of the ratio would differ in the last bits.
    double up = 440.0;
    const double ratio = std::pow(2.0, 1.0 / 12.0);
    for (int i = 0; i < 6; ++i)
        up *= ratio;
    EXPECT_EQ(standard.getFrequency(75), up);
    double down = 440.0;
    for (int i = 0; i < 5; ++i)
        down /= ratio;
    EXPECT_EQ(standard.getFrequency(64), down);
}

TEST(MidiFrequencies, BandEdgesLieAQuarterToneAboveEachNote)
{
    const double quarter = std::pow(2.0, 1.0 / 24.0);
    EXPECT_NEAR(standard.bound(0), 7.943050, 5e-7);
    EXPECT_NEAR(standard.bound(128), 12911.417, 5e-4);
    EXPECT_EQ(standard.bound(70), 440.0 * quarter);
    EXPECT_NEAR(standard.bound(70), 452.893, 5e-4);
}

TEST(MidiFrequencies, GetToneFindsTheBandAndRefusesWhatLiesOutside)
{
    struct Case {
        double hertz;
        int note;
    };
    const double edge70 = standard.bound(70);
    const Case cases[] = {
        {440.0, 69},
        {0.0, MidiFrequencies::INVALID},
        {-440.0, MidiFrequencies::INVALID},
        {7.9, MidiFrequencies::INVALID},
        {13000.0, MidiFrequencies::INVALID},
        {std::nan(""), MidiFrequencies::INVALID},
        {edge70, 69}, // an edge belongs to the lower note
        {std::nextafter(edge70, 1e9), 70},
        {standard.bound(0), 0},
        {standard.bound(128), 127},
        {std::nextafter(standard.bound(128), 1e9), MidiFrequencies::INVALID},
        {261.63, 60},
        {8.0, 0},
        {12543.854, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        EXPECT_EQ(standard.getTone(c.hertz), c.note);
    }
}

TEST(MidiFrequencies, EveryNoteLiesInItsOwnBand)
{
    for (int n = 0; n <= 127; ++n)
        EXPECT_EQ(standard.getTone(standard.getFrequency(n)), n);
}

TEST(MidiFrequencies, ExtremeReferenceNotesFillTheWholeTable)
{
    struct Case {
        double hertz;
        int note;
    };
    const Case cases[] = {{8.175799, MidiFrequencies::C3},
                          {12543.854, MidiFrequencies::g6},
                          {100.0, 5},
                          {100.0, 122}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        const MidiFrequencies table(c.hertz, c.note);
        EXPECT_EQ(table.getFrequency(c.note), c.hertz);
        const double semitone = std::pow(2.0, 1.0 / 12.0);
        for (int n = 1; n <= 127; ++n) {
            ASSERT_GT(table.getFrequency(n - 1), 0.0) << n - 1;
            EXPECT_NEAR(table.getFrequency(n) / table.getFrequency(n - 1), semitone, 1e-12);
        }
    }
    const MidiFrequencies low(8.175799, MidiFrequencies::C3);
    EXPECT_NEAR(low.getFrequency(69), 440.0, 1e-4);
}

TEST(MidiFrequencies, NotesOutsideTheTableHaveNoFrequency)
{
    EXPECT_EQ(standard.getFrequency(-1), 0.0);
    EXPECT_EQ(standard.getFrequency(128), 0.0);
}

TEST(MidiFrequencies, RefusesAReferenceThatCannotFillTheTable)
{
    EXPECT_THROW(MidiFrequencies(440.0, -1), std::invalid_argument);
    EXPECT_THROW(MidiFrequencies(440.0, 128), std::invalid_argument);
    EXPECT_THROW(MidiFrequencies(0.0, 69), std::invalid_argument);
    EXPECT_THROW(MidiFrequencies(-1.0, 69), std::invalid_argument);
    EXPECT_THROW(MidiFrequencies(std::nan(""), 69), std::invalid_argument);
    EXPECT_THROW(MidiFrequencies(HUGE_VAL, 69), std::invalid_argument);
}

} // namespace
