// The real engine end to end: synthesised speech in a WAV file, recognised
// through VoiceType. The recogniser is deterministic, so the results are
// pinned.

#include "speech_audio.hpp"
#include "voice_harness.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::vector<QString> englishWords = {
    "play", "record", "pause", "stop", "fast forward", "rewind", "next piece", "previous piece"};
const std::vector<QString> germanWords = {"Abspielen",     "Aufnehmen",   "Pause",
                                          "Stopp",         "Vorspulen",   "Zurückspulen",
                                          "Nächster Satz", "Voriger Satz"};

const std::vector<std::string> englishSentences = {
    "The player walked across the stage.",  "Look at the display on the wall.",
    "See you next week at the office.",     "The weather is nice today, isn't it?",
    "Please send me the report by Friday.", "My brother plays the piano every evening."};
const std::vector<std::string> germanSentences = {
    "Das Wetter ist heute sehr schön.",        "Der Spieler ging langsam über die Bühne.",
    "Wir sehen uns nächste Woche im Büro.",    "Bitte schick mir den Bericht bis Freitag.",
    "Mein Bruder spielt jeden Abend Klavier.", "Die Aufnahme der Zeugen dauerte lange."};

struct Voice {
    const char* language; // "en" or "de"
    const char* name;     // flite or espeak-ng voice
    // What the engine recognises when the eight words are said one by one:
    // the word, or "" where this voice's rendering is missed.
    std::vector<std::string> expected;
    // What it recognises in one file holding the eight words with pauses.
    std::vector<std::string> inOneFile;
};

std::string nameOf(const ::testing::TestParamInfo<Voice>& info)
{
    std::string name = std::string(info.param.language) + "_" + info.param.name;
    for (char& c : name)
        if (c == '+')
            c = '_';
    return name;
}

class SpokenCommands : public ::testing::TestWithParam<Voice> {
protected:
    const std::vector<QString>& vocabulary() const
    {
        return std::string(GetParam().language) == "en" ? englishWords : germanWords;
    }
    bool speak(const std::string& text, const std::string& file) const
    {
        return std::string(GetParam().language) == "en"
                   ? tf::test::speakEnglish(GetParam().name, text, file)
                   : tf::test::speakGerman(GetParam().name, text, file);
    }
    tf::test::TempDir dir;
};

TEST_P(SpokenCommands, EachWordAloneIsRecognisedAsItself)
{
    std::vector<std::string> recognised;
    int hits = 0;
    for (std::size_t i = 0; i < vocabulary().size(); ++i) {
        const std::string word = vocabulary()[i].toStdString();
        // A word said alone, with the pauses a recording has around it.
        const std::string spoken = dir.file("spoken" + std::to_string(i) + ".wav");
        const std::string file = dir.file("word" + std::to_string(i) + ".wav");
        ASSERT_TRUE(speak(word, spoken)) << "speech synthesis failed";
        ASSERT_TRUE(tf::test::joinWithPauses({spoken}, 1.0, file));
        const tf::test::Recognition r = tf::test::recognizeFile(file, vocabulary());
        ASSERT_TRUE(r.opened) << "libsmapi.so was not found beside libtfvt.so";
        ASSERT_FALSE(r.timedOut);
        recognised.push_back(r.words.empty() ? "" : r.words.front());
        EXPECT_LE(r.words.size(), 1U) << word;
        hits += r.words.size() == 1 && r.words.front() == word ? 1 : 0;
    }
    std::string list;
    for (const std::string& w : recognised)
        list += "\"" + w + "\", ";
    std::printf("accuracy %s %s: %d of %zu words: %s\n", GetParam().language, GetParam().name, hits,
                vocabulary().size(), list.c_str());
    EXPECT_THAT(recognised, ElementsAreArray(GetParam().expected));
}

TEST_P(SpokenCommands, SeveralWordsInOneFileAreRecognisedInOrder)
{
    std::vector<std::string> files;
    for (std::size_t i = 0; i < vocabulary().size(); ++i) {
        files.push_back(dir.file("word" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(speak(vocabulary()[i].toStdString(), files.back()));
    }
    ASSERT_TRUE(tf::test::joinWithPauses(files, 1.0, dir.file("all.wav")));
    const tf::test::Recognition r = tf::test::recognizeFile(dir.file("all.wav"), vocabulary());
    ASSERT_TRUE(r.opened);
    ASSERT_FALSE(r.timedOut);
    std::string list;
    for (const std::string& w : r.words)
        list += "\"" + w + "\", ";
    std::printf("in one file %s %s: %zu of %zu words: %s\n", GetParam().language, GetParam().name,
                r.words.size(), vocabulary().size(), list.c_str());
    EXPECT_THAT(r.words, ElementsAreArray(GetParam().inOneFile));
}

TEST_P(SpokenCommands, SpeechWithoutCommandWordsYieldsNone)
{
    const auto& sentences =
        std::string(GetParam().language) == "en" ? englishSentences : germanSentences;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        files.push_back(dir.file("sentence" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(speak(sentences[i], files.back()));
    }
    ASSERT_TRUE(tf::test::joinWithPauses(files, 0.7, dir.file("talk.wav")));
    const tf::test::Recognition r = tf::test::recognizeFile(dir.file("talk.wav"), vocabulary());
    ASSERT_TRUE(r.opened);
    ASSERT_FALSE(r.timedOut);
    std::printf("false alarms %s %s: %zu in %.1f s of speech\n", GetParam().language,
                GetParam().name, r.words.size(), tf::test::durationSeconds(dir.file("talk.wav")));
    EXPECT_THAT(r.words, IsEmpty());
}

const std::vector<std::string> allEnglish = {
    "play", "record", "pause", "stop", "fast forward", "rewind", "next piece", "previous piece"};

INSTANTIATE_TEST_SUITE_P(English, SpokenCommands,
                         ::testing::Values(Voice{"en", "kal16", allEnglish, allEnglish},
                                           Voice{"en", "awb", allEnglish, allEnglish},
                                           Voice{"en", "rms", allEnglish, allEnglish},
                                           Voice{"en", "slt", allEnglish, allEnglish}),
                         nameOf);

const std::vector<std::string> allGerman = {"Abspielen",     "Aufnehmen",   "Pause",
                                            "Stopp",         "Vorspulen",   "Zurückspulen",
                                            "Nächster Satz", "Voriger Satz"};

// espeak's formant voices are a hard stimulus for the English acoustic model:
// a word is missed now and then, none is mistaken for another.
INSTANTIATE_TEST_SUITE_P(German, SpokenCommands,
                         ::testing::Values(Voice{"de", "de", allGerman, allGerman},
                                           Voice{"de", "de+m3", allGerman, allGerman},
                                           Voice{"de", "de+f2", allGerman, allGerman},
                                           Voice{"de", "de+f4", allGerman, allGerman}),
                         nameOf);

// The first command after the engine has listened to a quiet room for a while
// is heard as well as one said at once, in both languages.
TEST(QuietBeforeTheCommand, TheSameWordIsHeardAfterAnyLengthOfQuiet)
{
    struct Case {
        const char* language;
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"en", "awb", "stop"},
                          {"en", "kal16", "previous piece"},
                          {"de", "de+f4", "Zurückspulen"},
                          {"de", "de", "Stopp"}};
    tf::test::TempDir dir;
    for (const Case& c : cases) {
        const bool english = std::string(c.language) == "en";
        const std::string spoken = dir.file(std::string(c.voice) + c.word + ".wav");
        ASSERT_TRUE(english ? tf::test::speakEnglish(c.voice, c.word, spoken)
                            : tf::test::speakGerman(c.voice, c.word, spoken));
        for (const double quiet : {0.3, 5.0, 30.0}) {
            const std::string file = spoken + std::to_string(quiet) + ".wav";
            ASSERT_TRUE(tf::test::afterQuiet(spoken, quiet, file));
            const tf::test::Recognition r =
                tf::test::recognizeFile(file, english ? englishWords : germanWords);
            ASSERT_TRUE(r.opened);
            ASSERT_FALSE(r.timedOut);
            EXPECT_THAT(r.words, ElementsAreArray({std::string(c.word)}))
                << c.voice << ", " << quiet << " s of quiet before the word";
        }
    }
}

// The decoder's search, ending an utterance whose last frame falls inside a
// word, found no word end that led into the grammar's final state and gave no
// hypothesis at all: espeak-ng's Caribbean English (a tune voice) lost
// "record" and "pause" that way among the eight words 1.5 s apart. Any word
// may end an utterance now. Its "play" ends in a long glide out of the
// diphthong, heard as a garbage UW: the command's own sound, not speech beside
// it that would make it part of a longer word.
TEST(SpokenCommandsInOneFile, AnUtteranceEndingInsideAWordKeepsItsCommand)
{
    tf::test::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < englishWords.size(); ++i) {
        files.push_back(dir.file("word" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(
            tf::test::speakEspeak("en-029", 170, englishWords[i].toStdString(), files.back()));
    }
    ASSERT_TRUE(tf::test::joinWithPauses(files, 1.5, dir.file("all.wav")));
    const tf::test::Recognition r = tf::test::recognizeFile(dir.file("all.wav"), englishWords);
    ASSERT_TRUE(r.opened);
    ASSERT_FALSE(r.timedOut);
    EXPECT_THAT(r.words, ElementsAreArray({"play", "record", "pause", "stop", "fast forward",
                                           "rewind", "next piece", "previous piece"}));
}

// espeak-ng's American "play" glides out of its EY into two close vowels
// (heard as UW, then IY): both are the end of the word, so neither counts as
// a garbage word that would make the utterance speech holding no command.
TEST(QuietBeforeTheCommand, AGlideOfSeveralPhonesEndsTheCommand)
{
    tf::test::TempDir dir;
    const std::string spoken = dir.file("play.wav");
    ASSERT_TRUE(tf::test::speakEspeak("en-us", 160, "play", spoken));
    for (const double quiet : {0.3, 5.0}) {
        const std::string file = spoken + std::to_string(quiet) + ".wav";
        ASSERT_TRUE(tf::test::afterQuiet(spoken, quiet, file));
        const tf::test::Recognition r = tf::test::recognizeFile(file, englishWords);
        ASSERT_TRUE(r.opened);
        ASSERT_FALSE(r.timedOut);
        EXPECT_THAT(r.words, ElementsAreArray({"play"})) << quiet << " s of quiet before the word";
    }
}

// An input of exact zeros before the word (a muted or gated microphone) gave
// the front end frames without energy, and the first sounds of these voices'
// words were taken for silence.
TEST(QuietBeforeTheCommand, AWordAfterDigitalSilenceIsHeard)
{
    struct Case {
        const char* voice;
        int wordsPerMinute;
        const char* word;
    };
    const Case cases[] = {{"en+m2", 195, "record"},
                          {"en-gb-scotland", 165, "pause"},
                          {"de+m7", 160, "Aufnehmen"},
                          {"de+m3", 175, "Stopp"}};
    tf::test::TempDir dir;
    for (const Case& c : cases) {
        const std::string spoken = dir.file(std::string(c.voice) + c.word + ".wav");
        ASSERT_TRUE(tf::test::speakEspeak(c.voice, c.wordsPerMinute, c.word, spoken));
        const std::string file = spoken + ".silence.wav";
        ASSERT_TRUE(tf::test::afterDigitalSilence(spoken, 5, file));
        const bool english = !tf::test::isGermanVoice(c.voice);
        const tf::test::Recognition r =
            tf::test::recognizeFile(file, english ? englishWords : germanWords);
        ASSERT_TRUE(r.opened);
        ASSERT_FALSE(r.timedOut);
        EXPECT_THAT(r.words, ElementsAreArray({std::string(c.word)})) << c.voice;
    }
}

TEST(SpokenNothing, SilenceAndNoiseYieldNoWords)
{
    tf::test::TempDir dir;
    for (const char* kind : {"silence", "white", "pink", "brown"}) {
        const std::string file = dir.file(std::string(kind) + ".wav");
        ASSERT_TRUE(tf::test::makeNoise(kind, 5, file));
        const tf::test::Recognition r = tf::test::recognizeFile(file, englishWords);
        ASSERT_TRUE(r.opened);
        ASSERT_FALSE(r.timedOut);
        EXPECT_THAT(r.words, IsEmpty()) << kind;
    }
}

// Two commands said in one breath, with no silence between them, are taken
// for ordinary speech: talk that happens to fit two commands back to back
// must not run them.
TEST(SpokenCommandsRunTogether, TwoCommandsWithoutAPauseYieldNone)
{
    tf::test::TempDir dir;
    for (const char* voice : {"de", "de+m3", "de+f2", "de+f4"}) {
        const std::string file = dir.file(std::string(voice) + ".wav");
        ASSERT_TRUE(tf::test::speakGerman(voice, "Pause Voriger Satz", file));
        const tf::test::Recognition r = tf::test::recognizeFile(file, germanWords);
        ASSERT_TRUE(r.opened);
        ASSERT_FALSE(r.timedOut);
        EXPECT_THAT(r.words, IsEmpty()) << voice;
    }
}

TEST(SpokenCommandsSwitch, ARedefinedVocabularyListensForTheNewWords)
{
    tf::test::TempDir dir;
    ASSERT_TRUE(tf::test::speakEnglish("slt", "stop", dir.file("stop.wav")));
    // "stop" is not among these words: nothing is recognised.
    const tf::test::Recognition r =
        tf::test::recognizeFile(dir.file("stop.wav"), {"play", "record", "rewind"});
    ASSERT_TRUE(r.opened);
    EXPECT_THAT(r.words, IsEmpty());
}

} // namespace
