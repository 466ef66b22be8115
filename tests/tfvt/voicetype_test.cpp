#include "voice_test_window.hpp"

#include "tfvt/testing.hpp"
#include "tfvt/voicetype.hpp"

#include "tfplatform/speech/smapi.h"
#include "tfplatform/speech/smapi_double.hpp"

#include <QCoreApplication>
#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tf::speech::testing::Call;
using tf::speech::testing::procedureNames;
using tf::ui::UiException;

constexpr unsigned long connection = 230;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tfvt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using Window = tf::test::EngineEventWindow;

class RecordingVoiceType : public tf::test::WordRecorder {
public:
    explicit RecordingVoiceType(QObject* window) : WordRecorder(window, connection)
    {
        onWord = [this] { calledBeforeWord.push_back(procedureNames().size()); };
    }
    void notificationFailed(const UiException& failure) override
    {
        failures.push_back(failure.errorId());
    }
    std::vector<std::size_t> calledBeforeWord;
    std::vector<unsigned long> failures;
};

class VoiceTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        tf::speech::testing::reset();
        tf::vt::testing::useEngineLibrary(TF_SMAPI_DOUBLE);
    }
    void TearDown() override { tf::vt::testing::useDefaultEngineLibrary(); }

    // Opens the engine and forgets the calls that took.
    void open()
    {
        voice.openEngine();
        ASSERT_TRUE(voice.isOpen());
        tf::speech::testing::clearCalls();
    }

    Window window{connection};
    RecordingVoiceType voice{&window};
};

void expectUiException(const std::function<void()>& operation, const char* text, unsigned long id)
{
    try {
        operation();
        ADD_FAILURE() << "no exception";
    } catch (const UiException& e) {
        EXPECT_EQ(e.text().toStdString(), text);
        EXPECT_EQ(e.errorId(), id);
        EXPECT_EQ(e.severity(), 1U);
    }
}

TEST_F(VoiceTypeTest, OperationsOnAClosedEngineRaiseTheVoiceTypeExceptionAndCallNothing)
{
    const QString words[] = {QStringLiteral("Abspielen")};
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"closeEngine", [&] { voice.closeEngine(); }},
        {"micOn", [&] { voice.micOn(); }},
        {"micOff", [&] { voice.micOff(); }},
        {"defineVocabular", [&] { voice.defineVocabular("Sequencer", 1, words); }},
        {"undefineVocabular", [&] { voice.undefineVocabular("Sequencer"); }},
        {"enableVocabular", [&] { voice.enableVocabular("Sequencer", 1); }},
        {"disableVocabular", [&] { voice.disableVocabular("Sequencer", 1); }},
        {"startRecognition", [&] { voice.startRecognition(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        expectUiException(operation, "VoiceType Exception", 1);
    }
    EXPECT_THAT(procedureNames(), IsEmpty());
    EXPECT_FALSE(voice.isOpen());
}

TEST_F(VoiceTypeTest, OpenPassesTheAttributesAndRequestsTheFocus)
{
    voice.openEngine();
    EXPECT_TRUE(voice.isOpen());
    const std::vector<Call> calls = tf::speech::testing::calls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0], (Call{"SmOpen",
                              {"3", "applicationName=Tonfolio Sequencer", "windowHandle=set",
                               "connectionId=230"}}));
    EXPECT_EQ(calls[1], (Call{"SmConnect", {"4", "userId=", "enrollId=", "task=", "recognize=1"}}));
    EXPECT_EQ(calls[2], (Call{"SmRequestFocus", {}}));
}

TEST_F(VoiceTypeTest, OpeningTwiceRaisesTheVoiceTypeExceptionTheSecondTime)
{
    open();
    expectUiException([&] { voice.openEngine(); }, "VoiceType Exception", 1);
    EXPECT_THAT(procedureNames(), IsEmpty());
    EXPECT_TRUE(voice.isOpen());
}

TEST_F(VoiceTypeTest, ARefusedFocusSwitchesTheMicrophoneOnInstead)
{
    tf::speech::testing::setResult("SmRequestFocus", 5);
    voice.openEngine();
    EXPECT_THAT(procedureNames(), ElementsAre("SmOpen", "SmConnect", "SmRequestFocus", "SmMicOn"));

    // A failing microphone after that leaves openEngine, with the engine open.
    VoiceType second(&window, "x", connection);
    tf::speech::testing::setResult("SmMicOn", 9);
    expectUiException([&] { second.openEngine(); }, "SMAPI Exception", 9);
    EXPECT_TRUE(second.isOpen());
}

TEST_F(VoiceTypeTest, AFailedOpenOrConnectRaisesTheResultAndLeavesTheEngineClosable)
{
    for (const char* procedure : {"SmOpen", "SmConnect"}) {
        SCOPED_TRACE(procedure);
        tf::speech::testing::reset();
        tf::speech::testing::setResult(procedure, 2010);
        VoiceType engine(&window, "x", connection);
        expectUiException([&] { engine.openEngine(); }, "SMAPI Exception", 2010);
        EXPECT_EQ(procedureNames().back(), procedure);
        ASSERT_TRUE(engine.isOpen());
        tf::speech::testing::setResult(procedure, 0);
        engine.closeEngine();
        EXPECT_FALSE(engine.isOpen());
    }
}

TEST_F(VoiceTypeTest, CloseDisconnectsAndClosesAndFailuresKeepTheEngineOpen)
{
    open();
    tf::speech::testing::setResult("SmDisconnect", 4);
    expectUiException([&] { voice.closeEngine(); }, "SMAPI Exception", 4);
    EXPECT_TRUE(voice.isOpen());
    tf::speech::testing::setResult("SmDisconnect", 0);
    tf::speech::testing::setResult("SmClose", 6);
    expectUiException([&] { voice.closeEngine(); }, "SMAPI Exception", 6);
    EXPECT_TRUE(voice.isOpen());
    tf::speech::testing::setResult("SmClose", 0);
    tf::speech::testing::clearCalls();

    voice.closeEngine();
    EXPECT_FALSE(voice.isOpen());
    EXPECT_EQ(tf::speech::testing::calls(),
              (std::vector<Call>{{"SmDisconnect", {"0"}}, {"SmClose", {}}}));
}

TEST_F(VoiceTypeTest, TheDestructorClosesAnOpenEngineAndSwallowsItsFailure)
{
    {
        VoiceType engine(&window, "x", connection);
        engine.openEngine();
        tf::speech::testing::reset();
        tf::speech::testing::setResult("SmClose", 3);
    }
    EXPECT_THAT(procedureNames(), ElementsAre("SmDisconnect", "SmClose"));
}

TEST_F(VoiceTypeTest, AMissingLibraryOrProcedureLeavesVoiceControlOffWithoutAReport)
{
    for (const std::string& library :
         {std::string("/nonexistent/libsmapi.so"), std::string(TF_SMAPI_INCOMPLETE),
          std::string("relative/libsmapi.so")}) {
        SCOPED_TRACE(library);
        tf::vt::testing::useEngineLibrary(library);
        VoiceType engine(&window, "x", connection);
        EXPECT_NO_THROW(engine.openEngine());
        EXPECT_FALSE(engine.isOpen());
        expectUiException([&] { engine.micOn(); }, "VoiceType Exception", 1);
    }
}

TEST_F(VoiceTypeTest, DefineVocabularPassesTheWordsInOrderWithTheirByteSizesPlusOne)
{
    open();
    const QString words[] = {"Abspielen", "Aufnehmen",    "Pause",         "Stopp",
                             "Vorspulen", "Zurückspulen", "Nächster Satz", "Voriger Satz"};
    voice.defineVocabular("Sequencer", 8, words);
    EXPECT_EQ(tf::speech::testing::calls(),
              (std::vector<Call>{{"SmDefineVocab",
                                  {"Sequencer", "8", "0:10:Abspielen", "0:10:Aufnehmen",
                                   "0:6:Pause", "0:6:Stopp", "0:10:Vorspulen", "0:14:Zurückspulen",
                                   "0:15:Nächster Satz", "0:13:Voriger Satz"}}}));
}

TEST_F(VoiceTypeTest, VocabularyAndMicrophoneOperationsCallTheirProcedure)
{
    open();
    voice.enableVocabular("V", 1);
    voice.enableVocabular("V", 0);
    voice.disableVocabular("V", 1);
    voice.disableVocabular("V", 0);
    voice.undefineVocabular("V");
    voice.micOn();
    voice.micOff();
    voice.startRecognition();
    EXPECT_THAT(procedureNames(),
                ElementsAre("SmEnableVocab", "SmDisableVocab", "SmDisableVocab", "SmEnableVocab",
                            "SmUndefineVocab", "SmMicOn", "SmMicOff", "SmRecognizeNextWord"));

    tf::speech::testing::setResult("SmDefineVocab", 2007);
    const QString word = "Stopp";
    expectUiException([&] { voice.defineVocabular("V", 1, &word); }, "SMAPI Exception", 2007);
    tf::speech::testing::setResult("SmMicOff", 17);
    expectUiException([&] { voice.micOff(); }, "SMAPI Exception", 17);
}

TEST_F(VoiceTypeTest, EventsOfAnotherIdOrWhileClosedAreLeftAloneAndCallNothing)
{
    tf::vt::EngineEvent whileClosed(connection, tf::speech::testing::makeMessage(106, {"x"}));
    EXPECT_FALSE(voice.dispatchHandlerEvent(whileClosed));
    open();
    tf::vt::EngineEvent otherId(connection + 1, tf::speech::testing::makeMessage(106, {"x"}));
    EXPECT_FALSE(voice.dispatchHandlerEvent(otherId));
    QEvent plain(QEvent::Timer);
    EXPECT_FALSE(voice.dispatchHandlerEvent(plain));
    QEvent sameTypeButNoEngineEvent(tf::vt::EngineEvent::typeFor(connection));
    EXPECT_FALSE(voice.dispatchHandlerEvent(sameTypeButNoEngineEvent));
    EXPECT_THAT(procedureNames(), IsEmpty());
    EXPECT_THAT(voice.words, IsEmpty());
}

TEST_F(VoiceTypeTest, RecognisedWordsArriveInOrderThenOneRequestForTheNext)
{
    voice.handleEventsFor(&window);
    open();
    ASSERT_NE(tf::speech::testing::postMessage(106, {"Abspielen", "Stopp"}), 0U);
    QCoreApplication::sendPostedEvents(&window);

    EXPECT_THAT(voice.words, ElementsAre("Abspielen", "Stopp"));
    // Both words were delivered before the request for the next one.
    EXPECT_THAT(voice.calledBeforeWord, ElementsAre(3U, 3U));
    EXPECT_THAT(procedureNames(), ElementsAre("SmReceiveMsg", "SmGetMsgType", "SmGetFirmWords",
                                              "SmRecognizeNextWord"));
    EXPECT_EQ(window.unhandledEngineEvents, 0);
}

TEST_F(VoiceTypeTest, MicrophoneRequestsAreHandledAndOtherTypesReachTheWindow)
{
    voice.handleEventsFor(&window);
    open();
    tf::speech::testing::postMessage(SM_MSG_MIC_ON_REQUEST);
    tf::speech::testing::postMessage(SM_MSG_MIC_OFF_REQUEST);
    tf::speech::testing::postMessage(119);
    tf::speech::testing::postMessage(7);
    QCoreApplication::sendPostedEvents(&window);

    EXPECT_THAT(procedureNames(),
                ElementsAre("SmReceiveMsg", "SmGetMsgType", "SmMicOn", "SmReceiveMsg",
                            "SmGetMsgType", "SmMicOff", "SmReceiveMsg", "SmGetMsgType",
                            "SmReceiveMsg", "SmGetMsgType"));
    EXPECT_EQ(window.unhandledEngineEvents, 2);
}

TEST_F(VoiceTypeTest, AFailingNotificationRaisesTheSmapiExceptionOrReachesTheFailureHook)
{
    open();
    tf::vt::EngineEvent unknownMessage(connection, 999999);
    expectUiException([&] { voice.dispatchHandlerEvent(unknownMessage); }, "SMAPI Exception",
                      SM_RC_NO_SUCH_MESSAGE);

    // Through the event filter the failure must not cross Qt's dispatch.
    voice.handleEventsFor(&window);
    tf::speech::testing::setResult("SmGetFirmWords", 12);
    tf::speech::testing::postMessage(106, {"Pause"});
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_THAT(voice.failures, ElementsAre(12U));
    EXPECT_THAT(voice.words, IsEmpty());
    EXPECT_EQ(window.unhandledEngineEvents, 0);
}

TEST_F(VoiceTypeTest, ADetachedWindowNoLongerDispatches)
{
    voice.handleEventsFor(&window);
    voice.stopHandlingEventsFor(&window);
    open();
    tf::speech::testing::postMessage(106, {"Pause"});
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_THAT(voice.words, IsEmpty());
    EXPECT_EQ(window.unhandledEngineEvents, 1);
}

TEST(EngineEventTest, TheTypeIsDerivedFromTheConnectionIdWithinTheUserRange)
{
    EXPECT_EQ(tf::vt::EngineEvent::typeFor(230), static_cast<QEvent::Type>(QEvent::User + 230));
    EXPECT_EQ(tf::vt::EngineEvent::typeFor(QEvent::MaxUser), QEvent::None);
}

} // namespace
