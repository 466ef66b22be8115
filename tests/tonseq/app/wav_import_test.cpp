/*
 * Drives the import of WAV recordings through command 123: the file name comes from a scripted
 * answer, the settings dialog is handled as it opens, and a worker turns the recording into the
 * window's song. The checks cover the settings on their way into the profile, the note names on
 * offer, and the song or the messages that come out. Answers must be in place before the command,
 * and settle() must follow it before results are read.
 */
#include "window_fixture.hpp"

#include "wav_fixture.hpp"
#include "wav_import_dialog.hpp"

#include "tfmidi/messages.hpp"

#include <QComboBox>
#include <QSet>
#include <QSpinBox>

namespace tonseq_test {
namespace {

class WavImportTest : public WindowTest {
protected:
    std::string wav(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        return path;
    }
    // Chooses the file, confirms the settings dialog as it opens, waits for
    // the import.
    void import(SequencerWindow& w, const std::string& file)
    {
        dialogs.fileAnswers.push_back(QString::fromStdString(file));
        dialogs.onModal = [](QDialog& dialog) {
            dialog.accept();
            return true;
        };
        // True means only that the command was handled; recordings that are refused pass here too.
        EXPECT_TRUE(w.command(123));
        settle();
    }
};

TEST_F(WavImportTest, DialogOpensWithTheSettingsAndOkWritesThem)
{
    auto& w = open();
    WavImportSettings seen{};
    // The file is never created: this test looks at the dialog and the stored settings, not at the
    // import.
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.file("x.wav")));
    dialogs.onModal = [&](QDialog& dialog) {
        auto& d = dynamic_cast<WavImportDialog&>(dialog);
        // The profile holds no import settings yet, so these are the defaults; the tones are notes
        // 69, 48 and 72.
        EXPECT_EQ(d.toneBox(1130)->currentText(), QStringLiteral("a1"));
        EXPECT_EQ(d.toneBox(1131)->currentText(), QStringLiteral("c"));
        EXPECT_EQ(d.toneBox(1132)->currentText(), QStringLiteral("c2"));
        EXPECT_EQ(d.spinBox(1133)->value(), 440);
        EXPECT_EQ(d.spinBox(1134)->value(), 300);
        EXPECT_EQ(d.spinBox(1135)->value(), 120);
        EXPECT_EQ(d.shortestNoteBox()->currentText(), QStringLiteral("8"));
        EXPECT_EQ(d.spinBox(1133)->maximum(), 2000);
        EXPECT_EQ(d.spinBox(1134)->maximum(), 9999);
        EXPECT_EQ(d.spinBox(1135)->maximum(), 999);
        d.toneBox(1130)->setCurrentText(QStringLiteral("gis1"));
        d.toneBox(1131)->setCurrentText(QStringLiteral("keine Note")); // matches nothing: kept
        // Note names depend on case: "C3" is note 0, far below "c2", which is 72.
        d.toneBox(1132)->setCurrentText(QStringLiteral("C3"));
        d.spinBox(1133)->setValue(415);
        d.spinBox(1135)->setValue(90);
        d.shortestNoteBox()->setCurrentText(QStringLiteral("16"));
        d.accept();
        return true;
    };
    EXPECT_TRUE(w.command(123));
    settle();
    // Read from the INI file and not from the dialog, so the values have made the whole way.
    seen = SettingsProfile(ini).readWavImport();
    // "gis1" is one semitone below a1: 69 - 1 = 68. The lowest tone stays at its default 48, and
    // the volume, which was not touched, at 300.
    EXPECT_EQ(seen.referenceTone, 68);
    EXPECT_EQ(seen.lowestTone, 48);
    // Stored as chosen although it lies below the lowest tone; the two fields do not limit one
    // another.
    EXPECT_EQ(seen.highestTone, 0);
    EXPECT_EQ(seen.referenceFrequency, 415);
    EXPECT_EQ(seen.volume, 300);
    EXPECT_EQ(seen.speed, 90);
    EXPECT_EQ(seen.shortestNote, 16);
    EXPECT_EQ(dialogs.fileRequests.back().filters.first(), text(246));
}

TEST_F(WavImportTest, CancelLeavesSettingsAndSongAlone)
{
    const std::string file = song("a.mid", 0, {{"Bleibt", "", 8}});
    auto& w = open(file);
    dialogs.fileAnswers.push_back(QString::fromStdString(dir.file("x.wav")));
    // False stands for a dialog that was cancelled.
    dialogs.onModal = [](QDialog&) { return false; };
    EXPECT_TRUE(w.command(123));
    settle();
    // Reading throws when nothing is stored, so this shows that not even the defaults were
    // written.
    EXPECT_THROW(SettingsProfile(ini).readWavImport(), tf::profile::ProfileError);
    EXPECT_EQ(w.fileName(), file);
    EXPECT_EQ(w.titleText(), QStringLiteral("Bleibt"));
    EXPECT_EQ(w.statusTextId(), 216);
}

TEST_F(WavImportTest, NoteNamesFollowTheLanguage)
{
    const LanguageResources german(resourceFile("de"));
    const LanguageResources english(resourceFile("en"));
    const QStringList de = WavImportDialog::noteNames(german);
    const QStringList en = WavImportDialog::noteNames(english);
    ASSERT_EQ(de.size(), 128);
    struct Case {
        int note;
        const char* german;
    };
    // Twelve notes make an octave. Capital letters count down to "C" at 36, small ones count up
    // from "c" at 48: 69 = 60 + 9 is "a1", and 127 = 120 + 7 is "g6". The German name of note 71
    // is "h1".
    for (const Case& c : {Case{0, "C3"}, Case{1, "CIS3"}, Case{12, "C2"}, Case{24, "C1"},
                          Case{36, "C"}, Case{48, "c"}, Case{60, "c1"}, Case{69, "a1"},
                          Case{71, "h1"}, Case{72, "c2"}, Case{127, "g6"}})
        EXPECT_EQ(de[c.note], QString::fromUtf8(c.german)) << c.note;
    // A set drops duplicates, so 128 entries mean that no two notes share a name.
    EXPECT_EQ(QSet<QString>(de.begin(), de.end()).size(), 128);
    EXPECT_EQ(QSet<QString>(en.begin(), en.end()).size(), 128);
}

TEST_F(WavImportTest, RecordingsBecomeSongsOrSayWhyNot)
{
    using tf::test::sine16;
    using tf::test::wavFile;
    // Three seconds of 440 Hz, the default reference frequency, whose tone is a1.
    const std::string sine =
        wav("a440.wav", wavFile(1, 44100, 16, sine16(440, 8000, 44100, 3 * 44100)));
    const std::string stereo =
        wav("stereo.wav", wavFile(2, 44100, 16, sine16(440, 8000, 44100, 44100)));
    // A 24-bit sample takes three bytes, so this is a tenth of a second of silence.
    const std::string deep =
        wav("24bit.wav", wavFile(1, 44100, 24, std::vector<unsigned char>(3 * 4410, 0)));
    const std::string text = wav("text.wav", {'k', 'e', 'i', 'n', ' ', 'W', 'A', 'V'});
    struct Case {
        std::string file;
        std::vector<int> messages;
    };
    // A WAV file of an unsupported kind gives its own reason first and then the general message
    // 202; a file that is no WAV at all gives only 202.
    const Case cases[] = {{sine, {}}, {stereo, {204, 202}}, {deep, {203, 202}}, {text, {202}}};
    auto& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.messages.clear();
        import(w, c.file);
        std::vector<QString> shown;
        for (const auto& m : dialogs.messages)
            shown.push_back(m.text);
        std::vector<QString> expected;
        for (int id : c.messages)
            expected.push_back(resources->string(id));
        EXPECT_EQ(shown, expected);
        // The same status follows a successful and a refused import; the messages tell them apart.
        EXPECT_EQ(w.statusTextId(), 215);
        EXPECT_TRUE(w.fileName().empty());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Tonfolio Sequencer"));
        const MidiTrackChunk& track =
            const_cast<tf::session::SongSession&>(w.session()).playedTrack();
        if (!c.messages.empty()) {
            // The first case left four events behind, so an empty track shows that a refused
            // recording also removes the earlier song.
            EXPECT_EQ(track.count(), 0u);
            continue;
        }
        // All Notes Off, the tempo, then note 69 from 0 to 144 ticks.
        std::vector<const MidiMessage*> events(track.begin(), track.end());
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0]->status(), 0xB0);
        ASSERT_NE(dynamic_cast<const MidiMetaSetTempo*>(events[1]), nullptr);
        // A speed of 120 quarters a minute is 60,000,000 / 120 = 500,000 microseconds a quarter.
        // Three seconds are then six quarters, and 144 ticks make 24 to the quarter.
        EXPECT_EQ(dynamic_cast<const MidiMetaSetTempo*>(events[1])->tempo(), 500000u);
        EXPECT_EQ(events[2]->status(), 0x90);
        EXPECT_EQ(events[2]->delay().value(), 0u);
        EXPECT_EQ(events[3]->delay().value(), 144u);
        // Play reaches the output with that note.
        auto& output = tf::platform::midi::VirtualBackend::get();
        // Drops what was sent before, so that the note found below comes from this playback.
        output.clearReceived();
        w.command(194);
        bool heard = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& r : output.received(0))
                    heard = heard || (r.bytes[0] == 0x90 && r.bytes[1] == 69);
                return heard;
            },
            5000));
        // Ends playback before the next case imports into the same window.
        w.command(192);
    }
}

} // namespace
} // namespace tonseq_test
