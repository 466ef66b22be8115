/*
 * Runs whole WAV files through importWavFile and compares the MIDI track that comes out. The
 * fixture writes the bytes to a temporary file, imports it and has describe turn the track into
 * text, so an expected track is a short list of strings. With the default settings one chunk is an
 * eighth note and counts 12 ticks, which explains the delays in most of the lists. Failed imports
 * are compared by failure kind and message numbers, and they too must deliver a song with one
 * track.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfcl/errors.hpp"
#include "tfmidi/channel_messages.hpp"
#include "tfmidi/meta_events.hpp"
#include "tfmidi/midi.hpp"
#include "tonseq/wavimport/wav_converter.hpp"
#include "tonseq/wavimport/wav_import.hpp"
#include "wav_fixture.hpp"

namespace {

using namespace tf::wavimport;
using tf::test::concat;
using tf::test::sine16;
using tf::test::TempDir;
using tf::test::wavFile;
using Events = std::vector<std::string>;

// The track as readable lines: "kind data @delay".
Events describe(const MidiTrackChunk& track)
{
    // The delay is the distance to the event before, not a position in the song. An event of
    // another kind becomes "other", so it cannot slip through unnoticed.
    Events lines;
    for (const MidiMessage* m : track) {
        std::string line;
        const unsigned long delay = m->delay();
        if (const auto* on = dynamic_cast<const MidiNoteOn*>(m))
            line = "on " + std::to_string(on->key()) + " v" + std::to_string(on->dynamic()) +
                   " ch" + std::to_string(on->channel());
        else if (const auto* off = dynamic_cast<const MidiNoteOff*>(m))
            line = "off " + std::to_string(off->key()) + " v" + std::to_string(off->dynamic()) +
                   " ch" + std::to_string(off->channel());
        else if (const auto* cc = dynamic_cast<const MidiControlChange*>(m))
            line = "cc " + std::to_string(cc->control()) + "=" + std::to_string(cc->value()) +
                   " ch" + std::to_string(cc->channel());
        else if (const auto* tempo = dynamic_cast<const MidiMetaSetTempo*>(m))
            line = "tempo " + std::to_string(tempo->tempo());
        else
            line = "other";
        lines.push_back(line + " @" + std::to_string(delay));
    }
    return lines;
}

const unsigned kRate = 44100;
const std::size_t kChunk = 11025; // a quarter second: one eighth note at speed 120

class Import : public ::testing::Test {
protected:
    // The file name stays the same, so a second run within one test replaces the file of the
    // first.
    ImportResult run(const std::vector<unsigned char>& wav, const ConversionSettings& s = {})
    {
        const std::string name = m_dir.file("in.wav");
        tf::test::writeFileBytes(name, wav);
        return importWavFile(name, s);
    }
    static Events track(const ImportResult& result)
    {
        // Also checked for rejected files, whose single track is there but empty. The song must
        // not be null here.
        EXPECT_EQ(result.song->count(), 1u);
        return describe(*result.song->elementAt(result.song->first()));
    }
    TempDir m_dir;
};

TEST_F(Import, SilenceGivesOnlyAllNotesOffAndTheTempo)
{
    const ImportResult result =
        run(wavFile(1, kRate, 8, std::vector<unsigned char>(3 * kChunk, 128)));
    ASSERT_TRUE(result.succeeded());
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.song->header().format(), 0);
    // 24 ticks a quarter make 12 for an eighth, the length of one chunk. The tempo is 60000000 /
    // 120 = 500000 microseconds a quarter.
    EXPECT_EQ(result.song->header().division(), 24);
    EXPECT_EQ(track(result), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0"}));
}

TEST_F(Import, ThreeSecondsOfA440HzSineAreOneNote)
{
    // Twelve chunks with the same tone must join into one note instead of twelve: 12 * 12 = 144
    // ticks.
    const ImportResult result =
        run(wavFile(1, kRate, 16, sine16(440.0, 10000.0, kRate, 12 * kChunk)));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(track(result), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0", "on 69 v127 ch0 @0",
                                     "off 69 v0 ch0 @144"}));
}

TEST_F(Import, AnEightBitRecordingConvertsLikeASixteenBitOne)
{
    // Four chunks of 12 ticks give the 48. The note-on has the same velocity as for 16 bits,
    // though the amplitude is 100 instead of 10000.
    const ImportResult result =
        run(wavFile(1, kRate, 8, tf::test::sine8(440.0, 100.0, kRate, 4 * kChunk)));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(track(result), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0", "on 69 v127 ch0 @0",
                                     "off 69 v0 ch0 @48"}));
}

TEST_F(Import, NotesFollowThePitchFromChunkToChunk)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> samples;
        Events notes;
    };
    // Two bytes make one sample, so sine16 counts samples while the rest below is sized in bytes.
    // Two chunks are 24 ticks, three are 36.
    const auto a = sine16(440.0, 10000.0, kRate, 2 * kChunk);
    const auto b = sine16(493.88, 10000.0, kRate, 3 * kChunk);  // note 71
    const auto low = sine16(110.0, 10000.0, kRate, 2 * kChunk); // note 45, below 48
    const auto quiet = sine16(440.0, 2.0, kRate, 2 * kChunk);   // below the threshold of 3.00
    const std::vector<unsigned char> rest(4 * kChunk, 0);       // two chunks of 16-bit silence
    // A new pitch ends the old note and starts the next at the same moment, hence "on 71" with
    // delay 0. Silence, a tone below the range and one that is too quiet all count as a rest: its
    // ticks go into the delay of the next note-on, and a rest at the end adds nothing.
    const Case cases[] = {
        {"pitch change",
         concat(a, b),
         {"on 69 v127 ch0 @0", "off 69 v0 ch0 @24", "on 71 v127 ch0 @0", "off 71 v0 ch0 @36"}},
        {"rest before the first note",
         concat(rest, a),
         {"on 69 v127 ch0 @24", "off 69 v0 ch0 @24"}},
        {"rest between notes",
         concat(concat(a, rest), a),
         {"on 69 v127 ch0 @0", "off 69 v0 ch0 @24", "on 69 v127 ch0 @24", "off 69 v0 ch0 @24"}},
        {"below the lowest tone",
         concat(concat(a, low), a),
         {"on 69 v127 ch0 @0", "off 69 v0 ch0 @24", "on 69 v127 ch0 @24", "off 69 v0 ch0 @24"}},
        {"too quiet", concat(a, quiet), {"on 69 v127 ch0 @0", "off 69 v0 ch0 @24"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportResult result = run(wavFile(1, kRate, 16, c.samples));
        ASSERT_TRUE(result.succeeded());
        // These two events open the track of each successful import, so the cases list their notes
        // alone.
        Events expected{"cc 123=0 ch0 @0", "tempo 500000 @0"};
        expected.insert(expected.end(), c.notes.begin(), c.notes.end());
        EXPECT_EQ(track(result), expected);
    }
}

TEST_F(Import, AToneAboveTheHighestToneStartsNoNote)
{
    // The detectors test no octave above the highest tone; only a detector
    // whose base note already lies above it (highest below lowest) can report
    // such a tone. Here note 5 (10.9 Hz) is in the bank and not below the
    // lowest tone 5, but above the highest tone 2.
    ConversionSettings s;
    s.lowestTone = 5;
    s.highestTone = 2;
    // Has the same values as the import below. It shows first that the analysis does report the
    // tone; without that, an empty track could just mean that nothing was found.
    const WavConverter<std::int16_t> converter(kRate, 120, 8, 5, 2, 3.0, 440.0, 69, false);
    const double hertz = converter.table().getFrequency(5);
    const auto samples = sine16(hertz, 10000.0, kRate, 2 * kChunk);
    EXPECT_EQ(converter.analyseChunk(tf::test::samples16(samples).data()), hertz);
    const ImportResult result = run(wavFile(1, kRate, 16, samples), s);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(track(result), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0"}));
}

TEST_F(Import, ShortChunksAreAnalysed)
{
    // A file shorter than one chunk is analysed on a zero-filled buffer; the
    // short last chunk of a longer file is analysed too.
    const ImportResult tiny = run(wavFile(1, kRate, 16, sine16(440.0, 10000.0, kRate, 9000)));
    EXPECT_EQ(track(tiny), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0", "on 69 v127 ch0 @0",
                                   "off 69 v0 ch0 @12"}));

    // The tail is note 45, below the range, so the first note ends after its own chunk. Were the
    // tail taken for more of the 440 Hz tone, the note-off would come at 24.
    const auto tail =
        concat(sine16(440.0, 10000.0, kRate, kChunk), sine16(110.0, 10000.0, kRate, 10000));
    const ImportResult result = run(wavFile(1, kRate, 16, tail));
    EXPECT_EQ(track(result), (Events{"cc 123=0 ch0 @0", "tempo 500000 @0", "on 69 v127 ch0 @0",
                                     "off 69 v0 ch0 @12"}));
}

TEST_F(Import, MoreThanTwelveChunksPerShortestNoteGiveDelaysOfZero)
{
    // At speed 30 a whole note lasts 8 s, or 352800 samples, while the high lowest tone allows
    // chunks of well under 1000 samples. Once more chunks share the shortest note than it has
    // ticks, one chunk is worth zero ticks.
    ConversionSettings s;
    s.lowestTone = 100;
    s.highestTone = 127;
    s.speed = 30;
    s.shortestNote = 1;
    const WavConverter<std::int16_t> converter(kRate, s.speed, s.shortestNote, s.lowestTone,
                                               s.highestTone, 3.0, 440.0, 69, false);
    // The precondition of the test: if the choice of chunk size changes, it fails here and not at
    // the delays.
    ASSERT_GT(converter.shortestValue() / s.shortestNote, 12);
    const auto chunk = static_cast<std::size_t>(converter.chunkSize());
    const std::vector<unsigned char> rest(4 * chunk, 0);
    const ImportResult result =
        run(wavFile(1, kRate, 16,
                    concat(concat(rest, sine16(3520.0, 10000.0, kRate, 3 * chunk)), rest)),
            s);
    ASSERT_TRUE(result.succeeded());
    const Events events = track(result);
    // Has to stop the test on a mismatch, because the next lines index into the list. The rest
    // before the note and the note's three chunks both come to 0 ticks, yet the note itself is
    // kept.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], "on 105 v127 ch0 @0");
    EXPECT_EQ(events[3], "off 105 v0 ch0 @0");
}

TEST_F(Import, RejectedRecordingsLeaveAnEmptySongAndTheirMessages)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> wav;
        ConversionSettings settings;
        std::vector<int> messages;
        ImportFailure failure;
    };
    ConversionSettings noSpeed;
    noSpeed.speed = 0;
    ConversionSettings noShortest;
    noShortest.shortestNote = 0;
    const auto mono = sine16(440.0, 10000.0, kRate, kChunk);
    // The channels are judged before the sample size: stereo with 24 bits reports 204 and not 203.
    // The number 202 closes the list in all cases and stands alone where neither of the other two
    // applies.
    const Case cases[] = {
        {"stereo", wavFile(2, kRate, 16, mono), {}, {204, 202}, ImportFailure::notMono},
        {"stereo 24-bit", wavFile(2, kRate, 24, mono), {}, {204, 202}, ImportFailure::notMono},
        {"24-bit",
         wavFile(1, kRate, 24, mono),
         {},
         {203, 202},
         ImportFailure::unsupportedSampleSize},
        {"32-bit",
         wavFile(1, kRate, 32, mono),
         {},
         {203, 202},
         ImportFailure::unsupportedSampleSize},
        {"shorter than a header",
         std::vector<unsigned char>(30, 0),
         {},
         {202},
         ImportFailure::unreadable},
        {"sample rate 0", wavFile(1, 0, 16, mono), {}, {202}, ImportFailure::unusableParameters},
        {"speed 0", wavFile(1, kRate, 16, mono), noSpeed, {202}, ImportFailure::unusableParameters},
        {"shortest note 0",
         wavFile(1, kRate, 16, mono),
         noShortest,
         {202},
         ImportFailure::unusableParameters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportResult result = run(c.wav, c.settings);
        EXPECT_EQ(result.messages, c.messages);
        EXPECT_EQ(result.failure, c.failure);
        // Must come before track(), which dereferences the song. The track then lacks even the two
        // opening events.
        ASSERT_NE(result.song, nullptr);
        EXPECT_EQ(track(result), Events{});
    }
}

TEST_F(Import, AMissingFileIsUnreadable)
{
    // The name is never written to, so opening fails. A file that is too short has the same
    // failure kind; the error number tells that this one could not be opened.
    const ImportResult result = importWavFile(m_dir.file("absent.wav"), {});
    EXPECT_EQ(result.failure, ImportFailure::unreadable);
    EXPECT_EQ(result.errorNumber, tf::cl::errOpen);
    EXPECT_EQ(result.messages, std::vector<int>{msgConversionFailed});
    EXPECT_EQ(track(result), Events{});
}

TEST(WavConverter, KeepsAVerySlowTempoAtTheSlowestATempoEventHolds)
{
    // Speed 2 is accepted, not refused. 60000000 / 2 = 30000000 is above the limit of 16777215;
    // keeping just its low 24 bits would give 13222784, more than twice as fast as asked.
    const WavConverter<std::int16_t> slow(kRate, 2, 8, 48, 72, 3.0, 440.0, 69, false);
    EXPECT_EQ(slow.tempo(), 0xFFFFFFUL); // 30 s a quarter note does not fit 24 bits
    const WavConverter<std::int16_t> usual(kRate, 120, 8, 48, 72, 3.0, 440.0, 69, false);
    EXPECT_EQ(usual.tempo(), 500000UL);
}

} // namespace
