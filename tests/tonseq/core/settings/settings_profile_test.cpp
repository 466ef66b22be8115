/*
 * Checks how the settings groups of an INI file are written, read back and replaced by defaults
 * when a read fails. writeEveryGroup fills a file with values that differ from the defaults, and
 * everyGroupText is the exact text this must give, so the two have to be changed together. The
 * probes table turns eight groups of different types into one kind of question, whether a read
 * ends in defaults, so that a single loop can ask it of them all. The fixture supplies a path in a
 * temporary directory, and the tests open a new SettingsProfile on it to see what reached the
 * file.
 */
#include "tonseq/settings/settings_profile.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace tf::settings;
using tf::test::fileText;
using tf::test::writeText;

namespace {

// In the order of the [WavImport] keys. The seven values all differ from the defaults 69, 48, 72,
// 440, 300, 120, 8, so a value lost on the way to the file or back shows up.
const WavImportSettings someWavImport{60, 36, 96, 442, 150, 90, 16};
// The leading 1 is stored under "Öffnen"; the eight words follow in the order of the keys from
// "Abspielen" to "Voriger Satz".
const VoiceSettings someVoice{
    1, {"spiel", "nimm auf", "halt", "stopp", "vor", "zurück", "weiter", "voriger"}};

// Every group written with values other than its defaults, and the text that makes.
void writeEveryGroup(const std::string& ini)
{
    // The order of these calls is the order of the groups in everyGroupText. Size and position of
    // the main window share one group, and the position keys come last in it because the size is
    // written first.
    SettingsProfile profile(ini);
    profile.writeResourceLibrary({"tfsresen"});
    profile.writeDirectories({"/home/anna/Musik", "/home/anna/Aufnahmen"});
    profile.writeWindowSize("Tonfolio Sequencer", {800, 600, false, true});
    profile.writeWindowPosition("Tonfolio Sequencer", {-4, 30});
    profile.writeRecallList({{"/m/a.mid", "/m/b.mid"}});
    profile.writeToolbar({false});
    profile.writeVoice(someVoice);
    profile.writeDevices({2, 1, 1, "Ext Synth", "USB Keyboard"});
    profile.writePlaybackModes({true, false});
    profile.writeWavImport(someWavImport);
    // A second window name gives a second group. It gets a position but no size, hence two keys.
    profile.writeWindowPosition("Einstellungen", {100, 200});
}

// Compared byte for byte: an empty line stands between groups but not after the last, booleans are
// stored as 0 or 1, and the recall names come before their count.
const std::string everyGroupText = "[Resource Library]\n"
                                   "DateiName=tfsresen\n"
                                   "\n"
                                   "[Verzeichisse]\n"
                                   "MIDI=/home/anna/Musik\n"
                                   "WAV=/home/anna/Aufnahmen\n"
                                   "\n"
                                   "[Tonfolio Sequencer]\n"
                                   "Breite=800\n"
                                   "Höhe=600\n"
                                   "Minimized=0\n"
                                   "Maximized=1\n"
                                   "Position X=-4\n"
                                   "Position Y=30\n"
                                   "\n"
                                   "[Recall]\n"
                                   "Name 0=/m/a.mid\n"
                                   "Name 1=/m/b.mid\n"
                                   "Anzahl=2\n"
                                   "\n"
                                   "[Toolbar]\n"
                                   "Anzeigen=0\n"
                                   "\n"
                                   "[VoiceType]\n"
                                   "Öffnen=1\n"
                                   "Abspielen=spiel\n"
                                   "Aufnehmen=nimm auf\n"
                                   "Pause=halt\n"
                                   "Stopp=stopp\n"
                                   "Vorspulen=vor\n"
                                   "Zurückspulen=zurück\n"
                                   "Nächster Satz=weiter\n"
                                   "Voriger Satz=voriger\n"
                                   "\n"
                                   "[RT-MIDI Device]\n"
                                   "Abspielen=2\n"
                                   "Aufnehmen=1\n"
                                   "recordToPlay=1\n"
                                   "Abspielen Name=Ext Synth\n"
                                   "Aufnehmen Name=USB Keyboard\n"
                                   "\n"
                                   "[Öffnen-Abspielen-Öffnen]\n"
                                   "Öffnen-Abspielen=1\n"
                                   "Abspielen-Öffnen=0\n"
                                   "\n"
                                   "[WavImport]\n"
                                   "referenz Ton=60\n"
                                   "tiefster Ton=36\n"
                                   "höchster Ton=96\n"
                                   "referenz Frequenz=442\n"
                                   "Lautstärke=150\n"
                                   "Geschwindigkeit=90\n"
                                   "kürzeste Note=16\n"
                                   "\n"
                                   "[Einstellungen]\n"
                                   "Position X=100\n"
                                   "Position Y=200\n";

// Reads the group stored under an application the way a read site does, and
// tells whether it came out as the group's defaults.
struct GroupProbe {
    const char* application;
    // Hides the group type, so groups with different structs fit into one array. The path is a
    // parameter because the array is built before a test has its directory.
    std::function<bool(const std::string& ini)> readsDefaults;
};

// Group has to be named by the caller, while Read is deduced from the lambda. The returned
// function keeps its own copies of both arguments and may outlive the call.
template <class Group, class Read>
std::function<bool(const std::string&)> readsDefaultsOf(Read read, Group defaults = {})
{
    return [read, defaults](const std::string& ini) {
        // A new profile is opened for each call, so a file rewritten between two calls is read
        // afresh. Stored values equal to the defaults would also give true, which is why the
        // written sample values must differ from them.
        return readOrDefaults([&] { return read(SettingsProfile(ini)); }, defaults) == defaults;
    };
}

// The names must match the group headers in everyGroupText exactly, since the failing-key test
// looks its probe up by header. The two window groups are absent here, and that test skips their
// lines.
const GroupProbe probes[] = {
    {"Resource Library", readsDefaultsOf<ResourceLibrary>(
                             [](const SettingsProfile& p) { return p.readResourceLibrary(); })},
    {"Verzeichisse", readsDefaultsOf<DirectorySettings>(
                         [](const SettingsProfile& p) { return p.readDirectories(); })},
    {"Recall",
     readsDefaultsOf<RecallList>([](const SettingsProfile& p) { return p.readRecallList(); })},
    {"Toolbar",
     readsDefaultsOf<ToolbarSettings>([](const SettingsProfile& p) { return p.readToolbar(); })},
    {"VoiceType",
     readsDefaultsOf<VoiceSettings>([](const SettingsProfile& p) { return p.readVoice(); })},
    {"RT-MIDI Device",
     readsDefaultsOf<DeviceSettings>([](const SettingsProfile& p) { return p.readDevices(); })},
    {"Öffnen-Abspielen-Öffnen", readsDefaultsOf<PlaybackModes>([](const SettingsProfile& p) {
         return p.readPlaybackModes();
     })},
    {"WavImport", readsDefaultsOf<WavImportSettings>(
                      [](const SettingsProfile& p) { return p.readWavImport(); })},
};

class SettingsProfileTest : public testing::Test {
protected:
    // Must stay above ini, whose initialiser calls it: members are initialised in the order of
    // declaration. Each test gets a fixture of its own, and so a new directory.
    tf::test::TempDir dir;
    std::string ini = dir.file("tonseq.ini");
};

} // namespace

TEST_F(SettingsProfileTest, AFreshIniFileGivesEveryDefault)
{
    for (const GroupProbe& probe : probes)
        EXPECT_TRUE(probe.readsDefaults(ini)) << probe.application;
    // The probes compare with a default-constructed group and would follow a changed default. The
    // literal values from here on pin the defaults themselves.
    EXPECT_EQ(readOrDefaults([&] { return SettingsProfile(ini).readResourceLibrary(); }).name,
              "tfsresde");
    EXPECT_TRUE(readOrDefaults([&] { return SettingsProfile(ini).readToolbar(); }).shown);
    EXPECT_EQ(readOrDefaults([&] { return SettingsProfile(ini).readWavImport(); }),
              (WavImportSettings{69, 48, 72, 440, 300, 120, 8}));
    EXPECT_EQ(readOrDefaults([&] {
                  // The optional makes a failed read visible as nullopt; a plain WindowSize
                  // default could not be told from a stored size of the same value.
                  return std::optional(SettingsProfile(ini).readWindowSize("Tonfolio Sequencer"));
              }),
              std::nullopt);
    EXPECT_EQ(fileText(ini), ""); // reading writes nothing
}

TEST_F(SettingsProfileTest, EveryGroupIsStoredUnderItsApplicationAndKeysInOrder)
{
    writeEveryGroup(ini);
    EXPECT_EQ(fileText(ini), everyGroupText);
}

TEST_F(SettingsProfileTest, EveryGroupReadsBackWhatWasWritten)
{
    writeEveryGroup(ini);
    // The writing profile is gone once writeEveryGroup returns, so these values can only have come
    // through the file.
    const SettingsProfile profile(ini);
    EXPECT_EQ(profile.readResourceLibrary().name, "tfsresen");
    EXPECT_EQ(profile.readDirectories(),
              (DirectorySettings{"/home/anna/Musik", "/home/anna/Aufnahmen"}));
    EXPECT_EQ(profile.readWindowSize("Tonfolio Sequencer"), (WindowSize{800, 600, false, true}));
    EXPECT_EQ(profile.readWindowPosition("Tonfolio Sequencer"), (WindowPosition{-4, 30}));
    EXPECT_EQ(profile.readWindowPosition("Einstellungen"), (WindowPosition{100, 200}));
    EXPECT_EQ(profile.readRecallList().names, (std::vector<std::string>{"/m/a.mid", "/m/b.mid"}));
    EXPECT_FALSE(profile.readToolbar().shown);
    EXPECT_EQ(profile.readVoice(), someVoice);
    EXPECT_EQ(profile.readDevices(), (DeviceSettings{2, 1, 1, "Ext Synth", "USB Keyboard"}));
    EXPECT_EQ(profile.readPlaybackModes(), (PlaybackModes{true, false}));
    EXPECT_EQ(profile.readWavImport(), someWavImport);
    // The counterpart of the fresh-file test: it proves that a probe can answer false. With one
    // stuck at true, the failing-key test would prove nothing.
    for (const GroupProbe& probe : probes)
        EXPECT_FALSE(probe.readsDefaults(ini)) << probe.application;
}

// Each key of each group, left out or spoilt in turn: its whole group takes the defaults.
// The device names are the exception: a file of an earlier version has none.
TEST_F(SettingsProfileTest, OneFailingKeyMakesTheWholeGroupTakeItsDefaults)
{
    std::vector<std::string> lines;
    std::istringstream in(everyGroupText);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    std::string application;
    int checked = 0;
    for (std::size_t dropped = 0; dropped < lines.size(); ++dropped) {
        const std::string& line = lines[dropped];
        // Cuts off both brackets: "[Recall]" has 8 characters, and the 6 from index 1 are the
        // name. It then holds for the following lines until the next header.
        if (line.starts_with('['))
            application = line.substr(1, line.size() - 2);
        const auto probe =
            std::find_if(std::begin(probes), std::end(probes),
                         [&](const GroupProbe& p) { return p.application == application; });
        // Headers and empty lines have no '='; the window groups have no probe.
        if (line.find('=') == std::string::npos || probe == std::end(probes))
            continue;
        const std::string key = line.substr(0, line.find('='));
        // Decides whether the key is also tried with a bad value. "Anzahl=2" is, "Pause=halt" is
        // not.
        const bool holdsInteger =
            tf::profile::ProfileDocument::parseInteger(line.substr(line.find('=') + 1)).has_value();
        // Without such a name the group must still read as stored, so its probe has to answer
        // false.
        const bool optional = application == "RT-MIDI Device" && key.ends_with(" Name");
        for (const bool spoil : {false, true}) {
            if (spoil && !holdsInteger)
                continue; // any text is a valid string
            std::string text;
            // Rebuilds the complete text with one line changed, so the other groups and keys stay
            // intact. "Anzeigen=0" is first left out and then replaced by "Anzeigen=1.5", which is
            // no integer.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i != dropped)
                    text += lines[i] + '\n';
                else if (spoil)
                    text += key + "=1.5\n";
            }
            writeText(ini, text);
            EXPECT_EQ(probe->readsDefaults(ini), !optional)
                << (spoil ? "spoilt " : "dropped ") << line;
            checked += optional ? 0 : 1;
        }
    }
    // Guards against a loop that skips everything and passes. By group the keys are
    // 1+2+3+1+9+3+2+7 = 28, without the two device names; the integers are one each in Recall,
    // Toolbar and VoiceType, then 3+2+7, which makes 15.
    EXPECT_EQ(checked, 28 + 15); // the 28 keys of the eight groups dropped, the 15 integers spoilt
}

TEST_F(SettingsProfileTest, WindowSizeAndPositionFailApart)
{
    // "Maximized" is missing, so the size cannot be read, while both position keys are there. The
    // two share a group but not their failure.
    writeText(ini, "[Tonfolio Sequencer]\nBreite=800\nHöhe=600\nMinimized=0\n"
                   "Position X=10\nPosition Y=20\n");
    const SettingsProfile profile(ini);
    EXPECT_THROW((void)profile.readWindowSize("Tonfolio Sequencer"), tf::profile::ProfileError);
    EXPECT_EQ(profile.readWindowPosition("Tonfolio Sequencer"), (WindowPosition{10, 20}));
}

TEST_F(SettingsProfileTest, RecallCountWithoutItsEntriesOrOutOfRangeGivesAnEmptyList)
{
    // In turn: a count of 3 with two names, a count of 6 that is too large although all six names
    // exist, and a negative count.
    for (const char* text :
         {"[Recall]\nAnzahl=3\nName 0=a\nName 1=b\n",
          "[Recall]\nAnzahl=6\nName 0=a\nName 1=b\nName 2=c\nName 3=d\nName 4=e\nName 5=f\n",
          "[Recall]\nAnzahl=-1\n"}) {
        writeText(ini, text);
        EXPECT_TRUE(
            readOrDefaults([&] { return SettingsProfile(ini).readRecallList(); }).names.empty())
            << text;
    }
}

TEST_F(SettingsProfileTest, RecallListOfSixNamesIsRefusedAndNothingIsWritten)
{
    SettingsProfile profile(ini);
    // The length has to be checked before the first key is written, or part of the list would be
    // left in the file.
    EXPECT_THROW(profile.writeRecallList({{"1", "2", "3", "4", "5", "6"}}), std::length_error);
    EXPECT_EQ(fileText(ini), "");
}

TEST_F(SettingsProfileTest, WavImportIntegersAreCutToTheWidthOfTheirFields)
{
    // The tones keep 8 bits: 300 - 256 = 44, and -1 becomes 255. The frequency keeps 16 bits:
    // 65977 - 65536 = 441. The volume of 300 survives, so its field is wider than a byte.
    writeText(ini,
              "[WavImport]\nreferenz Ton=300\ntiefster Ton=-1\nhöchster Ton=72\n"
              "referenz Frequenz=65977\nLautstärke=300\nGeschwindigkeit=120\nkürzeste Note=8\n");
    EXPECT_EQ(SettingsProfile(ini).readWavImport(),
              (WavImportSettings{44, 255, 72, 441, 300, 120, 8}));
}

TEST_F(SettingsProfileTest, ResetWindowPositionsRemovesGeometryOnly)
{
    writeEveryGroup(ini);
    SettingsProfile profile(ini);
    // Both window groups disappear completely, the main window's size included; the others keep
    // their order.
    profile.resetWindowPositions();
    EXPECT_EQ(profile.applicationNames(),
              (std::vector<std::string>{"Resource Library", "Verzeichisse", "Recall", "Toolbar",
                                        "VoiceType", "RT-MIDI Device", "Öffnen-Abspielen-Öffnen",
                                        "WavImport"}));
    // The first check looks at the open profile, this one at a new profile on the same path, so
    // the removal must have reached the file too.
    EXPECT_EQ(SettingsProfile(ini).applicationNames(), profile.applicationNames());
    EXPECT_EQ(SettingsProfile(ini).readRecallList().names.size(), 2u);
}

TEST_F(SettingsProfileTest, AnIniFileThatIsNoProfileGivesDefaultsAndStaysUntouched)
{
    // The explicit length is needed for the two NUL bytes at the end; without it the string would
    // stop after 8 bytes.
    const std::string binary("\x89PNG\r\n\x1A\n\0\0", 10);
    writeText(ini, binary);
    EXPECT_TRUE(readOrDefaults([&] { return SettingsProfile(ini).readToolbar(); }).shown);
    // A failed read falls back to defaults, but a failed write must be reported and must not
    // replace the foreign content.
    EXPECT_THROW(SettingsProfile(ini).writeToolbar({false}), tf::profile::ProfileError);
    EXPECT_EQ(fileText(ini), binary);
}
