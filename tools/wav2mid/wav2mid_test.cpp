/*
 * Tests of the note parser and of complete converter runs. The fixture writes small generated
 * recordings into a temporary directory, calls run in-process and keeps both output streams, so
 * that exit status, messages and the written bytes can be compared. Together the cases cover the
 * three exit statuses: 0 for a conversion or help, 1 for an input or output failure, 2 for wrong
 * usage.
 */
#include "wav2mid.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tfsupport/byte_builder.hpp"
#include "wav_fixture.hpp"

namespace {

using tf::test::ByteBuilder;
using tf::test::TempDir;

TEST(Wav2Mid, ReadsNoteNumbersAndTheDialogsNoteNames)
{
    struct Case {
        const char* text;
        std::optional<int> note;
    };
    // Besides plain names, the table holds the edges: both spellings of note 58, the last number
    // 127 and the refused 128, and gis6, which would be note 128. c0 is refused because the octave
    // starting at note 48 has no digit.
    const Case cases[] = {
        {"C3", 0},  {"CIS3", 1}, {"C2", 12},   {"C1", 24},  {"C", 36},   {"A1", 33},   {"c", 48},
        {"c1", 60}, {"a1", 69},  {"h1", 71},   {"b", 58},   {"ais", 58}, {"c2", 72},   {"g6", 127},
        {"69", 69}, {"0", 0},    {"127", 127}, {"128", {}}, {"-1", {}},  {"gis6", {}}, {"a", 57},
        {"x", {}},  {"", {}},    {"c0", {}},   {"69x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tf::wav2mid::parseNote(c.text), c.note);
    }
}

// GoogleTest builds a new fixture object for each test, so files and streams are not shared
// between tests.
class Wav2MidRun : public ::testing::Test {
protected:
    int run(std::vector<std::string> args)
    {
        // Some tests run the converter several times; clearing both streams first lets them
        // compare the text of the latest run alone.
        m_out.str("");
        m_err.str("");
        return tf::wav2mid::run(args, m_out, m_err);
    }
    std::string write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = m_dir.file(name);
        tf::test::writeFileBytes(path, bytes);
        return path;
    }
    TempDir m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(Wav2MidRun, WritesTheConvertedSongAsAMidiFile)
{
    // 132300 samples at 44100 Hz last three seconds. At the default 120 quarter notes per minute
    // that is 6 quarters, or 6 × 24 = 144 ticks, the delta time expected before the note-off.
    const std::string in = write(
        "a.wav", tf::test::wavFile(1, 44100, 16, tf::test::sine16(440.0, 10000.0, 44100, 132300)));
    const std::string out = m_dir.file("a.mid");
    ASSERT_EQ(run({in, out}), 0) << m_err.str();
    // The track length of 20 is the sum of the events below: 4 + 7 + 4 + 2 + 3, where 144 takes
    // two bytes as a variable-length quantity. The tempo bytes 07 A1 20 are 500000 microseconds
    // per quarter note, which is 120 per minute.
    const std::vector<unsigned char> expected = ByteBuilder()
                                                    .text("MThd")
                                                    .u32(6)
                                                    .u16(0)  // format
                                                    .u16(1)  // tracks
                                                    .u16(24) // 3 × eighth note
                                                    .text("MTrk")
                                                    .u32(20)
                                                    .bytes({0x00, 0xB0, 123, 0})
                                                    .bytes({0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20})
                                                    .bytes({0x00, 0x90, 69, 127})
                                                    .vlq(144)
                                                    .bytes({0x80, 69, 0});
    EXPECT_EQ(tf::test::readFileBytes(out), expected);
    EXPECT_EQ(m_out.str(), out + ": 1 note, 24 ticks per quarter note\n");
}

TEST_F(Wav2MidRun, AppliesTheSettingsGivenAsOptions)
{
    // Sixteenth notes: division 48, the same tone as 12 chunks of 1/16.
    const std::string in = write(
        "a.wav", tf::test::wavFile(1, 44100, 16, tf::test::sine16(440.0, 10000.0, 44100, 44100)));
    const std::string out = m_dir.file("a.mid");
    // Mixes both ways of giving a value, with a space and with an equals sign, and gives notes
    // both as names and as a number.
    ASSERT_EQ(
        run({in, out, "--shortest-note", "16", "--lowest=C", "--highest", "a1",
             "--reference-tone=69", "--reference-frequency", "440", "--volume=300", "--speed=120"}),
        0)
        << m_err.str();
    const auto bytes = tf::test::readFileBytes(out);
    // The division is the last field of the 14-byte header, high byte first, hence offsets 12 and
    // 13. The size check is fatal because indexing a shorter vector would be undefined.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[13], 48);

    // A lowest tone above 440 Hz leaves nothing to write but the frame.
    ASSERT_EQ(run({in, out, "--lowest", "h1"}), 0) << m_err.str();
    EXPECT_EQ(m_out.str(), out + ": 0 notes, 24 ticks per quarter note\n");
}

TEST_F(Wav2MidRun, PrintsTheAnalysisChoicesWithV)
{
    // In 8-bit PCM, 128 is the midpoint, so this recording is silent. At 100 samples it is also
    // far shorter than one chunk, yet the run must succeed.
    const std::string in =
        write("a.wav", tf::test::wavFile(1, 44100, 8, std::vector<unsigned char>(100, 128)));
    // The analysis prints to the process's standard error, not to the stream passed to run, so it
    // has to be captured separately.
    testing::internal::CaptureStderr();
    ASSERT_EQ(run({"-v", in, m_dir.file("a.mid")}), 0);
    const std::string info = testing::internal::GetCapturedStderr();
    // At 44100 Hz and 120 quarter notes per minute a quarter lasts 22050 samples, so an eighth
    // lasts 11025.
    EXPECT_NE(info.find("info: selected chunk size: 11025 samples\n"), std::string::npos) << info;
    EXPECT_NE(info.find("info: value of shortest tone: 1/8\n"), std::string::npos) << info;
}

TEST_F(Wav2MidRun, NamesTheFileAndTheReasonAndWritesNothingOnError)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> wav;
        std::string reason;
    };
    const auto samples = tf::test::sine16(440.0, 10000.0, 44100, 1000);
    // Each input is valid except for the one property named, or is cut off at 20 bytes, so that a
    // single reason applies.
    const Case cases[] = {
        {"stereo", tf::test::wavFile(2, 44100, 16, samples), "not a mono recording (2 channels)"},
        {"24-bit", tf::test::wavFile(1, 44100, 24, samples),
         "unsupported sample size of 24 bits (8 or 16 bits are supported)"},
        {"short", std::vector<unsigned char>(20, 0), "too short for a WAV header"},
        {"rate 0", tf::test::wavFile(1, 0, 16, samples),
         "a sample rate of 0 Hz cannot be analysed with these settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = write("bad.wav", c.wav);
        const std::string out = m_dir.file("bad.mid");
        EXPECT_EQ(run({in, out}), 1);
        // Comparing the whole text also shows that the usage is not printed for a bad recording.
        EXPECT_EQ(m_err.str(), "wav2mid: " + in + ": " + c.reason + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const std::string absent = m_dir.file("absent.wav");
    EXPECT_EQ(run({absent, m_dir.file("x.mid")}), 1);
    EXPECT_EQ(m_err.str(), "wav2mid: " + absent + ": cannot be opened\n");
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()) ||
                !std::filesystem::exists(m_dir.file("x.mid")));
}

TEST_F(Wav2MidRun, AnUnwritableTargetIsAnError)
{
    // The input is a valid recording, so the failure can only come from the target, whose
    // directory does not exist.
    const std::string in =
        write("a.wav", tf::test::wavFile(1, 44100, 8, std::vector<unsigned char>(100, 128)));
    const std::string out = m_dir.file("no-such-dir/a.mid");
    EXPECT_EQ(run({in, out}), 1);
    // rfind with position 0 tests for a prefix; the error number after it is left open.
    EXPECT_EQ(m_err.str().rfind("wav2mid: " + out + ": cannot be written (error ", 0), 0u)
        << m_err.str();
}

TEST_F(Wav2MidRun, RefusesWrongUsage)
{
    // Neither file exists, and none has to: these command lines are refused before the import.
    // They cover wrong file counts, values just outside a range (0 and 1000), a value in range
    // that is no power of two, an unknown note, a missing value and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"only.wav"},
        {"a.wav", "b.mid", "c.mid"},
        {"a.wav", "b.mid", "--speed", "0"},
        {"a.wav", "b.mid", "--speed=1000"},
        {"a.wav", "b.mid", "--shortest-note", "3"},
        {"a.wav", "b.mid", "--lowest", "h7"},
        {"a.wav", "b.mid", "--volume"},
        {"a.wav", "b.mid", "--colour", "red"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(m_err.str().find("usage: wav2mid"), std::string::npos);
    }
    // Requested help is a success and goes to the output stream, whereas the refusals above print
    // the usage to the error stream.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(m_out.str().find("--reference-tone"), std::string::npos);
}

} // namespace
