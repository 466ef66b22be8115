// The program as a person starts it: a song given on the command line plays
// on the built-in synthesizer (rendered into a WAV file here), and SIGTERM
// ends it the way closing the window does.
#include "songs.hpp"

#include "tfsupport/temp_dir.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace tonseq_test {
namespace {

const std::string soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int rate = 44100;

double rms(const std::vector<unsigned char>& wav, int fromMs, int toMs)
{
    double sum = 0;
    const std::size_t from = std::size_t(fromMs) * rate / 1000,
                      to = std::size_t(toMs) * rate / 1000;
    if (wav.size() < 44 + 4 * to)
        return -1;
    for (std::size_t frame = from; frame < to; ++frame) {
        std::int16_t sample;
        std::memcpy(&sample, &wav[44 + 4 * frame], 2);
        sum += double(sample) * sample;
    }
    return std::sqrt(sum / double(to - from));
}

TEST(ProgramTest, PlaysTheStartFileOnTheSynthesizerAndEndsCleanlyOnSigterm)
{
    if (!std::filesystem::exists(soundFont))
        GTEST_SKIP() << soundFont << " is not installed";
    tf::test::TempDir dir;
    const std::string ini = dir.file("tonseq.ini");
    SettingsProfile(ini).writePlaybackModes({true, false}); // play after loading
    // An organ (program 16) holds middle C for 960 ticks at division 480:
    // one second at the default tempo.
    const std::string song = dir.file("orgel.mid");
    writeBytes(song, tf::test::ByteBuilder()
                         .text("MThd")
                         .u32(6)
                         .u16(0)
                         .u16(1)
                         .u16(480)
                         .text("MTrk")
                         .u32(16)
                         .vlq(0)
                         .bytes({0xC0, 16})
                         .vlq(0)
                         .bytes({0x90, 60, 100})
                         .vlq(960)
                         .bytes({0x80, 60, 0})
                         .vlq(0)
                         .bytes({0xFF, 0x2F, 0x00}));
    const std::string wavFile = dir.file("out.wav");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TONFOLIO_SYNTH_WAV"), QString::fromStdString(wavFile));
    environment.insert(QStringLiteral("TONFOLIO_SOUNDFONT"), QString::fromStdString(soundFont));
    environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(dir.file("config")));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TONSEQ_PROGRAM),
                  {QString::fromStdString("-i" + ini), QString::fromStdString(song)});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The song plays in real time: wait until the rendering has passed its end.
    // (A rendering that is written only at the end is not waited for longer.)
    (void)QTest::qWaitFor([&] { return rms(tf::test::readFileBytes(wavFile), 1500, 1600) >= 0; },
                          4000);
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(15000)) << program.readAll().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAll().toStdString();
    EXPECT_EQ(program.exitCode(), 0);

    const auto wav = tf::test::readFileBytes(wavFile);
    const double note = rms(wav, 200, 800);
    const double after = rms(wav, 1500, 1600);
    EXPECT_GT(note, 300) << "the note is not heard (rendered with " << soundFont << ")";
    EXPECT_LT(after, note / 10) << "sound after the song ended";
    // The window's end ran: the recall list and the playback modes were written.
    EXPECT_EQ(SettingsProfile(ini).readRecallList().names, std::vector<std::string>{song});
}

} // namespace
} // namespace tonseq_test
