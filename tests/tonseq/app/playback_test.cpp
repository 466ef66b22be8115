#include "window_fixture.hpp"

#include "transport_button.hpp"

#include "tfcl/file_io.hpp"
#include "tfmidi/midi.hpp"
#include "tfplatform/midi/subsystem.hpp"
#include "tfseq/rt_midi_sequencer.hpp"

#include <QAction>
#include <QMimeData>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

namespace tonseq_test {
namespace {

using tf::app::Reply;

std::unique_ptr<Midi> readSong(const std::string& file)
{
    FileIO in(file, FileIO::modeRead);
    auto song = std::make_unique<Midi>();
    in >> *song;
    return song;
}

TEST_F(WindowTest, Format1PlaysItsConversionRefusesRecordAndSavesUnchanged)
{
    const std::string file = song("zwei.mid", 1, {{"Kopf", "(c) A", 192}, {"Stimme", "", 384}});
    auto& w = open(file);
    EXPECT_TRUE(w.session().hasType0Copy());
    EXPECT_TRUE(act(w, 114).isEnabled());
    EXPECT_TRUE(act(w, 119).isEnabled());
    EXPECT_FALSE(act(w, 120).isEnabled());
    EXPECT_TRUE(w.command(184));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(196));
    EXPECT_FALSE(w.isRecording());
    EXPECT_EQ(w.statusTextId(), 206); // nothing else happened
    EXPECT_TRUE(w.command(115));
    const auto saved = readSong(file);
    EXPECT_EQ(saved->header().format(), 1);
    EXPECT_EQ(saved->count(), 2u);
}

TEST_F(WindowTest, Format2PiecesAreSteppedThrough)
{
    const std::string file =
        song("saetze.mid", 2,
             {{"Allegro", "(c) 1", 192}, {"Adagio", "(c) 2", 384}, {"Presto", "", 768}});
    auto& w = open(file);
    struct Step {
        int command;
        const char* title;
        const char* copyright;
        bool previous;
        bool next;
    };
    const Step steps[] = {
        {0, "Allegro", "(c) 1", false, true}, {180, "Adagio", "(c) 2", true, true},
        {180, "Presto", "", true, false},     {180, "Presto", "", true, false},
        {182, "Adagio", "(c) 2", true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        if (step.command != 0) {
            w.command(194);
            EXPECT_TRUE(w.command(step.command));
            EXPECT_EQ(w.statusTextId(), 210); // each change stops playback
        }
        EXPECT_EQ(w.titleText(), QString::fromUtf8(step.title));
        EXPECT_EQ(w.copyrightText(), QString::fromUtf8(step.copyright));
        EXPECT_EQ(button(w, 182).isEnabled(), step.previous);
        EXPECT_EQ(button(w, 180).isEnabled(), step.next);
        EXPECT_TRUE(w.sequencer().threadRunning());
    }
    // 384 ticks at division 192 and 120 bpm: one second (the integer
    // microseconds per tick make it a little less).
    EXPECT_EQ(w.positionText(), QStringLiteral("00:00:00 (h:m:s) von 00:00:00 (h:m:s)"));
    w.command(180);
    EXPECT_EQ(w.positionText(), QStringLiteral("00:00:00 (h:m:s) von 00:00:01 (h:m:s)"));
}

TEST_F(WindowTest, EndOfASongPausesAndPlayOpenLoadsAnotherFileOfTheFolder)
{
    const std::string first = song("a.mid", 0, {{"Erstes", "", 8}});
    auto& w = open(first);
    EXPECT_TRUE(w.command(122)); // play-open
    dialogs.messages.clear();
    EXPECT_TRUE(w.command(194));
    // The short song ends: Pause first, then a file of the folder (here the
    // only one) is loaded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusTextId() == 206; }, 10000));
    settle();
    EXPECT_EQ(w.fileName(), first);
    EXPECT_FALSE(button(w, 194).isAnimating());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, WindingBackToTheStartPausesAndANewSongOnlyPauses)
{
    auto& w = open();
    EXPECT_TRUE(w.command(122));
    EXPECT_TRUE(w.command(186)); // at the start already: the end is reported at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusTextId() == 211; }, 10000));
    settle();
    EXPECT_EQ(w.statusTextId(), 211); // no file name: nothing is loaded
    EXPECT_TRUE(w.fileName().empty());
}

// An end reported for a track that has been replaced since (here by a
// forced reconnection) arrives late: the track playing now goes on.
TEST_F(WindowTest, TheLateEndOfAReplacedTrackDoesNotPauseTheNextOne)
{
    auto& w = open(song("lang.mid", 0, {{"Lang", "", 192 * 40}}));
    EXPECT_TRUE(w.command(194));
    w.endReached(); // as the sequencer thread reports it: queued
    EXPECT_TRUE(w.command(165));
    EXPECT_TRUE(w.command(194));
    settle();
    EXPECT_EQ(w.statusTextId(), 209);
    EXPECT_TRUE(button(w, 194).isAnimating());
    EXPECT_TRUE(w.command(192));
}

TEST_F(WindowTest, OpenPlayStartsAfterALoadButNotAfterAFailedOne)
{
    const std::string good = song("gut.mid", 0, {{"Gut", "", 192 * 40}});
    const std::string bad = dir.file("schlecht.mid");
    writeBytes(bad, {'x'});
    auto& w = open();
    EXPECT_TRUE(w.command(121));
    w.load(good);
    settle();
    EXPECT_EQ(w.statusTextId(), 209);
    EXPECT_TRUE(button(w, 194).isAnimating());
    w.command(192);
    w.load(bad);
    settle();
    EXPECT_EQ(w.statusTextId(), 206);
    EXPECT_FALSE(button(w, 194).isAnimating());
}

TEST_F(WindowTest, RecallListRemembersTheLastFiveAndNeverString5)
{
    auto& w = open();
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(song("s" + std::to_string(i) + ".mid", 0, {{"", "", 8}}));
    for (const auto& file : files) {
        w.load(file);
        settle();
    }
    ASSERT_EQ(w.recallList().count(), 5u);
    EXPECT_EQ(w.recallList().entry(0), files[5]);
    EXPECT_EQ(w.recallList().entry(4), files[1]); // the first dropped out
    w.load(files[3]);
    settle();
    EXPECT_EQ(w.recallList().entry(0), files[3]);
    EXPECT_EQ(w.recallList().count(), 5u);
    w.save(text(5).toStdString()); // relative name, equal to string 5
    EXPECT_EQ(w.recallList().entry(0), files[3]);
    std::filesystem::remove(text(5).toStdString());
    w.close();
    EXPECT_EQ(SettingsProfile(ini).readRecallList().names.front(), files[3]);
    QAction* first = w.findChild<QAction*>(QStringLiteral("action1050"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("&0 - ") + QString::fromStdString(files[3]));
}

TEST_F(WindowTest, NoHardwareShowsItsMessageAndTheWindowStaysUsable)
{
    tf::platform::midi::VirtualConfig none; // no device at all
    tf::platform::midi::VirtualBackend::configure(none);
    auto& w = open();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(220));
    EXPECT_FALSE(button(w, 194).isEnabled());
    EXPECT_FALSE(button(w, 184).isEnabled());
    const std::string file = song("a.mid", 0, {{"Trotzdem", "", 8}});
    w.load(file);
    settle();
    EXPECT_EQ(w.titleText(), QStringLiteral("Trotzdem"));
}

TEST_F(WindowTest, SubsystemFailureShowsItsMessageAndTheWindowStaysUsable)
{
    using tf::platform::midi::Subsystem;
    Subsystem::instance().injectFault(Subsystem::Operation::createInstance);
    auto& w = open();
    Subsystem::instance().clearFaults();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(221));
    const std::string file = song("a.mid", 0, {{"Geht", "", 8}});
    w.load(file);
    settle();
    EXPECT_EQ(w.titleText(), QStringLiteral("Geht"));
    // Reconnecting once the subsystem works again makes the window play.
    EXPECT_TRUE(w.command(165));
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(button(w, 194).isEnabled());
}

TEST_F(WindowTest, ReconnectOnlyWhenTheDevicesChangedOrForced)
{
    auto& w = open();
    EXPECT_TRUE(w.command(194));
    w.reconnectSequencer(false); // the same devices: nothing happens
    EXPECT_EQ(w.statusTextId(), 209);
    EXPECT_TRUE(w.command(165)); // forced: stopped look, a new connection
    EXPECT_EQ(w.statusTextId(), 210);
    EXPECT_TRUE(w.sequencer().threadRunning());
    EXPECT_TRUE(button(w, 194).isEnabled());
    SettingsProfile(ini).writeDevices({0, 0, 0, "", ""});
    w.command(194);
    w.reconnectSequencer(false);
    EXPECT_EQ(w.statusTextId(), 210);
    EXPECT_EQ(w.context().recordingDevice, 0);
}

TEST_F(WindowTest, RecordingIntoANewSongKeepsTheTotalUntilStopThenSavesTheTake)
{
    using Steady = std::chrono::steady_clock;
    auto& w = open();
    auto& keyboard = tf::platform::midi::VirtualBackend::get();
    EXPECT_TRUE(w.command(184));
    keyboard.waitUntilInputEnabled(0);
    // Each key's moment is bracketed by clock readings around the injection.
    const auto beforeOn = Steady::now();
    keyboard.inject(0, {0x90, 64, 90});
    const auto afterOn = Steady::now();
    QTest::qWait(300);
    const auto beforeOff = Steady::now();
    keyboard.inject(0, {0x80, 64, 0});
    const auto afterOff = Steady::now();
    QTest::qWait(50);
    EXPECT_TRUE(w.positionText().endsWith(QStringLiteral("von 00:00:00 (h:m:s)")))
        << w.positionText().toStdString();
    EXPECT_TRUE(w.command(192));
    EXPECT_FALSE(w.isRecording());
    EXPECT_GE(w.session().lengthMilliseconds(), 250u); // the take counts now
    const std::string file = dir.file("aufnahme.mid");
    ASSERT_TRUE(w.save(file));
    const auto saved = readSong(file);
    ASSERT_EQ(saved->count(), 1u);
    const MidiTrackChunk& take = *saved->elementAt(saved->first());
    std::vector<const MidiMessage*> keys;
    for (const MidiMessage* message : take)
        if ((message->status() & 0xE0) == 0x80)
            keys.push_back(message);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->status(), 0x90);
    // The note lasts as long as it was held, to one tick (of the new song's
    // division at the default tempo), beyond the millisecond the arrival
    // times are counted in.
    const double microsecondsPerTick = 500000.0 / saved->header().division();
    auto ticks = [&](Steady::duration d) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) /
               microsecondsPerTick;
    };
    const double shortest = ticks(beforeOff - afterOn) - 1000 / microsecondsPerTick;
    const double longest = ticks(afterOff - beforeOn) + 1000 / microsecondsPerTick;
    const double held = double(keys[1]->delay().value());
    EXPECT_GE(held, std::floor(shortest) - 1);
    EXPECT_LE(held, std::ceil(longest) + 1);
}

// Commands of the whole table in a random order (fixed seed), loads of good
// and broken files, drops, pieces, takes and saves: no crash, no hang, and
// every saved file can be read.
TEST_F(WindowTest, RandomStepsEndWithReadableFiles)
{
    const std::vector<std::string> files{
        song("r0.mid", 0, {{"Null", "", 48}}),
        song("r1.mid", 1, {{"Eins", "", 48}, {"B", "", 96}}),
        song("r2.mid", 2, {{"Zwei", "", 48}, {"B", "", 24}, {"C", "", 12}}),
        dir.file("kaputt.mid"),
    };
    writeBytes(files[3], {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    const std::vector<int> commands{111, 112, 113, 114, 115, 116, 117,  118,  119,  120, 121, 122,
                                    125, 163, 164, 165, 171, 172, 173,  174,  175,  180, 182, 184,
                                    186, 188, 190, 192, 194, 197, 1050, 1051, 1054, 123, 161, 162};
    auto& w = open();
    std::mt19937 random(20261216);
    std::vector<std::string> saved;
    for (int step = 0; step < 300; ++step) {
        const unsigned choice = random() % 10;
        if (choice < 6) {
            const int id = commands[random() % commands.size()];
            if (id == 112 || id == 113)
                dialogs.fileAnswers.push_back(
                    QString::fromStdString(files[random() % files.size()]));
            if (id == 117 || id == 118 || id == 119 || id == 120) {
                saved.push_back(dir.file("gespeichert" + std::to_string(step) + ".mid"));
                dialogs.fileAnswers.push_back(QString::fromStdString(saved.back()));
            }
            w.command(id);
        } else if (choice < 8) {
            w.load(files[random() % files.size()]);
        } else if (choice < 9) {
            QCoreApplication::processEvents();
        } else {
            settle();
        }
        dialogs.fileAnswers.clear();
    }
    settle();
    w.close();
    for (const std::string& file : saved) {
        if (!std::filesystem::exists(file))
            continue; // Save as after a conversion still pending
        EXPECT_NO_THROW(readSong(file)) << file;
    }
}

// An output that drops what it cannot take: when the playback ends, the
// status line says how many messages were lost, once; a playback that lost
// nothing ends with the plain status.
TEST_F(WindowTest, MessagesTheOutputLostAreSaidWhenPlaybackEnds)
{
    tf::platform::midi::VirtualConfig config;
    config.outputs = {"Virtual Out"};
    config.inputs = {"Virtual In"};
    config.outputRoom = 0;
    tf::platform::midi::VirtualBackend::configure(config);
    auto& w = open();
    w.load(song("a.mid", 0, {{"Titel", "", 8}}));
    settle();

    EXPECT_TRUE(w.command(194));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusTextId() == 211; }, 10000)); // the end
    // The count said is the one at the end; the device may still be losing
    // the sounds-off of the pause meanwhile.
    const QString prefix = text(211) + QStringLiteral(" – ");
    const QString said = w.statusText();
    ASSERT_TRUE(said.startsWith(prefix))
        << said.toStdString() << "; the devices lost " << w.sequencer().lostMessages();
    const auto number = QRegularExpression(QStringLiteral("\\d+")).match(said);
    ASSERT_TRUE(number.hasMatch());
    EXPECT_EQ(said.mid(prefix.size()), text(217).arg(number.captured()));
    EXPECT_GE(number.captured().toULongLong(), 2u); // at least the note's on and off
    // The device's count began with the window (configure() reset it).
    EXPECT_LE(number.captured().toULongLong(), w.sequencer().lostMessages());

    // Room for everything again: the next playback ends with the plain
    // status, and so does the stop after it.
    useVirtualDevices();
    EXPECT_TRUE(w.command(194));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusTextId() == 211; }, 10000));
    EXPECT_EQ(w.statusText(), text(211));
    EXPECT_TRUE(w.command(192));
    EXPECT_EQ(w.statusText(), text(210));
}

} // namespace
} // namespace tonseq_test
