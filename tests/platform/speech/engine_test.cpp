// The engine library's procedures, called directly: their contract apart from
// recognition.

#include "audio_source.hpp"
#include "phone_neighbours.hpp"
#include "pronunciation.hpp"
#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "speech_audio.hpp"

#include "tfplatform/speech/smapi.h"
#include "tfsupport/byte_builder.hpp"
#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// While armed, the next allocation of this process (the engine library's
// included) fails as if memory had run out.
std::atomic<bool> g_failNextAllocation{false};

} // namespace

void* operator new(std::size_t size)
{
    if (g_failNextAllocation.exchange(false))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept
{
    std::free(p);
}

namespace {

struct Posted {
    std::vector<std::uintptr_t> ids;
    static void post(void* context, std::uint32_t, std::uintptr_t id)
    {
        static_cast<Posted*>(context)->ids.push_back(id);
    }
};

class EngineProcedures : public ::testing::Test {
protected:
    void TearDown() override { SmClose(); }

    std::int32_t open()
    {
        const SmAttribute attributes[] = {
            {"applicationName", reinterpret_cast<std::intptr_t>("test")},
            {"windowHandle", reinterpret_cast<std::intptr_t>(&window)},
            {"connectionId", 230}};
        return SmOpen(3, attributes);
    }

    Posted posted;
    SmWindowPost window{&Posted::post, &posted};
    SmReply reply = 0;
};

TEST_F(EngineProcedures, EveryProcedureNeedsAnOpenEngine)
{
    SmMessage message = nullptr;
    EXPECT_EQ(SmConnect(0, nullptr, &reply), SM_RC_NOT_OPEN);
    EXPECT_EQ(SmMicOn(&reply), SM_RC_NOT_OPEN);
    EXPECT_EQ(SmEnableVocab("V", &reply), SM_RC_NOT_OPEN);
    EXPECT_EQ(SmRecognizeNextWord(&reply), SM_RC_NOT_OPEN);
    EXPECT_EQ(SmReceiveMsg(1, &message), SM_RC_NOT_OPEN);
    EXPECT_EQ(SmClose(), SM_RC_NOT_OPEN);
}

TEST_F(EngineProcedures, OpenNeedsAWindowAndOpensOnce)
{
    const SmAttribute noWindow[] = {{"connectionId", 230}};
    EXPECT_EQ(SmOpen(1, noWindow), SM_RC_BAD_ARGUMENT);
    ASSERT_EQ(open(), SM_RC_OK);
    EXPECT_EQ(open(), SM_RC_ALREADY_OPEN);
    EXPECT_EQ(SmClose(), SM_RC_OK);
    EXPECT_EQ(open(), SM_RC_OK);
}

// The callers are C: an allocation that fails inside a procedure is its
// error code, and the engine stays as it was.
TEST_F(EngineProcedures, AFailedAllocationIsAnErrorCodeNotAnException)
{
    g_failNextAllocation = true;
    EXPECT_EQ(open(), SM_RC_ENGINE_FAILED);
    EXPECT_EQ(SmClose(), SM_RC_NOT_OPEN);

    ASSERT_EQ(open(), SM_RC_OK);
    const char* text = "Abspielen";
    SmVocabWord record{0, static_cast<std::uint16_t>(std::strlen(text) + 1), 0, text};
    SmVocabWord* pointer = &record;
    g_failNextAllocation = true;
    EXPECT_EQ(SmDefineVocab("Sequencer", 1, &pointer, &reply), SM_RC_ENGINE_FAILED);
    EXPECT_EQ(SmEnableVocab("Sequencer", &reply), SM_RC_NO_SUCH_VOCAB);
    EXPECT_EQ(SmDefineVocab("Sequencer", 1, &pointer, &reply), SM_RC_OK);
}

TEST_F(EngineProcedures, VocabulariesAreNamedAndTheirWordsChecked)
{
    ASSERT_EQ(open(), SM_RC_OK);
    const char* texts[] = {"Abspielen", "Nächster Satz"};
    SmVocabWord records[2];
    SmVocabWord* pointers[2];
    for (int i = 0; i < 2; ++i) {
        records[i] =
            SmVocabWord{0, static_cast<std::uint16_t>(std::strlen(texts[i]) + 1), 0, texts[i]};
        pointers[i] = &records[i];
    }
    EXPECT_EQ(SmDefineVocab("Sequencer", 2, pointers, &reply), SM_RC_OK);
    EXPECT_EQ(SmDefineVocab("Sequencer", 2, pointers, &reply), SM_RC_VOCAB_EXISTS);
    EXPECT_EQ(SmEnableVocab("Other", &reply), SM_RC_NO_SUCH_VOCAB);
    EXPECT_EQ(SmEnableVocab("Sequencer", &reply), SM_RC_OK);
    EXPECT_EQ(SmDisableVocab("Sequencer", &reply), SM_RC_OK);
    EXPECT_EQ(SmUndefineVocab("Sequencer", &reply), SM_RC_OK);
    EXPECT_EQ(SmUndefineVocab("Sequencer", &reply), SM_RC_NO_SUCH_VOCAB);

    // A size that does not end at the text's zero, and a word without letters.
    records[0].size = 3;
    EXPECT_EQ(SmDefineVocab("Bad", 1, pointers, &reply), SM_RC_BAD_ARGUMENT);
    const char* digits = "123";
    records[0] = SmVocabWord{0, 4, 0, digits};
    EXPECT_EQ(SmDefineVocab("Bad", 1, pointers, &reply), SM_RC_BAD_WORD);
    EXPECT_EQ(SmDefineVocab("Bad", 1, nullptr, &reply), SM_RC_BAD_ARGUMENT);
}

// A file that cannot be heard is refused when the client connects, not
// reported later as an end of audio in which nothing was said.
TEST_F(EngineProcedures, ConnectRefusesAnAudioFileItCannotRead)
{
    tf::test::TempDir dir;
    tf::test::writeFileBytes(dir.file("notes.wav"), tf::test::ByteBuilder().text("not audio"));
    // The environment changes only while no engine thread runs.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet
    ::setenv("TONFOLIO_SMAPI_AUDIO", dir.file("notes.wav").c_str(), 1);
    ASSERT_EQ(open(), SM_RC_OK);
    EXPECT_EQ(SmConnect(0, nullptr, &reply), SM_RC_AUDIO_FAILED);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread yet
    ::setenv("TONFOLIO_SMAPI_AUDIO", dir.file("missing.wav").c_str(), 1);
    EXPECT_EQ(SmConnect(0, nullptr, &reply), SM_RC_AUDIO_FAILED);
    ::unsetenv("TONFOLIO_SMAPI_AUDIO"); // NOLINT(concurrency-mt-unsafe): no other thread yet
}

TEST_F(EngineProcedures, TheFocusAsksTheClientToSwitchTheMicrophoneOn)
{
    ASSERT_EQ(open(), SM_RC_OK);
    EXPECT_EQ(SmRequestFocus(&reply), SM_RC_NOT_CONNECTED);
    ASSERT_EQ(SmConnect(0, nullptr, &reply), SM_RC_OK);
    ASSERT_EQ(SmRequestFocus(&reply), SM_RC_OK);
    ASSERT_EQ(posted.ids.size(), 1U);

    SmMessage message = nullptr;
    ASSERT_EQ(SmReceiveMsg(posted.ids[0], &message), SM_RC_OK);
    std::uint32_t type = 0;
    ASSERT_EQ(SmGetMsgType(message, &type), SM_RC_OK);
    EXPECT_EQ(type, static_cast<std::uint32_t>(SM_MSG_MIC_ON_REQUEST));
    std::uint32_t count = 0;
    SmFirmWord* words = nullptr;
    EXPECT_EQ(SmGetFirmWords(message, &count, &words), SM_RC_WRONG_MESSAGE);
    // A message is handed out once.
    EXPECT_EQ(SmReceiveMsg(posted.ids[0], &message), SM_RC_NO_SUCH_MESSAGE);
    EXPECT_EQ(SmDisconnect(0, nullptr, &reply), SM_RC_OK);
    EXPECT_EQ(SmDisconnect(0, nullptr, &reply), SM_RC_NOT_CONNECTED);
}

// The words a recogniser with these settings hears in audio, fed as the
// engine feeds it.
std::vector<tf::speech::RecognizedWord> hear(const tf::speech::RecognizerSettings& settings,
                                             const std::vector<std::string>& commands,
                                             const std::vector<std::int16_t>& audio)
{
    tf::speech::Recognizer recognizer(settings);
    recognizer.setCommands(commands);
    return tf::test::feed(recognizer, audio);
}

// An English word spoken by a flite voice after a second of quiet.
std::vector<std::int16_t> spokenEnglish(const tf::test::TempDir& dir, const std::string& voice,
                                        const std::string& word)
{
    const std::string spoken = dir.file(voice + word + ".wav");
    const std::string file = dir.file(voice + word + "-quiet.wav");
    if (!tf::test::speakEnglish(voice, word, spoken) ||
        !tf::test::joinWithPauses({spoken}, 1.0, file))
        return {};
    return tf::speech::readWaveFile(file);
}

// The phone-loop confidence: off unless a threshold asks for it, then a
// finite margin per word, and a command below its word's threshold dropped.
TEST(RecognizerConfidence, ACommandBelowItsWordsThresholdIsDropped)
{
    tf::test::TempDir dir;
    const std::vector<std::int16_t> audio = spokenEnglish(dir, "kal16", "stop");
    ASSERT_FALSE(audio.empty());
    const std::vector<std::string> commands = {"play", "stop"};

    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    auto words = hear(settings, commands, audio);
    ASSERT_EQ(words.size(), 1U);
    EXPECT_EQ(words[0].text, "stop");

    settings.minConfidence = -1.0e6; // the phone loop runs, decides nothing
    words = hear(settings, commands, audio);
    ASSERT_EQ(words.size(), 1U);
    EXPECT_LT(words[0].confidence, 10.0);
    EXPECT_GT(words[0].confidence, -200.0);

    settings.wordMinConfidence["stop"] = words[0].confidence + 1.0;
    EXPECT_TRUE(hear(settings, commands, audio).empty());
    settings.wordMinConfidence["stop"] = words[0].confidence - 1.0;
    EXPECT_EQ(hear(settings, commands, audio).size(), 1U);
}

// The word lattice's posteriors: computed only when a limit asks for them;
// then a clearly said command is sure of itself with no rival command, and
// a limit below its rival (none may lie below zero) drops it.
TEST(RecognizerPosterior, AClearCommandHasNoRivalALimitBelowItDropsIt)
{
    tf::test::TempDir dir;
    const std::vector<std::int16_t> audio = spokenEnglish(dir, "kal16", "stop");
    ASSERT_FALSE(audio.empty());
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    settings.maxRivalPosterior = 0.5;
    const auto words = hear(settings, tf::test::englishCommands, audio);
    ASSERT_EQ(words.size(), 1U);
    EXPECT_EQ(words[0].text, "stop");
    EXPECT_GT(words[0].posterior, 0.9);
    EXPECT_LT(words[0].rivalPosterior, 0.1);

    settings.maxRivalPosterior = 1;
    settings.wordMaxRivalPosterior["stop"] = -0.5;
    EXPECT_TRUE(hear(settings, tf::test::englishCommands, audio).empty());
}

// A word said by a tuning voice (flite for English, espeak-ng for German) two
// seconds into a quiet room.
std::vector<std::int16_t> spoken(const tf::test::TempDir& dir, const std::string& language,
                                 const std::string& voice, const std::string& word)
{
    const std::string raw = dir.file(voice + word + ".wav");
    const std::string file = dir.file(voice + word + "-quiet.wav");
    const bool made = language == "en" ? tf::test::speakEnglish(voice, word, raw)
                                       : tf::test::speakGerman(voice, word, raw);
    if (!made || !tf::test::afterQuiet(raw, 2.0, file))
        return {};
    return tf::speech::readWaveFile(file);
}

using tf::test::englishCommands;
using tf::test::germanCommands;

// A word that holds a command or most of one ("display") is the command with
// speech beside it, which garbage phones explain: it is no command. Garbage
// phones on the quiet around a command (a German word's long tail) carry no
// speech and leave it heard.
TEST(RecognizerSpeechBeside, AWordHoldingACommandIsNoneQuietAroundACommandIsHeard)
{
    struct Case {
        const char* language;
        const char* voice;
        const char* said;
        const char* heardAs; // without the limit
    };
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings defaults = tf::speech::defaultRecognizerSettings();
    const auto limit = static_cast<std::uint32_t>(defaults.maxSpeechBesideMs);
    // The words below were measured without the added floor and with the
    // second hearing from the start of the kept samples, which move the
    // decoder's segments of some of them by a frame or two.
    tf::speech::RecognizerSettings measured = defaults;
    measured.addedFloorDb = std::nullopt;
    measured.secondHearingLeadSeconds = std::nullopt;
    tf::speech::RecognizerSettings noLimit = measured;
    noLimit.maxSpeechBesideMs = -1;
    // The garbage phones on the quiet beside the commands below were measured
    // with the model's cepstral mean: the first utterance heard again with its
    // own mean (the default) explains two of them without garbage, and they
    // would then show nothing about the rule.
    tf::speech::RecognizerSettings modelMean = measured;
    modelMean.firstUtteranceOwnMean = false;
    tf::speech::RecognizerSettings noGarbage = modelMean;
    noGarbage.maxGarbageWords = 0;
    noGarbage.quietGarbageCounts = true; // the garbage on the quiet counted too
    const auto vocabulary = [](const Case& c) {
        return std::string(c.language) == "en" ? englishCommands : germanCommands;
    };

    const Case nearMisses[] = {{"en", "awb", "display", "play"},
                               {"en", "rms", "rewire", "rewind"},
                               {"de", "de", "Nächte", "Stopp"},
                               {"de", "de+f2", "Dose", "Pause"}};
    for (const Case& c : nearMisses) {
        const auto audio = spoken(dir, c.language, c.voice, c.said);
        ASSERT_FALSE(audio.empty());
        const auto unlimited = hear(noLimit, vocabulary(c), audio);
        ASSERT_EQ(unlimited.size(), 1U) << c.voice << " " << c.said;
        EXPECT_EQ(unlimited[0].text, c.heardAs);
        EXPECT_GT(unlimited[0].speechBesideMs, limit) << c.voice << " " << c.said;
        EXPECT_TRUE(hear(defaults, vocabulary(c), audio).empty()) << c.voice << " " << c.said;
    }

    // Each has a garbage phone beside it that a limit of no garbage words
    // at all would count.
    const Case commands[] = {{"de", "de", "Pause", "Pause"},
                             {"de", "de+m3", "Nächster Satz", "Nächster Satz"},
                             {"de", "de+f4", "Voriger Satz", "Voriger Satz"}};
    for (const Case& c : commands) {
        const auto audio = spoken(dir, c.language, c.voice, c.said);
        ASSERT_FALSE(audio.empty());
        EXPECT_TRUE(hear(noGarbage, vocabulary(c), audio).empty()) << c.voice << " " << c.said;
        for (const tf::speech::RecognizerSettings* settings :
             {&std::as_const(modelMean), &defaults}) {
            const auto words = hear(*settings, vocabulary(c), audio);
            ASSERT_EQ(words.size(), 1U) << c.voice << " " << c.said;
            EXPECT_EQ(words[0].text, c.heardAs);
            // With the added floor, 30 ms beside de+m3's "Nächster Satz" carry
            // speech, far under the limit.
            EXPECT_LE(words[0].speechBesideMs, settings == &defaults ? 30U : 0U)
                << c.voice << " " << c.said;
        }
    }
}

// Words said by espeak-ng voices, each 2 s into a faint white floor, as the
// evaluation set places its near-miss words.
class FloorPlacement {
public:
    FloorPlacement()
    {
        const std::string floorFile = m_dir.file("floor.wav");
        if (tf::test::makeNoise("white", 5, floorFile))
            m_floor = tf::speech::readWaveFile(floorFile);
    }

    // Empty when it cannot be made.
    std::vector<std::int16_t> placed(const std::string& voice, int wordsPerMinute,
                                     const std::string& text) const
    {
        const std::string said = m_dir.file(voice + text + ".wav");
        const std::string trimmed = m_dir.file(voice + text + "-trimmed.wav");
        if (m_floor.empty() || !tf::test::speakEspeak(voice, wordsPerMinute, text, said) ||
            !tf::test::trimmed(said, trimmed))
            return {};
        return tf::test::placeInNoise(tf::speech::readWaveFile(trimmed), m_floor,
                                      {.leadSeconds = 2.0});
    }

private:
    tf::test::TempDir m_dir;
    std::vector<std::int16_t> m_floor;
};

// A word whose rest the decoder took for silence beside a command is no
// command ("Stopfen" heard as Stopp, its "-fen" decaying as speech into the
// quiet); the decay of a command's own last sound is far shorter and leaves
// it heard.
TEST(RecognizerSpeechInTheQuiet, AWordWhoseRestIsTakenForSilenceIsNone)
{
    struct Case {
        const char* voice;
        int wordsPerMinute;
        const char* said;
    };
    const FloorPlacement placement;
    const auto placed = [&](const Case& c) {
        return placement.placed(c.voice, c.wordsPerMinute, c.said);
    };
    const tf::speech::RecognizerSettings defaults = tf::speech::defaultRecognizerSettings();
    const auto limit = static_cast<std::uint32_t>(defaults.maxSpeechInQuietBesideMs);
    tf::speech::RecognizerSettings noLimit = defaults;
    noLimit.maxSpeechInQuietBesideMs = -1;
    const Case nearMisses[] = {{"de", 175, "Stopfen"}, {"de+m7", 175, "Stopfen"}};
    for (const Case& c : nearMisses) {
        const auto audio = placed(c);
        ASSERT_FALSE(audio.empty());
        const auto unlimited = hear(noLimit, germanCommands, audio);
        ASSERT_EQ(tf::test::textsOf(unlimited), std::vector<std::string>{"Stopp"}) << c.voice;
        EXPECT_GT(unlimited[0].speechInQuietBesideMs, limit) << c.voice;
        EXPECT_EQ(unlimited[0].speechBesideMs, 0U) << c.voice; // no garbage beside it
        EXPECT_TRUE(hear(defaults, germanCommands, audio).empty()) << c.voice;
    }
    const Case commands[] = {
        {"de", 175, "Stopp"}, {"de+m7", 175, "Pause"}, {"de", 175, "Zurückspulen"}};
    for (const Case& c : commands) {
        const auto audio = placed(c);
        ASSERT_FALSE(audio.empty());
        const auto words = hear(defaults, germanCommands, audio);
        ASSERT_EQ(tf::test::textsOf(words), std::vector<std::string>{c.said}) << c.voice;
        EXPECT_LE(words[0].speechInQuietBesideMs, 50U) << c.voice << " " << c.said;
    }
}

// A German word said by an espeak-ng voice, for the checks on a squeezed
// vowel.
struct SqueezedVowelCase {
    const char* voice;
    int wordsPerMinute;
    const char* said;
    const char* heardAs; // without the check
};

// Near misses are heard as heardAs with field at three frames when the check
// only measures (measuring), and as nothing with the defaults; commands are
// heard with the defaults, field either 0 (notChecked says they are not
// aligned) or at least minFrames.
void expectSqueezedVowelDropped(const tf::speech::RecognizerSettings& measuring,
                                int tf::speech::RecognizedWord::*field,
                                std::span<const SqueezedVowelCase> nearMisses,
                                std::span<const SqueezedVowelCase> commands,
                                const std::function<bool(const std::string&)>& notChecked,
                                int minFrames)
{
    const FloorPlacement placement;
    const tf::speech::RecognizerSettings defaults = tf::speech::defaultRecognizerSettings();
    for (const SqueezedVowelCase& c : nearMisses) {
        const auto audio = placement.placed(c.voice, c.wordsPerMinute, c.said);
        ASSERT_FALSE(audio.empty());
        const auto heard = hear(measuring, germanCommands, audio);
        ASSERT_EQ(tf::test::textsOf(heard), std::vector<std::string>{c.heardAs}) << c.voice;
        EXPECT_EQ(heard[0].*field, 3) << c.voice;
        EXPECT_TRUE(hear(defaults, germanCommands, audio).empty()) << c.voice << " " << c.said;
    }
    for (const SqueezedVowelCase& c : commands) {
        const auto audio = placement.placed(c.voice, c.wordsPerMinute, c.said);
        ASSERT_FALSE(audio.empty());
        const auto heard = hear(defaults, germanCommands, audio);
        ASSERT_EQ(tf::test::textsOf(heard), std::vector<std::string>{c.heardAs}) << c.voice;
        if (notChecked(c.said))
            EXPECT_EQ(heard[0].*field, 0) << c.said;
        else
            EXPECT_GE(heard[0].*field, minFrames) << c.voice << " " << c.said;
    }
}

bool isPhrase(const std::string& said)
{
    return said.find(' ') != std::string::npos;
}

// A command of several words whose last word was not said is no command: the
// first word alone ("Voriges", "Nächste") is heard as Voriger Satz or
// Nächster Satz with the vowel of "Satz" squeezed to the three frames a
// phone takes at the least. Said whole, the vowel takes far more.
TEST(RecognizerLastWordVowel, APhraseWithoutItsLastWordIsNone)
{
    // Aligned, but nothing is squeezed below one frame: only measures.
    tf::speech::RecognizerSettings measuring = tf::speech::defaultRecognizerSettings();
    measuring.minLastWordVowelFrames = 1;
    const SqueezedVowelCase nearMisses[] = {{"de+f4", 175, "Voriges", "Voriger Satz"},
                                            {"de+m2", 200, "Voriges", "Voriger Satz"}};
    // One word: nothing to align.
    const SqueezedVowelCase commands[] = {{"de+f4", 175, "Voriger Satz", "Voriger Satz"},
                                          {"de+m2", 200, "Nächster Satz", "Nächster Satz"},
                                          {"de", 175, "Stopp", "Stopp"}};
    expectSqueezedVowelDropped(
        measuring, &tf::speech::RecognizedWord::lastWordVowelFrames, nearMisses, commands,
        [](const std::string& said) { return !isPhrase(said); }, 6);
}

// A word that lacks a one-word command's first syllable ("Spielen") or
// begins with another one is heard as the command with its first vowel
// squeezed to the three frames a phone takes at the least; said whole, the
// command's first vowel takes more.
TEST(RecognizerFirstVowel, AWordWithoutTheFirstSyllableIsNone)
{
    // Aligned, but no vowel takes fewer than three frames: only measures.
    tf::speech::RecognizerSettings measuring = tf::speech::defaultRecognizerSettings();
    measuring.minFirstVowelFrames = 1;
    const SqueezedVowelCase nearMisses[] = {{"de", 175, "Spielen", "Abspielen"},
                                            {"de+f2", 175, "Spielen", "Abspielen"}};
    // Several words: their last word is checked, not the first vowel.
    const SqueezedVowelCase commands[] = {{"de", 175, "Abspielen", "Abspielen"},
                                          {"de+f2", 175, "Aufnehmen", "Aufnehmen"},
                                          {"de+m2", 200, "Nächster Satz", "Nächster Satz"}};
    expectSqueezedVowelDropped(measuring, &tf::speech::RecognizedWord::firstVowelFrames, nearMisses,
                               commands, isPhrase, 4);
}

// With the commands' phonetic neighbours in the grammar, a word a phone or two
// away from a command, with nothing beside it, is heard as a neighbour and
// runs nothing; the command itself is still heard, said at once or after a
// pause.
TEST(RecognizerNeighbours, AWordAPhoneAwayIsNoneTheCommandIsHeard)
{
    struct Case {
        const char* voice;
        const char* said;
        const char* command; // what the word is heard as without neighbours
    };
    const Case cases[] = {{"kal16", "toward", "record"}, {"slt", "report", "record"}};
    tf::test::TempDir dir;
    // Without the first-vowel check, which rejects kal16's "toward" by
    // itself (its first vowel squeezed to three frames): the neighbours are
    // shown on their own.
    tf::speech::RecognizerSettings without = tf::speech::defaultRecognizerSettings();
    without.minFirstVowelFrames = 0;
    tf::speech::RecognizerSettings with = without;
    with.neighbourWeight = 0.001;
    with.neighbourKinds = {.plosives = true, .deletions = true};
    const auto afterQuiet = [&](const char* voice, const std::string& word, double seconds) {
        const std::string raw = dir.file(std::string(voice) + word + ".wav");
        const std::string file =
            dir.file(std::string(voice) + word + std::to_string(seconds) + ".wav");
        if (!tf::test::speakEnglish(voice, word, raw) || !tf::test::afterQuiet(raw, seconds, file))
            return std::vector<std::int16_t>{};
        return tf::speech::readWaveFile(file);
    };
    for (const Case& c : cases) {
        const auto nearMiss = afterQuiet(c.voice, c.said, 2.0);
        ASSERT_FALSE(nearMiss.empty());
        const auto heard = hear(without, englishCommands, nearMiss);
        ASSERT_EQ(heard.size(), 1U) << c.voice << " " << c.said;
        EXPECT_EQ(heard[0].text, c.command);
        EXPECT_TRUE(hear(with, englishCommands, nearMiss).empty()) << c.voice << " " << c.said;
        for (const double quiet : {0.3, 5.0}) {
            const auto command = afterQuiet(c.voice, c.command, quiet);
            ASSERT_FALSE(command.empty());
            const auto words = hear(with, englishCommands, command);
            ASSERT_EQ(words.size(), 1U) << c.voice << " " << c.command << " after " << quiet;
            EXPECT_EQ(words[0].text, c.command);
        }
    }
}

// The everyday words that compete with the commands leave out whatever the
// user made a command: a command that is such a word, or a part of one, is
// heard as itself.
TEST(RecognizerFillerWords, ACommandThatIsAnEverydayWordIsStillHeard)
{
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    // Each filler word a little likelier than a command: one pronounced as
    // a command would win over it.
    settings.fillerWeight = 200.0;
    for (const char* word : {"water", "good morning"}) {
        const std::vector<std::int16_t> audio = spokenEnglish(dir, "slt", word);
        ASSERT_FALSE(audio.empty());
        const auto words = hear(settings, {"play", "stop", word}, audio);
        ASSERT_EQ(words.size(), 1U) << word;
        EXPECT_EQ(words[0].text, word);
    }
}

TEST(GermanPronunciation, RulesGiveTheModelsPhones)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Schule", "SH UW L AH"},
        {"spielen", "SH P IY L AH N"},
        {"Haus", "HH AW S"},
        {"Bach", "B AA HH"},
        {"ich", "IH SH"},
        {"Straße", "SH T R AA S AH"},
        {"Zeit", "T S AY T"},
        {"Wald", "V AA L T"},
        {"Neu Start", "N OY SH T AA R T"},
        {"42", ""},
    };
    for (const auto& [word, phones] : cases)
        EXPECT_EQ(tf::speech::germanPronunciation(word), phones) << word;
    EXPECT_EQ(tf::speech::knownPronunciations("Stopp").front(), "SH T AO P");
    EXPECT_TRUE(tf::speech::knownPronunciations("stopp").empty());
}

// The last word of a phrase found at its end by its own pronunciations; a
// vowel said otherwise still fits, a consonant does not.
TEST(LastWordLength, FindsTheLastWordsPhonesAtTheEnd)
{
    struct Case {
        const char* phrase;
        std::vector<std::string> forms;
        std::size_t length;
    };
    const Case cases[] = {
        {"F OW R IH G AH Z AA T S", {"Z AA T S"}, 4},
        {"F AO R IH G ER Z AE T S", {"Z AA T S"}, 4},   // another vowel
        {"N EH K S T P IY S", {"P IH S", "P IY S"}, 3}, // the second form fits
        {"F AA S T F AO W AH D", {"F AO R W ER D"}, 0}, // an r left out
        {"N EH K S T P IY Z", {"P IY S"}, 0},           // another consonant
        {"Z AA T S", {"Z AA T S"}, 0},                  // nothing before it
        {"F OW R IH G AH Z AA T S", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tf::speech::lastWordLength(c.phrase, c.forms), c.length) << c.phrase;
}

// "fast forward" with the open a and no r, and "stop" with the rounded o, as
// British, Scottish, Caribbean and New York speakers say them: the
// dictionary's American forms alone missed these tuning voices.
TEST(EnglishAccents, CommandsSaidInOtherAccentsAreHeard)
{
    struct Case {
        const char* voice;
        int wordsPerMinute;
        const char* word;
    };
    const Case cases[] = {{"en-gb-scotland", 165, "fast forward"},
                          {"en-029", 170, "fast forward"},
                          {"en-us-nyc+f2", 150, "stop"}};
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    for (const Case& c : cases) {
        const std::string raw = dir.file(std::string(c.voice) + ".wav");
        const std::string file = dir.file(std::string(c.voice) + "-quiet.wav");
        ASSERT_TRUE(tf::test::speakEspeak(c.voice, c.wordsPerMinute, c.word, raw));
        ASSERT_TRUE(tf::test::afterQuiet(raw, 2.0, file));
        const auto words = hear(settings, englishCommands, tf::speech::readWaveFile(file));
        ASSERT_EQ(words.size(), 1U) << c.voice;
        EXPECT_EQ(words[0].text, c.word) << c.voice;
    }

    // The variants come beside the dictionary's form, whatever the case.
    tf::speech::Recognizer recognizer(settings);
    const auto has = [&recognizer](const std::string& word, const std::string& phones) {
        const std::vector<std::string> all = recognizer.pronunciations(word);
        return std::find(all.begin(), all.end(), phones) != all.end();
    };
    EXPECT_TRUE(has("Fast Forward", "F AA S T F AO W AH D"));
    EXPECT_TRUE(has("Fast Forward", "F AE S T F AO R W ER D"));
    EXPECT_TRUE(has("STOP", "S T AO P"));
}

// One consonant changed within its broad class (a plosive for one of the same
// voicing), a vowel for a vowel, or one consonant left out; never a command's
// own pronunciation, each neighbour once.
TEST(PhoneNeighbours, OneChangeWithinTheClassNeverACommand)
{
    using tf::speech::NeighbourKinds;
    using tf::speech::phoneNeighbours;
    const auto has = [](const std::vector<std::string>& list, const std::string& phones) {
        return std::find(list.begin(), list.end(), phones) != list.end();
    };
    const std::vector<std::string> play = {"P L EY"};
    const NeighbourKinds all{
        .vowels = true, .plosives = true, .otherConsonants = true, .deletions = true};
    const std::vector<std::string> near = phoneNeighbours(play, all);
    for (const char* phones : {"K L EY", "T L EY", "P R EY", "P L AY", "P L IY", "L EY", "P EY"})
        EXPECT_TRUE(has(near, phones)) << phones;
    // Not a neighbour: the command, another class (a glide for a liquid, a
    // fricative or a voiced plosive for a voiceless one), a vowel left out,
    // two changes, insertions.
    for (const char* phones : {"P L EY", "P W EY", "F L EY", "B L EY", "P N EY", "P L", "K R EY",
                               "EY", "P L EY S", "S P L EY"})
        EXPECT_FALSE(has(near, phones)) << phones;
    EXPECT_TRUE(std::is_sorted(near.begin(), near.end()));
    EXPECT_EQ(std::adjacent_find(near.begin(), near.end()), near.end());
    // 14 vowels, 2 plosives, 1 liquid, 2 consonants left out.
    EXPECT_EQ(near.size(), 19U);

    const struct {
        NeighbourKinds kinds;
        const char* present;
        const char* absent;
    } kinds[] = {
        {{.vowels = true}, "P L AY", "K L EY"},
        {{.plosives = true}, "K L EY", "P R EY"},
        {{.otherConsonants = true}, "P R EY", "K L EY"},
        {{.deletions = true}, "L EY", "K L EY"},
        {{.edgeInsertions = true}, "S P L EY", "L EY"},
        {{.edgeInsertions = true}, "P L EY Z", "P L EY HH"},
        {{.plosives = true, .otherConsonants = true, .edgesOnly = true}, "K L EY", "P R EY"},
    };
    for (const auto& k : kinds) {
        const std::vector<std::string> some = phoneNeighbours(play, k.kinds);
        EXPECT_TRUE(has(some, k.present)) << k.present;
        EXPECT_FALSE(has(some, k.absent)) << k.absent;
    }
    // Affricates and fricatives are classes apart; HH is changed for nothing.
    const std::vector<std::string> stop = phoneNeighbours({"SH T AO P", "HH AW S"}, all);
    EXPECT_TRUE(has(stop, "S T AO P"));
    EXPECT_FALSE(has(stop, "CH T AO P"));
    EXPECT_FALSE(has(stop, "F AW S"));
    EXPECT_TRUE(has(stop, "AW S"));

    // A neighbour of one command that is another's pronunciation (or another
    // pronunciation of the same) is left out; two-phone words keep both phones.
    const std::vector<std::string> two = phoneNeighbours({"S T AA P", "S T AO P", "T AA P"}, all);
    EXPECT_FALSE(has(two, "S T AO P"));
    EXPECT_FALSE(has(two, "T AA P"));
    EXPECT_TRUE(has(two, "S T AA"));
    const std::vector<std::string> short_ = phoneNeighbours({"T AA"}, all);
    EXPECT_TRUE(has(short_, "K AA"));
    EXPECT_FALSE(has(short_, "AA"));
    EXPECT_TRUE(phoneNeighbours({}, all).empty());
}

std::vector<unsigned char> wave(unsigned rate, unsigned channels, unsigned bits,
                                const std::vector<unsigned char>& data, unsigned encoding = 1)
{
    return tf::test::ByteBuilder()
        .text("RIFF")
        .u32le(static_cast<std::uint32_t>(36 + data.size()))
        .text("WAVE")
        .text("fmt ")
        .u32le(16)
        .u16le(encoding)
        .u16le(channels)
        .u32le(rate)
        .u32le(rate * channels * bits / 8)
        .u16le(channels * bits / 8)
        .u16le(bits)
        .text("data")
        .u32le(static_cast<std::uint32_t>(data.size()))
        .append(data);
}

// The extensible form, whose real encoding sits in its sub-format.
std::vector<unsigned char> extensibleWave(unsigned bits, unsigned subFormat,
                                          const std::vector<unsigned char>& data)
{
    tf::test::ByteBuilder b;
    b.text("RIFF")
        .u32le(static_cast<std::uint32_t>(60 + data.size()))
        .text("WAVE")
        .text("fmt ")
        .u32le(40)
        .u16le(0xFFFE)
        .u16le(1)
        .u32le(16000)
        .u32le(16000 * bits / 8)
        .u16le(bits / 8)
        .u16le(bits)
        .u16le(22)
        .u16le(bits)
        .u32le(4)
        .u16le(subFormat);
    for (int i = 0; i < 14; ++i)
        b.bytes({0});
    return b.text("data").u32le(static_cast<std::uint32_t>(data.size())).append(data);
}

TEST(WaveFile, ReadsMixesDownAndResamples)
{
    tf::test::TempDir dir;
    // Stereo: left 1000, right 3000 → mono 2000.
    tf::test::writeFileBytes(dir.file("stereo.wav"),
                             wave(16000, 2, 16, tf::test::ByteBuilder().u16le(1000).u16le(3000)));
    EXPECT_EQ(tf::speech::readWaveFile(dir.file("stereo.wav")), std::vector<std::int16_t>{2000});

    // 32 kHz halves the sample count.
    std::vector<unsigned char> samples(std::size_t{2} * 320, 0);
    tf::test::writeFileBytes(dir.file("32k.wav"), wave(32000, 1, 16, samples));
    EXPECT_EQ(tf::speech::readWaveFile(dir.file("32k.wav")).size(), 160U);

    // A data size beyond the file's end is cut to what is there.
    auto truncated = wave(16000, 1, 16, {1, 0, 2, 0});
    truncated.resize(truncated.size() - 2);
    tf::test::writeFileBytes(dir.file("cut.wav"), truncated);
    EXPECT_EQ(tf::speech::readWaveFile(dir.file("cut.wav")), std::vector<std::int16_t>{1});
}

TEST(WaveFile, TakesTheExtensibleFormOf16BitPcm)
{
    tf::test::TempDir dir;
    tf::test::writeFileBytes(dir.file("ext.wav"),
                             extensibleWave(16, 1, tf::test::ByteBuilder().u16le(7)));
    EXPECT_EQ(tf::speech::readWaveFile(dir.file("ext.wav")), std::vector<std::int16_t>{7});
}

// Every refusal names the file's problem and what is taken instead.
TEST(WaveFile, RejectsWhatItCannotReadAndSaysWhy)
{
    tf::test::TempDir dir;
    const std::vector<unsigned char> four = {1, 2, 3, 4};
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"8bit.wav", wave(16000, 1, 8, {1, 2}), "8-bit PCM is not taken"},
        {"24bit.wav", wave(16000, 1, 24, {1, 2, 3}), "24-bit PCM is not taken"},
        {"float.wav", wave(16000, 1, 32, four, 3), "32-bit floating point is not taken"},
        {"alaw.wav", wave(8000, 1, 8, {1, 2}, 6), "A-law is not taken"},
        {"extfloat.wav", extensibleWave(32, 3, four), "32-bit floating point is not taken"},
        {"rate.wav", wave(1000, 1, 16, {1, 2}), "1000 Hz is not taken"},
        {"text.wav", tf::test::ByteBuilder().text("hello world, no wave"), "not a RIFF WAVE"},
        {"empty.wav", {}, "not a RIFF WAVE"},
        {"nodata.wav", tf::test::ByteBuilder().text("RIFF").u32le(4).text("WAVE"), "no audio data"},
    };
    for (const auto& c : cases) {
        tf::test::writeFileBytes(dir.file(c.name), c.bytes);
        try {
            tf::speech::readWaveFile(dir.file(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const tf::speech::WaveFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
            EXPECT_NE(message.find(tf::speech::acceptedAudioFiles), std::string::npos) << message;
        }
    }
    EXPECT_THROW(tf::speech::readWaveFile(dir.file("missing.wav")), tf::speech::WaveFileError);
}

} // namespace
