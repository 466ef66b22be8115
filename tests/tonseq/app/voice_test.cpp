// Voice control in the window, against the test double of the speech engine:
// when the engine is opened, told the words, and closed, and which spoken
// word gives which command.
#include "window_fixture.hpp"

#include "settings_notebook.hpp"
#include "settings_pages.hpp"

#include "tfplatform/midi/virtual_backend.hpp"
#include "tfplatform/speech/smapi.h"
#include "tfplatform/speech/smapi_double.hpp"
#include "tfseq/rt_midi_sequencer.hpp"
#include "tfvt/testing.hpp"

#include <QCheckBox>
#include <QLineEdit>

#include <gmock/gmock.h>

#include <functional>

namespace tonseq_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tf::settings::VoiceSettings;
using tf::speech::testing::procedureNames;

// play, record, pause, stop, fast forward, rewind, next piece, previous piece
const VoiceSettings voiceOn{1, {"los", "auf", "halt", "aus", "vor", "zurück", "weiter", "zuvor"}};
// Keeps the words and clears only the switch, so switching on later finds a full vocabulary.
VoiceSettings voiceOff()
{
    VoiceSettings off = voiceOn;
    off.open = 0;
    return off;
}

// Turns a wrong dialog into an exception instead of a null reference, with a text that names the
// cause.
SettingsNotebook& notebookOf(QDialog& dialog)
{
    auto* notebook = qobject_cast<SettingsNotebook*>(&dialog);
    if (notebook == nullptr)
        throw std::logic_error("not the settings notebook");
    return *notebook;
}

class VoiceTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Calls and results are kept by the double, outside the fixture, and tests do not clear
        // them at their end; without this a result set by one test would reach the next.
        tf::speech::testing::reset();
        tf::vt::testing::useEngineLibrary(TF_SMAPI_DOUBLE);
    }
    void TearDown() override
    {
        // The window goes first, while the library it was opened with is still the chosen one.
        WindowTest::TearDown();
        tf::vt::testing::useDefaultEngineLibrary();
    }

    // Command 161 with a person who does `act` on the voice page and closes.
    void changeVoicePage(const std::function<void(VoicePage&)>& act)
    {
        // The handler runs while command 161 has the dialog open: `act` edits the page first, then
        // accept() confirms the edits.
        dialogs.onModal = [&](QDialog& dialog) {
            act(notebookOf(dialog).voicePage());
            dialog.accept();
            return true;
        };
        window->command(161);
        settle();
    }

    void say(const char* word)
    {
        // A failed assertion leaves only this helper; the calling test goes on to its own checks.
        ASSERT_NE(tf::speech::testing::postMessage(SM_MSG_RECOGNIZED_WORDS, {word}), 0U)
            << "the engine has no window to tell";
        // The word reaches the window through the event queue, so the queue is emptied before the
        // command it posts is waited for.
        QCoreApplication::sendPostedEvents();
        settle();
    }
};

TEST_F(VoiceTest, SwitchedOffOrUnsetMakesNoEngineCallAtStartAfterTheNotebookOrAtTheEnd)
{
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "switch 0" : "no voice settings");
        if (stored)
            SettingsProfile(ini).writeVoice(voiceOff());
        open();
        changeVoicePage(
            [](VoicePage& page) { page.wordField(0)->setText(QStringLiteral("spiel")); });
        window->close();
        // Destroyed before the check, so that an engine call made by the destructor would be seen
        // as well.
        window.reset();
        EXPECT_THAT(procedureNames(), IsEmpty());
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

TEST_F(VoiceTest, SwitchedOnOpensTheEngineWithTheWordsAndClosesItAtTheEnd)
{
    SettingsProfile(ini).writeVoice(voiceOn);
    open();
    EXPECT_TRUE(window->isOpen());
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmOpen", "SmConnect", "SmRequestFocus", "SmDefineVocab",
                            "SmEnableVocab", "SmRecognizeNextWord"));
    // Index 3 is SmDefineVocab in the order checked above. The second number of an entry is the
    // word's length in UTF-8 plus one: "los" gives 3 + 1 = 4, and "zurück" gives 7 + 1 = 8,
    // because ü takes two bytes.
    const auto define = tf::speech::testing::calls()[3].arguments;
    EXPECT_THAT(define, ElementsAre("Sequencer", "8", "0:4:los", "0:4:auf", "0:5:halt", "0:4:aus",
                                    "0:4:vor", "0:8:zurück", "0:7:weiter", "0:6:zuvor"));

    tf::speech::testing::clearCalls();
    window->close();
    // Closing undoes the opening in reverse: the vocabulary goes before the connection, the
    // connection before the engine.
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmDisableVocab", "SmUndefineVocab", "SmDisconnect", "SmClose"));
    EXPECT_FALSE(window->isOpen());
}

TEST_F(VoiceTest, TheNotebookSwitchesVoiceControlOnAndOffAndReplacesTheWords)
{
    SettingsProfile(ini).writeVoice(voiceOff());
    open();
    // The words are already in the profile, so the switch alone leads to the full opening
    // sequence.
    changeVoicePage([](VoicePage& page) { page.voiceSwitch()->setChecked(true); });
    EXPECT_TRUE(window->isOpen());
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmOpen", "SmConnect", "SmRequestFocus", "SmDefineVocab",
                            "SmEnableVocab", "SmRecognizeNextWord"));

    tf::speech::testing::clearCalls();
    changeVoicePage([](VoicePage& page) { page.wordField(3)->setText(QStringLiteral("ende")); });
    // New words replace the vocabulary over the open connection: no second SmOpen or SmConnect.
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmDisableVocab", "SmUndefineVocab", "SmDefineVocab", "SmEnableVocab"));
    // Index 2 is the new SmDefineVocab, behind the two calls that drop the old vocabulary.
    EXPECT_THAT(tf::speech::testing::calls()[2].arguments, testing::Contains("0:5:ende"));
    EXPECT_THAT(tf::speech::testing::calls()[2].arguments,
                testing::Not(testing::Contains("0:4:aus")));
    // Field 3 holds the stop word, so its replacement must give the stop command 192.
    say("ende");
    EXPECT_THAT(window->voiceCommands(), ElementsAre(192));

    tf::speech::testing::clearCalls();
    changeVoicePage([](VoicePage& page) { page.voiceSwitch()->setChecked(false); });
    EXPECT_FALSE(window->isOpen());
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmDisableVocab", "SmUndefineVocab", "SmDisconnect", "SmClose"));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(VoiceTest, WithoutTheEngineLibraryTheProgramRunsOnSilently)
{
    // Takes the place of the double chosen in SetUp(), and must do so before open(), which is when
    // the engine is looked for.
    tf::vt::testing::useEngineLibrary("/nonexistent/libsmapi.so");
    SettingsProfile(ini).writeVoice(voiceOn);
    const std::string file = song("lied.mid", 1, {{"Lied", "", 192}});
    open(file);
    EXPECT_FALSE(window->isOpen());
    // The song is loaded all the same: a missing engine costs only voice control.
    EXPECT_EQ(window->fileName(), file);
    changeVoicePage([](VoicePage& page) { page.wordField(0)->setText(QStringLiteral("spiel")); });
    window->close();
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(VoiceTest, AFailingEngineCallEndsTheStepWithoutAMessage)
{
    // Set before open(), because the definition is made while the window starts. The list below
    // then ends after four of the usual six calls.
    tf::speech::testing::setResult("SmDefineVocab", SM_RC_BAD_WORD);
    SettingsProfile(ini).writeVoice(voiceOn);
    open();
    // Opened, then the definition failed: nothing further was asked.
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmOpen", "SmConnect", "SmRequestFocus", "SmDefineVocab"));
    EXPECT_TRUE(dialogs.messages.empty());
}

// A word and the commands it must add; an empty list means that the word is ignored.
struct Spoken {
    const char* word;
    std::vector<int> posted;
};

TEST_F(VoiceTest, SpokenWordsPostTheCommandsOfTheirButtonsWhereTheyCanBeGiven)
{
    // A format-1 song: the piece buttons are disabled.
    SettingsProfile(ini).writeVoice(voiceOn);
    // 200 quarter notes at the default 120 a minute last 100 seconds, so the song does not end by
    // itself during the cases.
    open(song("lied.mid", 1, {{"Lied", "", 192 * 200}}));
    ASSERT_FALSE(button(*window, 180).isEnabled());
    // "weiter" and "zuvor" are known words whose buttons are disabled. "Los" differs from "los" in
    // case, and "Abspielen" is not among the stored words.
    const Spoken cases[] = {
        {"los", {194}}, {"aus", {192}}, {"halt", {190}}, {"vor", {188}},    {"zurück", {186}},
        {"weiter", {}}, {"zuvor", {}},  {"Los", {}},     {"Abspielen", {}},
    };
    for (const Spoken& spoken : cases) {
        SCOPED_TRACE(spoken.word);
        // The list grows over all cases, so only the part behind this mark belongs to the current
        // word.
        const qsizetype before = window->voiceCommands().size();
        say(spoken.word);
        EXPECT_EQ(window->voiceCommands().mid(before),
                  QList<int>(spoken.posted.begin(), spoken.posted.end()));
        // Stops by the ordinary command, so that the next word again meets a stopped sequencer.
        window->command(192);
        settle();
    }
    // The play word did what the play button does.
    say("los");
    EXPECT_EQ(window->statusTextId(), 209);
    say("aus");
    EXPECT_EQ(window->statusTextId(), 210);
}

TEST_F(VoiceTest, ThePlayWordPostsNothingWhileNothingCanPlay)
{
    // An input but no output: the sequencer cannot play, only record.
    tf::platform::midi::VirtualConfig config;
    // Must be configured before open(), since the window finds its devices when it starts.
    config.inputs = {"Keys"};
    tf::platform::midi::VirtualBackend::configure(config);
    VoiceSettings sameWord = voiceOn;
    sameWord.words[2] = "los"; // the pause word is the play word too
    // With a word of its own, play is simply not given; a word shared with a
    // later entry goes on to that entry's command.
    for (const auto& [words, posted] :
         {std::pair{voiceOn, QList<int>{}}, std::pair{sameWord, QList<int>{190}}}) {
        SettingsProfile(ini).writeVoice(words);
        open();
        // Makes sure the situation is the intended one; otherwise an empty list below would prove
        // nothing.
        ASSERT_EQ(window->sequencer().canPlay(), 0);
        say("los");
        EXPECT_EQ(window->voiceCommands(), posted);
        // open() replaces the resources before it replaces the window. Without this reset the old
        // window would outlive the resources it was built with.
        window.reset();
    }
}

} // namespace
} // namespace tonseq_test
