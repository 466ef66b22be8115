// The settings notebook: what each page shows, what closing it writes, and
// what the window does with it afterwards.
#include "window_fixture.hpp"

#include "settings_notebook.hpp"
#include "settings_pages.hpp"

#include "tfplatform/midi/virtual_backend.hpp"
#include "tonseq/settings/device_choice.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>

#include <functional>

namespace tonseq_test {
namespace {

using tf::settings::DeviceSettings;
using tf::settings::DirectorySettings;
using tf::settings::VoiceSettings;

// Voice control switched on, with eight words of its own. The umlaut in one of them makes the
// comparisons below also check that it survives being written and read.
const VoiceSettings storedVoice{1,
                                {"los", "auf", "halt", "aus", "vor", "zurück", "weiter", "zuvor"}};

// Reaches the notebook the way a person does, through the window's command, instead of building it
// directly. So the tests also cover what the window does when the notebook closes. Settings a test
// wants to find in the notebook have to be in the file before open(), and open() must come before
// withNotebook(), which uses the window.
class SettingsTest : public WindowTest {
protected:
    // Runs command 161 with a person who does `act` in the notebook and then
    // closes it.
    void withNotebook(const std::function<void(SettingsNotebook&)>& act)
    {
        bool shown = false;
        // The program hands its modal dialog to the scripted dialogs, which call this function
        // instead of waiting for a person. A wrong dialog type is reported with EXPECT and a
        // return of false, since ASSERT cannot be used in a function that returns a value.
        dialogs.onModal = [&](QDialog& dialog) {
            auto* notebook = qobject_cast<SettingsNotebook*>(&dialog);
            EXPECT_NE(notebook, nullptr);
            if (notebook == nullptr)
                return false;
            shown = true;
            // An ASSERT that fails inside act leaves act alone; the notebook is still accepted
            // below and writes its settings.
            act(*notebook);
            notebook->accept();
            return true;
        };
        ASSERT_TRUE(window->command(161));
        settle();
        // Without this check a command that opened nothing would let a test pass with none of the
        // expectations in act having run.
        EXPECT_TRUE(shown) << "no settings notebook was shown";
        // The function refers to local variables of this call and must not outlive it.
        dialogs.onModal = nullptr;
    }

    // Finds a page's button by its id; the tests use 20 for Undo, 21 for Default and 22 for Help.
    // It throws because it returns a reference and so has nothing to return when the button is
    // missing; GoogleTest reports the exception as a failure.
    static QPushButton& pageButton(const SettingsPage& page, int id)
    {
        QPushButton* found = page.button(id);
        if (found == nullptr)
            throw std::logic_error("no button " + std::to_string(id));
        return *found;
    }
};

TEST_F(SettingsTest, PagesInOrderWithTheirTabTextsAndTitle)
{
    open();
    withNotebook([&](SettingsNotebook& notebook) {
        EXPECT_EQ(notebook.windowTitle(), QStringLiteral("Einstellungen"));
        ASSERT_EQ(notebook.notebook()->count(), 4);
        // One number serves twice: it is the page's resource id and the id of the text on its tab.
        const int ids[] = {1022, 1032, 1090, 1103};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(notebook.pages()[std::size_t(i)]->resourceId(), ids[i]);
            EXPECT_EQ(notebook.notebook()->tabText(i), text(ids[i]));
        }
    });
    // Checked once the notebook has been built and closed, when its pages have asked for their
    // texts.
    EXPECT_TRUE(resources->missingIds().isEmpty()) << "texts missing from the language file";
}

// Closing writes the groups even when nothing was touched, so whatever the pages read must come
// back the same. A value lost between file, control and file would show here.
TEST_F(SettingsTest, ClosingWithoutChangesWritesTheGroupsBackUnchanged)
{
    const DirectorySettings directories{"/home/musik/midi", "/home/musik/wav"};
    const DeviceSettings devices{0, 1, 1, "Virtual Out", "Virtual In"};
    SettingsProfile(ini).writeDirectories(directories);
    SettingsProfile(ini).writeVoice(storedVoice);
    SettingsProfile(ini).writeDevices(devices);
    open();
    // Moving the notebook is the single thing done to it, which gives the position check below
    // numbers of its own to look for.
    withNotebook([](SettingsNotebook& notebook) { notebook.move(120, 90); });
    EXPECT_EQ(SettingsProfile(ini).readDirectories(), directories);
    EXPECT_EQ(SettingsProfile(ini).readVoice(), storedVoice);
    EXPECT_EQ(SettingsProfile(ini).readDevices(), devices);
    // The window keeps its place, under its title.
    const auto position = SettingsProfile(ini).readWindowPosition("Einstellungen");
    EXPECT_EQ(position.x, 120);
    EXPECT_EQ(position.y, 90);
}

// Closing turns the shown fallbacks into stored settings: a file that had neither group holds both
// afterwards, with the default folder for MIDI as well as WAV files.
TEST_F(SettingsTest, UnreadableGroupsShowTheirFallbacksAndClosingWritesThem)
{
    // No directories and no voice group in the file: the directories page
    // keeps its defaults, the voice page shows voice control off and no words.
    open();
    withNotebook([](SettingsNotebook& notebook) {
        EXPECT_EQ(notebook.directoriesPage().midiField()->text(),
                  DirectoriesPage::defaultDirectory());
        EXPECT_FALSE(notebook.voicePage().voiceSwitch()->isChecked());
        EXPECT_TRUE(notebook.voicePage().wordField(0)->text().isEmpty());
    });
    const auto defaultDir = DirectoriesPage::defaultDirectory().toStdString();
    EXPECT_EQ(SettingsProfile(ini).readDirectories(), (DirectorySettings{defaultDir, defaultDir}));
    // A default VoiceSettings means switched off and eight empty words, the same as the page
    // showed.
    EXPECT_EQ(SettingsProfile(ini).readVoice(), VoiceSettings{});
}

// Default and Undo change the fields, not the file: Undo can still bring back "/b" after Default
// because the stored group is untouched until the notebook closes.
TEST_F(SettingsTest, DirectoriesPageDefaultUndoAndApply)
{
    SettingsProfile(ini).writeDirectories({"/a", "/b"});
    open();
    withNotebook([](SettingsNotebook& notebook) {
        DirectoriesPage& page = notebook.directoriesPage();
        EXPECT_EQ(page.midiField()->maxLength(), 260);
        EXPECT_EQ(page.midiField()->text(), QStringLiteral("/a"));
        pageButton(page, 21).click();
        EXPECT_EQ(page.wavField()->text(), DirectoriesPage::defaultDirectory());
        pageButton(page, 20).click();
        EXPECT_EQ(page.wavField()->text(), QStringLiteral("/b"));
        // Typed after Undo, so that the closing notebook has one changed and one restored field to
        // write.
        page.midiField()->setText(QStringLiteral("/neu/midi"));
    });
    EXPECT_EQ(SettingsProfile(ini).readDirectories(), (DirectorySettings{"/neu/midi", "/b"}));
    // The next Open starts in the folder just chosen.
    EXPECT_EQ(window->midiDirectory(), "/neu/midi");
}

TEST_F(SettingsTest, VoiceWordFieldsFollowTheSwitchAtOnce)
{
    open();
    withNotebook([](SettingsNotebook& notebook) {
        VoicePage& page = notebook.voicePage();
        // Must hold before the switch is set: a check box reports a change when its state really
        // changes, so setting one that is already on would test nothing.
        ASSERT_FALSE(page.voiceSwitch()->isChecked());
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE(page.wordField(i)->isEnabled()) << i;
        page.voiceSwitch()->setChecked(true);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(page.wordField(i)->isEnabled()) << i;
        page.voiceSwitch()->setChecked(false);
        EXPECT_FALSE(page.wordField(7)->isEnabled());
    });
}

TEST_F(SettingsTest, VoiceDefaultThenCloseWritesSwitchOffAndTheDefaultWords)
{
    // The default words come from the language file, so the test runs once per language. The
    // stored words are written anew in each round because the round before replaced them with its
    // defaults.
    for (const char* language : {"de", "en"}) {
        SCOPED_TRACE(language);
        SettingsProfile(ini).writeVoice(storedVoice);
        open(std::nullopt, false, language);
        withNotebook([](SettingsNotebook& notebook) {
            VoicePage& page = notebook.voicePage();
            EXPECT_TRUE(page.wordField(0)->isEnabled());
            pageButton(page, 21).click();
            EXPECT_FALSE(page.voiceSwitch()->isChecked());
            EXPECT_FALSE(page.wordField(0)->isEnabled());
        });
        // Starts with the switch off, as Default leaves it. Word i has text 1082 + i, so word 0 is
        // text 1082 and word 7 is text 1089.
        VoiceSettings expected;
        for (int i = 0; i < 8; ++i)
            expected.words[std::size_t(i)] = text(1082 + i).toStdString();
        EXPECT_EQ(SettingsProfile(ini).readVoice(), expected);
        // The window of this language goes before the next round opens one in the other.
        window.reset();
    }
    // The file still holds the words of the last round, the English ones. Comparing one with a
    // fixed text makes sure the loop did not merely compare the language file with itself.
    EXPECT_EQ(SettingsProfile(ini).readVoice().words[7], "previous piece");
}

// Undo has two things to bring back, a changed word and the switch. Closing afterwards must write
// the stored group again, not the edits made before Undo.
TEST_F(SettingsTest, VoiceUndoRereadsTheStoredWords)
{
    SettingsProfile(ini).writeVoice(storedVoice);
    open();
    withNotebook([](SettingsNotebook& notebook) {
        VoicePage& page = notebook.voicePage();
        page.wordField(2)->setText(QStringLiteral("Halt"));
        page.voiceSwitch()->setChecked(false);
        pageButton(page, 20).click();
        EXPECT_TRUE(page.voiceSwitch()->isChecked());
        EXPECT_EQ(page.wordField(2)->text(), QStringLiteral("halt"));
    });
    EXPECT_EQ(SettingsProfile(ini).readVoice(), storedVoice);
}

// Two outputs and two inputs make the position in a list differ from the index of the instance
// behind it. The page has to show the one and store the other.
TEST_F(SettingsTest, DeviceListsHoldWhatCanPlayAndWhatCanSendAndStoreInstanceIndexes)
{
    tf::platform::midi::VirtualConfig config;
    config.outputs = {"Synth A", "Synth B"};
    config.inputs = {"Keys A", "Keys B"};
    // Set before open(), so that the window finds these devices when it looks for what can play
    // and record.
    tf::platform::midi::VirtualBackend::configure(config);
    SettingsProfile(ini).writeDevices({0, 2, 0, "", ""});
    open();
    const auto entries = [](const QComboBox& list) {
        QStringList names;
        for (int i = 0; i < list.count(); ++i)
            names << list.itemText(i);
        return names;
    };
    // Filled while the notebook is open and compared after it is gone. They start at -1, which is
    // no index, in case the function below stops early.
    int secondOutput = -1, secondInput = -1;
    withNotebook([&](SettingsNotebook& notebook) {
        DevicesPage& page = notebook.devicesPage();
        const SequencerInfo& info = *window->context().sequencerInfo;
        const QStringList playback = entries(*page.playbackList());
        const QStringList recording = entries(*page.recordingList());
        EXPECT_FALSE(playback.contains(QStringLiteral("Keys A")))
            << playback.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(playback.contains(QStringLiteral("Synth B")));
        EXPECT_TRUE(recording.contains(QStringLiteral("Keys B")));
        EXPECT_FALSE(recording.contains(QStringLiteral("Synth A")));
        // Each entry names the instance whose index it keeps.
        for (const QComboBox* list : {page.playbackList(), page.recordingList()}) {
            // An entry keeps its instance index as item data. The index is checked against the
            // instance count before it is used to read the array, and the name found there must be
            // the text of the entry.
            for (int i = 0; i < list->count(); ++i) {
                const int index = list->itemData(i).toInt();
                ASSERT_LT(index, int(info.instanceCount));
                EXPECT_EQ(QString::fromStdString(info.instances[index].instanceName),
                          list->itemText(i));
            }
        }
        // The second entry of both lists is chosen next, so both must have one.
        ASSERT_GE(page.playbackList()->count(), 2);
        ASSERT_GE(page.recordingList()->count(), 2);
        page.playbackList()->setCurrentIndex(1);
        page.recordingList()->setCurrentIndex(1);
        // Taken from the item data, not from the position 1 just selected, as this is the number
        // that has to end up in the file.
        secondOutput = page.playbackList()->itemData(1).toInt();
        secondInput = page.recordingList()->itemData(1).toInt();
        page.recordToPlay()->setChecked(true);
    });
    const auto stored = SettingsProfile(ini).readDevices();
    const SequencerInfo& info = *window->context().sequencerInfo;
    EXPECT_EQ(stored.playback, secondOutput);
    EXPECT_EQ(stored.recording, secondInput);
    EXPECT_NE(secondInput, 1) << "the entry's position was stored, not its instance's index";
    EXPECT_EQ(stored.playbackName, "Synth B");
    // The name is stored beside the index and must belong to the same instance, so it is looked up
    // by the stored index.
    EXPECT_EQ(stored.recordingName, tf::settings::deviceNameAt(info, secondInput));
    EXPECT_EQ(stored.recordToPlay, 1);
    // The window took the new devices at once.
    EXPECT_EQ(window->context().playbackDevice, secondOutput);
    // The running window must use the new choice without a restart, so its context is compared
    // with the same numbers as the file.
    EXPECT_EQ(window->context().recordingDevice, secondInput);
    EXPECT_EQ(window->context().recordToPlay, 1);
}

// Default goes by position: it takes entry 0 of both lists, whatever device that is, and clears
// the check mark. Undo goes back to the stored group, where recordToPlay is 1.
TEST_F(SettingsTest, DevicesDefaultSelectsTheFirstEntriesAndUndoTheStoredOnes)
{
    SettingsProfile(ini).writeDevices({0, 1, 1, "Virtual Out", "Virtual In"});
    open();
    withNotebook([](SettingsNotebook& notebook) {
        DevicesPage& page = notebook.devicesPage();
        EXPECT_EQ(page.playbackList()->currentText(), QStringLiteral("Virtual Out"));
        EXPECT_EQ(page.recordingList()->currentText(), QStringLiteral("Virtual In"));
        EXPECT_TRUE(page.recordToPlay()->isChecked());
        pageButton(page, 21).click();
        EXPECT_EQ(page.playbackList()->currentIndex(), 0);
        EXPECT_EQ(page.recordingList()->currentIndex(), 0);
        EXPECT_FALSE(page.recordToPlay()->isChecked());
        pageButton(page, 20).click();
        EXPECT_TRUE(page.recordToPlay()->isChecked());
    });
}

// Clicks Help on all pages while the voice page is in front. The pages behind it must stay silent,
// so exactly one help page is recorded, and it is the voice page's panel.
TEST_F(SettingsTest, HelpActsOnlyOnThePageInFront)
{
    open();
    withNotebook([&](SettingsNotebook& notebook) {
        notebook.notebook()->setCurrentWidget(&notebook.voicePage());
        for (SettingsPage* page : notebook.pages())
            pageButton(*page, 22).click();
    });
    ASSERT_EQ(dialogs.helpPages.size(), 1U);
    EXPECT_EQ(dialogs.helpPages[0], resources->helpPanel(22));
    // Two empty addresses would compare equal above, so the address must also be a valid one.
    EXPECT_TRUE(dialogs.helpPages[0].isValid());
}

// The language page lists the language files of the current directory.
class LanguagePageTest : public SettingsTest {
protected:
    void SetUp() override
    {
        // The fixture's own setup runs first; the directory is noted before a test changes it.
        SettingsTest::SetUp();
        previous = QDir::currentPath();
    }
    void TearDown() override
    {
        SettingsTest::TearDown();
        // Leaves the directory the test moved into, which may be the fixture's temporary folder,
        // before the fixture is destroyed.
        QDir::setCurrent(previous);
    }
    QString previous;
};

// This page does not wait for the notebook to close: selecting a row writes the library for the
// next start. The running window goes on with the one it loaded.
TEST_F(LanguagePageTest, ChoosingALanguageWritesItAtOnceAndShowsTheHint)
{
    SettingsProfile(ini).writeResourceLibrary({"tfsresde"});
    // Has to precede the notebook, as the page lists the language files it finds in the current
    // directory.
    QDir::setCurrent(QStringLiteral(TF_RESOURCE_DIR));
    open();
    withNotebook([&](SettingsNotebook& notebook) {
        LanguagePage& page = notebook.languagePage();
        QStringList entries;
        for (int i = 0; i < page.list()->count(); ++i)
            entries << page.list()->item(i)->text();
        EXPECT_THAT(entries, testing::ElementsAre(QStringLiteral("Deutsch (tfsresde.rcc)"),
                                                  QStringLiteral("English (tfsresen.rcc)")));
        // The library of the next start is marked; nothing is said yet.
        EXPECT_EQ(page.list()->currentRow(), 0);
        // isHidden() asks for the label's own state; isVisible() would also depend on the notebook
        // being on screen.
        EXPECT_TRUE(page.nextStartText()->isHidden());

        page.list()->setCurrentRow(1);
        EXPECT_FALSE(page.nextStartText()->isHidden());
        EXPECT_FALSE(page.keptText()->isHidden());
        // Read inside the function, before withNotebook() accepts the notebook, so closing cannot
        // be what wrote it.
        EXPECT_EQ(SettingsProfile(ini).readResourceLibrary().name, "tfsresen")
            << "not written at once";
    });
    // The running program keeps its language.
    EXPECT_EQ(QFileInfo(resources->name()).completeBaseName(), QStringLiteral("tfsresde"));
}

// Three files in the order of their names: aa is a real library, bb is not, cc is real again. The
// list stops at bb, so cc does not appear although it could be read, and one entry is left.
TEST_F(LanguagePageTest, AFileThatIsNoLanguageLibraryEndsTheList)
{
    const QString here = QString::fromStdString(dir.path().string());
    ASSERT_TRUE(QFile::copy(resourceFile("de"), here + QStringLiteral("/tfsresaa.rcc")));
    QFile broken(here + QStringLiteral("/tfsresbb.rcc"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a resource file");
    // Closing writes the buffered text out, so the page finds a file with wrong contents and not
    // an empty one.
    broken.close();
    ASSERT_TRUE(QFile::copy(resourceFile("en"), here + QStringLiteral("/tfsrescc.rcc")));
    QDir::setCurrent(here);
    open();
    withNotebook([](SettingsNotebook& notebook) {
        QListWidget& list = *notebook.languagePage().list();
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.item(0)->text(), QStringLiteral("Deutsch (tfsresaa.rcc)"));
    });
}

} // namespace
} // namespace tonseq_test
