/*
 * Tests the two lower layers of the WAV import: reading the header and samples of a file, and
 * finding the tone in one chunk of samples. WavHeader is built on an open file and leaves it at
 * the first sample, from where readSamples goes on. WavConverter takes its chunk size from tempo
 * and lowest tone when it is constructed, and analyseChunk then expects that many samples and
 * returns a table frequency, or 0.0 for no tone. The expected numbers follow from a rate of 44100,
 * speed 120 and shortest note 8 unless a test says otherwise.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tfcl/errors.hpp"
#include "tfcl/file_io.hpp"
#include "tfsupport/error_of.hpp"
#include "tonseq/wavimport/wav_converter.hpp"
#include "tonseq/wavimport/wav_header.hpp"
#include "wav_fixture.hpp"

namespace {

using tf::test::ByteBuilder;
using tf::test::errorOf;
using tf::test::TempDir;
using tf::test::wavFile;
using tf::test::writeFileBytes;

TEST(WavHeader, ReadsTheFieldsAndStandsAtTheSamples)
{
    TempDir dir;
    const std::string name = dir.file("a.wav");
    writeFileBytes(name, wavFile(1, 22050, 16, {0x11, 0x22, 0x33}));
    WaveFileIO file(name, 0);
    WavHeader header(file);
    EXPECT_EQ(header.channels, 1);
    EXPECT_EQ(header.sampleRate, 22050u);
    EXPECT_EQ(header.bitsPerSample, 16);
    // The header takes 44 bytes, so the next read starts with the first sample byte.
    EXPECT_EQ(file.tell(), 44u);

    // The filling shows which bytes readSamples writes. It is asked for samples but answers in
    // bytes: 3 here, with the fourth byte left alone, then 0 at the end of the data.
    unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Two 16-bit samples asked, three bytes left: the short chunk counts.
    EXPECT_EQ(header.readSamples(2, buffer), 3);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[2], 0x33);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_EQ(header.readSamples(2, buffer), 0);
}

TEST(WavHeader, KeepsOnlyTheLowBytesOfChannelsAndSampleSize)
{
    // The text fills bytes 0 to 21, so the channels stand at 22, the rate at 24 and the sample
    // size at 34. Of 0x0302 the low byte 2 counts, of 0x0108 the low byte 8. The file ends after
    // byte 43, which leaves no sample to read.
    TempDir dir;
    const std::string name = dir.file("odd.wav");
    // Nothing before byte 22 is examined: no RIFF tag is needed.
    writeFileBytes(name, ByteBuilder()
                             .text("garbage garbage garbag")
                             .u16le(0x0302)
                             .u32le(8000)
                             .u32le(0)
                             .u16le(0)
                             .u16le(0x0108)
                             .u32le(0)
                             .u32le(0)
                             .build());
    WaveFileIO file(name, 0);
    WavHeader header(file);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.bitsPerSample, 8);
    EXPECT_EQ(header.sampleRate, 8000u);
    unsigned char buffer[4] = {};
    EXPECT_EQ(header.readSamples(2, buffer), 0);
}

TEST(WavHeader, AFileShorterThanTheHeaderEndsInEndOfData)
{
    TempDir dir;
    const std::string name = dir.file("short.wav");
    // Without samples the image is exactly the 44-byte header, so dropping one byte cuts into its
    // last field.
    std::vector<unsigned char> bytes = wavFile(1, 8000, 8, {});
    bytes.pop_back();
    writeFileBytes(name, bytes);
    WaveFileIO file(name, 0);
    EXPECT_EQ(errorOf([&] { WavHeader header(file); }), tf::cl::errEndOfData)
        << "header of 43 bytes";
}

// The tone range given to the converter, followed by what it must derive from it. Chunk sizes are
// in samples.
struct Configuration {
    int lowest;
    int highest;
    int minimum;
    int maximum;
    int chunk;
    int shortestValue;
    double lengthMicroseconds;
};

class ConverterConfiguration : public ::testing::TestWithParam<Configuration> {};

TEST_P(ConverterConfiguration, ChoosesTheChunkFromTempoAndLowestNote)
{
    const Configuration& c = GetParam();
    const WavConverter<std::int16_t> converter(44100, 120, 8, c.lowest, c.highest, 3.0, 440.0, 69,
                                               false);
    EXPECT_EQ(converter.minimumChunkSize(), c.minimum);
    EXPECT_EQ(converter.maximumChunkSize(), c.maximum);
    EXPECT_EQ(converter.chunkSize(), c.chunk);
    EXPECT_EQ(converter.shortestValue(), c.shortestValue);
    EXPECT_NEAR(converter.shortestLength(), c.lengthMicroseconds, 0.01);
}

// An eighth at speed 120 lasts 0.25 s, or 11025 samples: the maximum. The minimum equals 40
// periods of the lowest tone, cut to whole samples. For tone 48 it exceeds the maximum, and the
// maximum wins. For tone 72 three chunks fit into the eighth, as 11025 / 3 = 3675 is not below
// 3371 but 11025 / 4 is; the shortest value becomes 8 * 3 = 24 and the length 250000 / 3.
INSTANTIATE_TEST_SUITE_P(WavConverter, ConverterConfiguration,
                         ::testing::Values(Configuration{48, 72, 13484, 11025, 11025, 8, 250000.0},
                                           Configuration{72, 96, 3371, 11025, 3675, 24, 83333.33}));

TEST(WavConverter, BuildsTwelveDetectorsFromTwoOctavesBelowTheLowestTone)
{
    // The bank starts at tone 48 - 24 = 24. One period of 32.703 Hz is about 1348.5 samples, so 8
    // periods are the most that fit into the chunk of 11025. Four octaves lead from tone 24 to 72.
    const WavConverter<std::int16_t> converter(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    const ToneDetector& first = converter.detector(0);
    EXPECT_NEAR(first.baseFrequency(), 32.703, 5e-4);
    EXPECT_EQ(first.basePeriods(), 8);
    EXPECT_EQ(first.windowLength(), 10787);
    EXPECT_EQ(first.octaves(), 4);
    EXPECT_EQ(converter.detector(1).octaves(), 3); // (72 - 25) / 12
    EXPECT_EQ(converter.detector(11).baseFrequency(), converter.table().getFrequency(35));

    // 10 - 24 is negative, so the bank starts at tone 0 instead and its last detector stands at
    // tone 11.
    const WavConverter<std::int16_t> low(44100, 120, 8, 10, 20, 3.0, 440.0, 69, false);
    EXPECT_EQ(low.detector(0).baseFrequency(), low.table().getFrequency(0));
    EXPECT_EQ(low.detector(11).octaves(), 0); // (20 - 11) / 12 truncates to 0
}

TEST(WavConverter, PrintsItsChoicesWhenVerbose)
{
    // The text is printed during construction. Reading the captured text also ends the capture, so
    // the quiet converter needs a new one.
    testing::internal::CaptureStderr();
    const WavConverter<std::uint8_t> verbose(44100, 120, 8, 72, 96, 3.0, 440.0, 69, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "info: minimum chunk size: 3371 samples\n"
              "info: maximum chunk size: 11025 samples\n"
              "info: selected chunk size: 3675 samples\n"
              "info: length of shortest tone: 83333 \u00b5s\n"
              "info: value of shortest tone: 1/24\n");
    testing::internal::CaptureStderr();
    const WavConverter<std::uint8_t> quiet(44100, 120, 8, 72, 96, 3.0, 440.0, 69, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WavConverter, RefusesArgumentsThatLeaveTheArithmeticMeaningless)
{
    struct Case {
        const char* what;
        unsigned rate, speed, shortest;
        int lowest, highest;
        double reference;
        int referenceTone;
    };
    // One argument is out of range in each row but the last. There the combination counts: a whole
    // note at speed 1 lasts 240 s, which is 184320000 samples at this rate.
    const Case cases[] = {
        {"sample rate 0", 0, 120, 8, 48, 72, 440.0, 69},
        {"sample rate beyond any format", 4000000000u, 120, 8, 48, 72, 440.0, 69},
        {"speed 0", 44100, 0, 8, 48, 72, 440.0, 69},
        {"shortest note 0", 44100, 120, 0, 48, 72, 440.0, 69},
        {"lowest tone 128", 44100, 120, 8, 128, 72, 440.0, 69},
        {"highest tone 200", 44100, 120, 8, 48, 200, 440.0, 69},
        {"reference tone 128", 44100, 120, 8, 48, 72, 440.0, 128},
        {"reference frequency 0", 44100, 120, 8, 48, 72, 0.0, 69},
        {"chunk beyond memory", 768000, 1, 1, 48, 72, 440.0, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The constructor itself must throw, so no converter with such values can come into being.
        EXPECT_EQ(errorOf([&] {
                      WavConverter<std::int16_t> converter(c.rate, c.speed, c.shortest, c.lowest,
                                                           c.highest, 3.0, c.reference,
                                                           c.referenceTone, false);
                  }),
                  tf::wavimport::errUnusableParameters);
    }
}

TEST(WavConverter, SilenceHasNoTone)
{
    const WavConverter<std::int16_t> wide(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    // The buffer needs chunkSize() samples, because analyseChunk gets a bare pointer and no
    // length.
    const std::vector<std::int16_t> zeros(static_cast<std::size_t>(wide.chunkSize()), 0);
    EXPECT_EQ(wide.analyseChunk(zeros.data()), 0.0);

    const WavConverter<std::uint8_t> narrow(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    // 8-bit samples are unsigned with their zero line at 128; a buffer of zeros would not be the
    // same signal.
    const std::vector<std::uint8_t> middle(static_cast<std::size_t>(narrow.chunkSize()), 128);
    EXPECT_EQ(narrow.analyseChunk(middle.data()), 0.0);
}

TEST(WavConverter, FindsTheTableFrequencyOfAn8BitSine)
{
    const WavConverter<std::uint8_t> converter(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    // 261.63 Hz is slightly off the table value. The result is the table's frequency for tone 60,
    // not a measurement of the input, so comparing doubles for equality works.
    const auto chunk = tf::test::sine8(261.63, 100.0, 44100, 11025);
    EXPECT_EQ(converter.analyseChunk(chunk.data()), converter.table().getFrequency(60));
    EXPECT_NEAR(converter.analyseChunk(chunk.data()), 261.6256, 5e-5);
}

TEST(WavConverter, FindsExactly440HzInEveryChunkOfA16BitSine)
{
    const WavConverter<std::int16_t> converter(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    const auto samples =
        tf::test::samples16(tf::test::sine16(440.0, 10000.0, 44100, std::size_t{4} * 11025));
    for (int chunk = 0; chunk < 4; ++chunk) {
        SCOPED_TRACE(chunk);
        // A chunk of 11025 samples holds 440 * 0.25 = 110 whole periods, so each of the four
        // starts at the same phase. 440.0 is the reference frequency itself and comes back without
        // rounding.
        EXPECT_EQ(converter.analyseChunk(samples.data() + std::ptrdiff_t{chunk} * 11025), 440.0);
    }
    // The amplitude of 2 lies below the 3.0 given to the constructor, so the tone counts as
    // silence.
    const auto quiet = tf::test::samples16(tf::test::sine16(440.0, 2.0, 44100, 11025));
    EXPECT_EQ(converter.analyseChunk(quiet.data()), 0.0);
}

TEST(WavConverter, ReportsTheStrongestOfTwoTones)
{
    const WavConverter<std::int16_t> converter(44100, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    auto loud = tf::test::samples16(tf::test::sine16(329.63, 8000.0, 44100, 11025));
    const auto soft = tf::test::samples16(tf::test::sine16(196.0, 3000.0, 44100, 11025));
    // The peaks add up to at most 11000, well within 16 bits, so the mix is not distorted. Tone 64
    // is the louder part, and the softer 196 Hz must not win although it is lower.
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<std::int16_t>(loud[i] + soft[i]);
    EXPECT_EQ(converter.analyseChunk(loud.data()), converter.table().getFrequency(64));
}

} // namespace
