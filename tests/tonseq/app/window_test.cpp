/*
 * Tests the sequencer window from outside: commands go in by number, files also by drop events,
 * and the results are read from status ids, titles, buttons, recorded dialogs, the INI file and
 * the files on disk. What the window must find at its start, such as stored settings, is written
 * before open(). Loading runs on workers and some commands are only posted, so settle() or
 * processEvents() stands between such an action and the check of its result; a check without it
 * shows that the effect is immediate.
 */
#include "window_fixture.hpp"

#include "transport_button.hpp"

#include "tfcl/file_io.hpp"
#include "tfmidi/midi.hpp"
#include "tfplatform/profile/profile_file.hpp"

#include <QAction>
#include <QMimeData>
#include <QProcess>
#include <QToolBar>
#include <QUrl>

#include <filesystem>

namespace tonseq_test {
namespace {

using tf::app::Reply;

std::vector<unsigned char> fileBytes(const std::string& name)
{
    return tf::test::readFileBytes(name);
}

TEST_F(WindowTest, StartsWithAnEmptySongInTheStoppedLook)
{
    auto& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tonfolio Sequencer"));
    EXPECT_EQ(w.statusTextId(), 210); // 125 posted: 207, then at once the stopped look
    EXPECT_EQ(w.positionText(), QStringLiteral("00:00:00 (h:m:s) von 00:00:00 (h:m:s)"));
    // There is nothing to stop or pause yet, while play and record can be given.
    EXPECT_FALSE(button(w, 192).isEnabled());
    EXPECT_FALSE(button(w, 190).isEnabled());
    EXPECT_TRUE(button(w, 194).isEnabled());
    EXPECT_TRUE(button(w, 184).isEnabled());
    EXPECT_FALSE(button(w, 180).isEnabled());
    EXPECT_FALSE(button(w, 182).isEnabled());
    EXPECT_TRUE(act(w, 163).isChecked());
    EXPECT_FALSE(act(w, 121).isChecked());
    EXPECT_FALSE(act(w, 114).isEnabled()); // format 0
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, TransportCommandsShowTheirStatusAndButtons)
{
    struct Case {
        int id;
        int status;
        bool stopEnabled;
        bool pauseEnabled;
        int animated; // the button that animates afterwards, 0 for none
    };
    // The order matters, because one window runs all rows: 190 pauses what 194 started, and 197
    // meets the stopped state that 192 left.
    const Case cases[] = {
        {194, 209, true, true, 194}, {190, 211, true, false, 0},  {188, 213, true, true, 188},
        {186, 214, true, true, 186}, {184, 212, true, true, 184}, {192, 210, false, false, 0},
        {197, 210, false, false, 0},
    };
    auto& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(w.command(c.id));
        EXPECT_EQ(w.statusTextId(), c.status);
        EXPECT_EQ(w.statusText(), text(c.status));
        EXPECT_EQ(button(w, 192).isEnabled(), c.stopEnabled);
        EXPECT_EQ(button(w, 190).isEnabled(), c.pauseEnabled);
        // At most one of the four may animate. After 194 the other three must stand still; a 0 in
        // the row equals none of the ids, so all four must.
        for (int id : {194, 184, 186, 188})
            EXPECT_EQ(button(w, id).isAnimating(), id == c.animated) << id;
    }
}

TEST_F(WindowTest, UnknownIdsAreNotHandled)
{
    auto& w = open();
    // 1051 and 1054 are recall commands, so 1049 and 1055 test the ids around them.
    for (int id : {0, 1, 100, 126, 160, 166, 170, 176, 198, 1049, 1055})
        EXPECT_FALSE(w.command(id)) << id;
}

TEST_F(WindowTest, PauseWhileStoppedKeepsPauseDisabled)
{
    auto& w = open();
    // The command is handled although its button is disabled. It gives the paused status and
    // enables stop, but pause itself stays disabled, unlike after a pause during play.
    EXPECT_TRUE(w.command(190));
    EXPECT_FALSE(button(w, 190).isEnabled());
    EXPECT_TRUE(button(w, 192).isEnabled());
    EXPECT_EQ(w.statusTextId(), 211);
}

TEST_F(WindowTest, OpenLoadsTheChosenFileAndRemembersItsFolder)
{
    const std::string file = song("Lied.mid", 0, {{"Mondschein", "(c) Niemand", 384}});
    auto& w = open();
    dialogs.fileAnswers.push_back(QString::fromStdString(file));
    EXPECT_TRUE(w.command(112));
    // The command only starts the load; title, status and recall list are valid once the worker is
    // done.
    settle();
    EXPECT_EQ(w.titleText(), QStringLiteral("Mondschein"));
    EXPECT_EQ(w.copyrightText(), QStringLiteral("(c) Niemand"));
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Tonfolio Sequencer - " + file));
    EXPECT_EQ(w.statusTextId(), 206);
    EXPECT_EQ(w.midiDirectory(), dir.path().string());
    ASSERT_EQ(w.recallList().count(), 1u);
    EXPECT_EQ(w.recallList().entry(0), file);
    // The next dialog opens in that folder.
    EXPECT_TRUE(w.command(113));
    // The request records folder and filters by itself, so no answer is queued for this dialog.
    EXPECT_EQ(dialogs.fileRequests.back().directory, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(dialogs.fileRequests.back().filters.first(), text(245));
}

TEST_F(WindowTest, SaveOnANewSongAsksForANameAndSaveAsWritesTheSong)
{
    auto& w = open();
    // Save on a song without a name leads to the Save as dialog, and does so through a posted
    // command.
    EXPECT_TRUE(w.command(115));
    EXPECT_TRUE(dialogs.fileRequests.empty()); // posted, not yet run
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs.fileRequests[0].save);

    const std::string target = dir.file("neu.mid");
    dialogs.fileAnswers.push_back(QString::fromStdString(target));
    EXPECT_TRUE(w.command(117));
    // Checked right after the command without settle(): saving is finished when command() returns.
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(w.statusTextId(), 208);
    EXPECT_EQ(w.fileName(), target);
    EXPECT_EQ(w.windowTitle(), QString::fromStdString("Tonfolio Sequencer - " + target));

    // Save now writes under the name without asking.
    std::filesystem::remove(target);
    EXPECT_TRUE(w.command(116));
    EXPECT_TRUE(std::filesystem::exists(target));
    // Still two requests, one from 115 and one from 117; 116 added none.
    EXPECT_EQ(dialogs.fileRequests.size(), 2u);
}

TEST_F(WindowTest, NewEndsInTheStoppedLookWithTheBareTitle)
{
    const std::string file = song("a.mid", 0, {{"A", "", 192}});
    auto& w = open(file);
    ASSERT_EQ(w.titleText(), QStringLiteral("A"));
    // New is given during playback, so it must also end the playing.
    EXPECT_TRUE(w.command(194));
    EXPECT_TRUE(w.command(111));
    // Status and window title change at once, whereas the song's own title is checked after
    // settle().
    EXPECT_EQ(w.statusTextId(), 210);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tonfolio Sequencer"));
    EXPECT_TRUE(w.fileName().empty());
    settle();
    EXPECT_EQ(w.titleText(), QString());
    // An empty song is not a song of zero: count() is 1, as it also is after an unreadable file.
    EXPECT_EQ(w.session().song().count(), 1u);
}

TEST_F(WindowTest, ToolBarToggledTwiceIsAsBeforeAndStored)
{
    auto& w = open();
    // A child of a hidden window is never visible, so without show() the checks of isVisible()
    // would say nothing about the tool bar.
    w.show();
    EXPECT_TRUE(w.command(163));
    EXPECT_FALSE(w.toolBar()->isVisible());
    EXPECT_FALSE(act(w, 163).isChecked());
    // Read while the window is still open: the switch is stored when it is toggled, not at the
    // end.
    EXPECT_FALSE(SettingsProfile(ini).readToolbar().shown);
    EXPECT_TRUE(w.command(163));
    EXPECT_TRUE(w.toolBar()->isVisible());
    EXPECT_TRUE(act(w, 163).isChecked());
    EXPECT_TRUE(SettingsProfile(ini).readToolbar().shown);
}

TEST_F(WindowTest, HiddenToolBarIsRestored)
{
    SettingsProfile(ini).writeToolbar({false});
    auto& w = open();
    // Needed to make the next check mean something, since the tool bar of an unshown window is
    // invisible in any case.
    w.show();
    EXPECT_FALSE(w.toolBar()->isVisible());
    EXPECT_FALSE(act(w, 163).isChecked());
}

TEST_F(WindowTest, ResetWindowPositionsAsksAndKeepsOtherGroups)
{
    {
        // The writing profile object is gone before the window opens the same file.
        SettingsProfile profile(ini);
        profile.writeWindowSize("Tonfolio Sequencer", {600, 400, false, false});
        // A second window's name, to show that the reset covers more than the main window.
        profile.writeWindowPosition("Einstellungen", {10, 20});
        profile.writeRecallList({{"/x/a.mid"}});
        profile.writeToolbar({true});
    }
    auto& w = open();
    dialogs.replies.push_back(Reply::no);
    EXPECT_TRUE(w.command(164));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(176));
    EXPECT_EQ(dialogs.messages[0].buttons, tf::app::Buttons::yesNo);
    // Reading throws when the entry is missing, so no exception means that the answer No left it
    // in place.
    EXPECT_NO_THROW(SettingsProfile(ini).readWindowSize("Tonfolio Sequencer"));

    dialogs.replies.push_back(Reply::yes);
    EXPECT_TRUE(w.command(164));
    EXPECT_THROW(SettingsProfile(ini).readWindowSize("Tonfolio Sequencer"),
                 tf::profile::ProfileError);
    EXPECT_THROW(SettingsProfile(ini).readWindowPosition("Einstellungen"),
                 tf::profile::ProfileError);
    // The recall list and the tool bar are no window positions, so they survive the reset.
    EXPECT_EQ(SettingsProfile(ini).readRecallList().names.size(), 1u);
    EXPECT_TRUE(SettingsProfile(ini).readToolbar().shown);
}

TEST_F(WindowTest, PlaybackModesToggleAndAreStoredAtTheEnd)
{
    auto& w = open();
    EXPECT_TRUE(w.command(121));
    EXPECT_TRUE(act(w, 121).isChecked());
    // Toggled twice, this mode is off again, so the two modes end up different and a mix-up in the
    // stored pair would be seen.
    EXPECT_TRUE(w.command(122));
    EXPECT_TRUE(w.command(122));
    EXPECT_FALSE(act(w, 122).isChecked());
    // Closing writes the modes; the profile is read only after it.
    w.close();
    EXPECT_EQ(SettingsProfile(ini).readPlaybackModes(), (tf::settings::PlaybackModes{true, false}));
}

TEST_F(WindowTest, HelpAndProductInformation)
{
    auto& w = open();
    struct Case {
        int id;
        QUrl page;
    };
    const Case cases[] = {{171, resources->helpContents()},
                          {172, resources->helpPanel(7)},
                          {173, resources->helpIndex()},
                          {174, resources->helpPanel(27)}};
    for (const Case& c : cases) {
        EXPECT_TRUE(w.command(c.id));
        ASSERT_FALSE(dialogs.helpPages.empty());
        EXPECT_EQ(dialogs.helpPages.back(), c.page) << c.id;
        // Two empty addresses would compare equal above, so the expected page itself is checked as
        // well.
        EXPECT_FALSE(c.page.isEmpty()) << c.id;
    }
    EXPECT_TRUE(w.command(175));
    ASSERT_EQ(dialogs.productInformationShown.size(), 1u);
    // Eight lines with the text ids 1000 to 1007, of which the first and the last are compared.
    ASSERT_EQ(dialogs.productInformationShown[0].size(), 8);
    EXPECT_EQ(dialogs.productInformationShown[0][0], text(1000));
    EXPECT_EQ(dialogs.productInformationShown[0][7], text(1007));
}

TEST_F(WindowTest, RecallCommandsLoadTheirEntryAndRefuseAnEmptyOne)
{
    const std::string a = song("a.mid", 0, {{"A", "", 192}});
    const std::string b = song("b.mid", 0, {{"B", "", 192}});
    // Entry 0 is b and entry 1 is a, so 1051, the command for entry 1, loads the second name.
    SettingsProfile(ini).writeRecallList({{b, a}});
    auto& w = open();
    EXPECT_TRUE(w.command(1051));
    settle();
    EXPECT_EQ(w.titleText(), QStringLiteral("A"));
    EXPECT_EQ(w.recallList().entry(0), a); // moved to the top
    // Stands for entry 4 of a list of two. The command counts as handled, shows its message at
    // once and leaves the loaded song alone.
    EXPECT_TRUE(w.command(1054));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Wrong recall Number!"));
    EXPECT_EQ(w.titleText(), QStringLiteral("A"));
}

TEST_F(WindowTest, ExitStopsAndAutoSavesUnderTheFileName)
{
    const std::string file = dir.file("auto.mid");
    auto& w = open(file, true); // does not exist yet: an empty song, no complaint
    EXPECT_TRUE(dialogs.messages.empty());
    // Exit is given during playback, so the window has to stop before it saves.
    EXPECT_TRUE(w.command(194));
    EXPECT_TRUE(w.command(124));
    EXPECT_FALSE(w.isVisible());
    // The stop sets 210 and the save 208; that 208 is left shows their order.
    EXPECT_EQ(w.statusTextId(), 208); // saved after the stop
    ASSERT_TRUE(std::filesystem::exists(file));
    // Reads the file back through the MIDI classes, because its existence alone would not show
    // that it holds a song.
    FileIO in(file, FileIO::modeRead);
    Midi saved;
    in >> saved;
    EXPECT_EQ(saved.count(), 1u);
}

TEST_F(WindowTest, AutoSaveNeverReplacesAFileItCouldNotRead)
{
    const std::string file = dir.file("notes.mid");
    writeBytes(file, {'h', 'e', 'l', 'l', 'o'});
    // With auto-save on, closing would normally write the empty song under this name.
    auto& w = open(file, true);
    EXPECT_TRUE(dialogs.messages.empty()); // auto-save: no complaint at the load
    w.close();
    EXPECT_EQ(fileBytes(file), (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'}));
    // The message comes at the close, when the save is refused; its text has a place for the file
    // name.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(241).arg(QString::fromStdString(file)));
}

TEST_F(WindowTest, UnreadableFileShowsItsMessagesAndGivesAnEmptySong)
{
    const std::string bad = dir.file("kaputt.mid");
    // Cut off inside the header: the chunk type and two of the four length bytes.
    writeBytes(bad, {'M', 'T', 'h', 'd', 0, 0});
    const std::string timeCode = dir.file("smpte.mid");
    // The division 0xE728 has its top bit set, which marks time code: 0xE7 is -25 as a signed
    // byte, for 25 frames a second, and 0x28 is 40 ticks a frame.
    writeBytes(timeCode,
               tf::test::ByteBuilder().text("MThd").u32(6).u16(0).u16(1).u16(0xE728).build());
    auto& w = open();
    w.load(bad);
    settle();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, text(201));
    EXPECT_EQ(w.fileName(), bad); // kept, so that Save writes a new file there
    EXPECT_EQ(w.session().song().count(), 1u);
    w.load(timeCode);
    settle();
    // The list was not cleared in between: one message from the first file and two from this one,
    // the special reason before the general text.
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[1].text, text(200));
    EXPECT_EQ(dialogs.messages[2].text, text(201));
}

TEST_F(WindowTest, FailingSaveKeepsSongWindowAndOldFile)
{
    const std::string file = song("alt.mid", 0, {{"Alt", "", 192}});
    const auto before = fileBytes(file);
    auto& w = open(file);
    const QString title = w.windowTitle();
    // A name that is a folder, and a folder that does not exist.
    const std::string folder = dir.file("ordner");
    std::filesystem::create_directory(folder);
    // Neither target can be opened for writing, one because it is a folder, the other because its
    // folder is missing.
    for (const std::string& target : {folder, dir.file("fehlt/x.mid")}) {
        SCOPED_TRACE(target);
        dialogs.messages.clear();
        EXPECT_FALSE(w.save(target));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        // The message must name the target that failed, not the file that is loaded.
        EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromStdString(target)));
        EXPECT_EQ(w.fileName(), file);
        EXPECT_EQ(w.windowTitle(), title);
        EXPECT_EQ(w.titleText(), QStringLiteral("Alt"));
    }
    EXPECT_EQ(fileBytes(file), before);
    // Only the loaded file is in the list; a name that could not be saved is not remembered.
    EXPECT_EQ(w.recallList().count(), 1u);
}

TEST_F(WindowTest, DropsLoadMidiFilesAndRefuseOthers)
{
    // The extension in capitals shows that its case does not matter.
    const std::string midi = song("Tanz.MID", 0, {{"Tanz", "", 192}});
    const std::string textFile = dir.file("liesmich.txt");
    writeBytes(textFile, {'h', 'i'});
    auto& w = open();
    w.show();
    // A real drop lands on the widget under the pointer, so the events go to a field inside the
    // window and not to the window itself.
    QWidget* target = w.findChild<QWidget*>(QStringLiteral("field20"));
    ASSERT_NE(target, nullptr);

    // Sends the drop even when the enter event was refused, so a text file must be turned away by
    // the drop as well. sendEvent() returns after the handling, so `data` outlives both events.
    auto dropOn = [&](const std::string& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        settle();
        return enter.isAccepted() && drop.isAccepted();
    };
    EXPECT_FALSE(dropOn(textFile));
    EXPECT_TRUE(w.fileName().empty());
    EXPECT_TRUE(dropOn(midi));
    EXPECT_EQ(w.fileName(), midi);
    EXPECT_EQ(w.titleText(), QStringLiteral("Tanz"));
}

// Save as writes what was read: a format-1 song keeps its tracks and format
// although the sequencer plays its single-track conversion.
TEST_F(WindowTest, SaveAsWritesTheSongAsItWasRead)
{
#ifndef TF_MIDIINFO
    GTEST_SKIP() << "midiinfo is not built here";
#else
    if (!std::filesystem::exists(TF_MIDIINFO))
        GTEST_SKIP() << "midiinfo is not built yet";
    const std::string original = TF_FIXTURE_DIR "/format1-tempo-map.mid";
    auto& w = open(original);
    EXPECT_EQ(w.titleText(), QStringLiteral("Zwei Stimmen"));
    // The total is the playing time of the loaded song, here one second.
    EXPECT_EQ(w.positionText(), QStringLiteral("00:00:00 (h:m:s) von 00:00:01 (h:m:s)"));
    const std::string copy = dir.file("kopie.mid");
    dialogs.fileAnswers.push_back(QString::fromStdString(copy));
    EXPECT_TRUE(w.command(119));
    // Lists a file's events with midiinfo and takes the file name out of the text, since original
    // and copy would otherwise always differ.
    auto describe = [](const std::string& file) {
        QProcess info;
        info.start(QStringLiteral(TF_MIDIINFO),
                   {QStringLiteral("--events"), QString::fromStdString(file)});
        EXPECT_TRUE(info.waitForFinished(10000));
        QString text = QString::fromUtf8(info.readAllStandardOutput());
        return text.remove(QString::fromStdString(file));
    };
    const QString before = describe(original);
    // Guards the comparison: if midiinfo printed nothing, two empty texts would be equal.
    EXPECT_TRUE(before.contains(QStringLiteral("format: 1")));
    EXPECT_EQ(describe(copy), before);
#endif
}

TEST_F(WindowTest, MaximizedCloseStoresMaximizedAndKeepsThePosition)
{
    // Stored first, because a maximized window has another position, which must not replace this
    // one.
    SettingsProfile(ini).writeWindowPosition("Tonfolio Sequencer", {40, 30});
    auto& w = open();
    w.showMaximized();
    w.close();
    const auto size = SettingsProfile(ini).readWindowSize("Tonfolio Sequencer");
    EXPECT_TRUE(size.maximized);
    EXPECT_FALSE(size.minimized);
    EXPECT_EQ(SettingsProfile(ini).readWindowPosition("Tonfolio Sequencer"),
              (tf::settings::WindowPosition{40, 30}));
}

TEST_F(WindowTest, StoredGeometryComesBackAndStaysOnTheScreen)
{
    SettingsProfile(ini).writeWindowSize("Tonfolio Sequencer", {640, 420, false, false});
    SettingsProfile(ini).writeWindowPosition("Tonfolio Sequencer", {50, 60});
    auto& w = open();
    EXPECT_EQ(w.size(), QSize(640, 420));
    EXPECT_EQ(w.pos(), QPoint(50, 60));
    // A place on a monitor that is gone: moved into the screen.
    const QRect shown = ProfileFrame::clampedToScreens(QRect(5000, 4000, 640, 420));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(shown));
    EXPECT_EQ(shown.size(), QSize(640, 420));
}

TEST_F(WindowTest, EnglishResourcesGiveEnglishTexts)
{
    auto& w = open(std::nullopt, false, "en");
    EXPECT_EQ(w.statusText(), resources->string(210));
    // The check above would also pass if both languages gave the same text, so the German one must
    // differ.
    EXPECT_NE(resources->string(210), LanguageResources(resourceFile("de")).string(210));
}

} // namespace
} // namespace tonseq_test
