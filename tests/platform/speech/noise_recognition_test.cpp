// Words in noise through the recogniser, with and without its noise
// suppressor: made on the spot with a tuning voice and sox's noise.

#include "recognizer.hpp"
#include "recognizer_audio.hpp"
#include "speech_audio.hpp"

#include "tfsupport/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A word said by a tuning voice at -20 dB RMS of full scale, after lead
// seconds of noise and before a second of it, the noise snrDb below the word
// (as the evaluation set places words in noise).
std::vector<std::int16_t> wordInNoise(const tf::test::TempDir& dir, const std::string& voice,
                                      const std::string& word, const std::string& noise,
                                      double snrDb, double lead)
{
    // An RMS of 3277 exactly, the level these cases were measured at: awb's
    // "rewind" half a second into pink noise lies so near the edge for a
    // full share per pronunciation that 0.0005 dB less is heard.
    const double speechDb = 20 * std::log10(3277.0 / 32768);
    return tf::test::placedWord(
        dir, voice, word, noise, 10,
        {.leadSeconds = lead, .speechDb = speechDb, .noiseDb = speechDb - snrDb});
}

std::vector<std::string> heardWords(tf::speech::Recognizer& recognizer,
                                    const std::vector<std::int16_t>& audio)
{
    return tf::test::textsOf(tf::test::heard(recognizer, audio));
}

using tf::test::englishCommands;
using tf::test::germanCommands;

// A recogniser for each language ("en", "de") with each of two settings,
// under the language's name followed by "+" (first) or "-" (second).
std::map<std::string, std::unique_ptr<tf::speech::Recognizer>>
recognizersFor(const tf::speech::RecognizerSettings& plus,
               const tf::speech::RecognizerSettings& minus)
{
    std::map<std::string, std::unique_ptr<tf::speech::Recognizer>> recognizers;
    for (const char* language : {"en", "de"})
        for (const bool first : {true, false}) {
            auto r = std::make_unique<tf::speech::Recognizer>(first ? plus : minus);
            r->setCommands(std::string(language) == "en" ? englishCommands : germanCommands);
            recognizers[std::string(language) + (first ? "+" : "-")] = std::move(r);
        }
    return recognizers;
}

// The word is heard by the language's first recogniser and nothing by its
// second.
void expectHeardOnlyByFirst(
    std::map<std::string, std::unique_ptr<tf::speech::Recognizer>>& recognizers,
    const std::string& language, const std::vector<std::int16_t>& audio, const std::string& word,
    const std::string& label)
{
    EXPECT_EQ(heardWords(*recognizers[language + "+"], audio), std::vector<std::string>{word})
        << label;
    EXPECT_EQ(heardWords(*recognizers[language + "-"], audio), std::vector<std::string>{}) << label;
}

// Words in noise that the recogniser hears only with the suppressor: said
// half a second after the noise began (without it, the decoder hears that
// half second as garbage phones in the word's own utterance), or in white
// noise (misspelt as other phones without it).
TEST(RecognizerNoiseSuppression, WordsInNoiseAreHeardThatWereMissedWithoutIt)
{
    struct Case {
        const char* noise;
        double lead;
        const char* language;
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"pink", 0.5, "en", "slt", "play"},
                          {"pink", 0.5, "en", "slt", "rewind"},
                          {"pink", 0.5, "en", "kal16", "pause"},
                          {"pink", 0.5, "de", "de+f2", "Zurückspulen"},
                          {"pink", 0.5, "de", "de+f2", "Nächster Satz"},
                          {"white", 3.0, "en", "slt", "rewind"},
                          {"white", 3.0, "en", "slt", "next piece"},
                          {"white", 3.0, "en", "rms", "play"},
                          {"white", 3.0, "de", "de+m3", "Stopp"}};
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings with = tf::speech::defaultRecognizerSettings();
    with.suppressNoise = true;
    with.noiseLeavesMean = true;
    // The stage as measured then, lowering pink noise too.
    with.noiseSuppressor.lowerOnlyFlatNoise = false;
    // Measured with the model's cepstral mean: the first utterance heard
    // again with its own mean hears most of these without the suppressor too.
    with.firstUtteranceOwnMean = false;
    tf::speech::RecognizerSettings without = with;
    without.suppressNoise = false;
    without.noiseLeavesMean = false;
    // What the suppressor hears on its own: the garbage on the noise counted,
    // as the rule that leaves it out also hears the half-second words.
    without.quietGarbageCounts = true;
    auto recognizers = recognizersFor(with, without);
    for (const Case& c : cases) {
        const auto audio = wordInNoise(dir, c.voice, c.word, c.noise, 20, c.lead);
        ASSERT_FALSE(audio.empty());
        expectHeardOnlyByFirst(recognizers, c.language, audio, c.word,
                               std::string(c.noise) + " " + c.voice + " " + c.word);
    }
}

// A word said 3 s into noise at an SNR, and the language it is in.
struct WordInNoise {
    const char* noise;
    double snrDb;
    const char* language;
    const char* voice;
    const char* word;
};

// Each word is heard with the first settings and nothing with the second.
void expectEachHeardOnlyWith(const tf::speech::RecognizerSettings& plus,
                             const tf::speech::RecognizerSettings& minus,
                             std::span<const WordInNoise> words)
{
    tf::test::TempDir dir;
    auto recognizers = recognizersFor(plus, minus);
    for (const WordInNoise& w : words) {
        const auto audio = wordInNoise(dir, w.voice, w.word, w.noise, w.snrDb, 3.0);
        ASSERT_FALSE(audio.empty());
        expectHeardOnlyByFirst(recognizers, w.language, audio, w.word,
                               std::string(w.noise) + " " + w.voice + " " + w.word);
    }
}

// By default the suppressor lowers white noise, and words said in it at
// 10 dB SNR are heard that the recogniser without it misspells.
TEST(RecognizerNoiseSuppression, ByDefaultWordsInLoudWhiteNoiseAreHeard)
{
    const WordInNoise words[] = {
        {"white", 10, "en", "awb", "record"},       {"white", 10, "en", "awb", "stop"},
        {"white", 10, "en", "kal16", "next piece"}, {"white", 10, "de", "de+f2", "Nächster Satz"},
        {"white", 10, "de", "de+f4", "Stopp"},      {"white", 10, "de", "de", "Nächster Satz"}};
    expectEachHeardOnlyWith(tf::speech::defaultRecognizerSettings(),
                            tf::test::defaultsWithoutSuppressor(), words);
}

// Noise that falls towards the high frequencies, as pink and brown noise do,
// passes the suppressor as it is: lowered, it cost these words.
TEST(RecognizerNoiseSuppression, NoiseFallingWithFrequencyIsLeftAsItIs)
{
    const WordInNoise words[] = {
        {"pink", 20, "en", "slt", "play"},     {"pink", 20, "en", "rms", "fast forward"},
        {"brown", 10, "en", "slt", "pause"},   {"brown", 10, "de", "de", "Stopp"},
        {"brown", 10, "de", "de+m3", "Stopp"}, {"brown", 10, "de", "de+f2", "Stopp"}};
    const tf::speech::RecognizerSettings defaults = tf::speech::defaultRecognizerSettings();
    tf::speech::RecognizerSettings everyNoise = defaults;
    everyNoise.noiseSuppressor.lowerOnlyFlatNoise = false;
    expectEachHeardOnlyWith(defaults, everyNoise, words);
}

// The suppressor hands the decoder each sample its latency later; a word's
// times still count from the samples as they were fed. In a quiet room's
// faint floor, which the suppressor leaves as it is, the decoder hears the
// same frames either way, and the times agree to the millisecond.
TEST(RecognizerNoiseSuppression, WordTimesCountFromTheSamplesAsFed)
{
    struct Case {
        const char* voice;
        const char* word;
        double lead;
    };
    const Case cases[] = {
        {"slt", "rewind", 0.3}, {"slt", "rewind", 3.0}, {"awb", "next piece", 3.0}};
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings with = tf::speech::defaultRecognizerSettings();
    ASSERT_TRUE(with.suppressNoise);
    tf::speech::RecognizerSettings without = with;
    without.suppressNoise = false;
    tf::speech::Recognizer suppressing(with), direct(without);
    suppressing.setCommands(englishCommands);
    direct.setCommands(englishCommands);
    for (const Case& c : cases) {
        const auto audio =
            tf::test::placedWord(dir, c.voice, c.word, "white", 6,
                                 {.leadSeconds = c.lead, .speechDb = -26, .noiseDb = -66});
        ASSERT_FALSE(audio.empty());
        const auto delayed = tf::test::heard(suppressing, audio);
        const auto fed = tf::test::heard(direct, audio);
        const std::string label =
            std::string(c.voice) + " " + c.word + " " + std::to_string(c.lead);
        ASSERT_EQ(tf::test::textsOf(delayed), std::vector<std::string>{c.word}) << label;
        ASSERT_EQ(tf::test::textsOf(fed), std::vector<std::string>{c.word}) << label;
        EXPECT_EQ(delayed[0].startMs, fed[0].startMs) << label;
        EXPECT_EQ(delayed[0].endMs, fed[0].endMs) << label;
        EXPECT_NEAR(fed[0].startMs, c.lead * 1000, 100) << label;
    }
}

// As listening begins in steady noise, the noise opens the detector on its
// own; the word after it is the first utterance with speech, heard again
// with the model's spectral shape. Some voices' words in white noise come
// out of that as garbage phones, and are heard when heard once more with
// the noise's own mean, as every later utterance is normalised. A command
// of that third hearing must beat the other commands by the gap set for it.
TEST(RecognizerFirstUtterance, AWordInWhiteNoiseTheModelsShapeMissesIsHeardWithTheNoisesMean)
{
    struct Case {
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"kal16", "stop"}, {"rms", "record"}};
    tf::test::TempDir dir;
    // Measured without the noise suppressor: lowering the white noise, it
    // hears kal16's "stop" at the first hearing.
    const tf::speech::RecognizerSettings with = tf::test::defaultsWithoutSuppressor();
    tf::speech::RecognizerSettings without = with;
    without.noiseShapeRetryWithinDb = 0;
    auto recognizers = recognizersFor(with, without);
    tf::speech::RecognizerSettings beyondReach = with;
    beyondReach.minScoreGapHeardWithNoiseMean = 1e9;
    tf::speech::Recognizer demanding(beyondReach);
    demanding.setCommands(englishCommands);
    for (const Case& c : cases) {
        const auto audio = wordInNoise(dir, c.voice, c.word, "white", 20, 3.0);
        ASSERT_FALSE(audio.empty());
        const std::string label = std::string(c.voice) + " " + c.word;
        expectHeardOnlyByFirst(recognizers, "en", audio, c.word, label);
        EXPECT_EQ(heardWords(demanding, audio), std::vector<std::string>{}) << label;
    }
}

// Lowered white noise with the floor applied to each frame's own spectrum
// leaves random peaks that the decoder took for phones, and espeak-ng's
// German "Aufnehmen" was missed by every tuning voice in the evaluation set's
// white noise; with the residue shaped like the noise estimate it is heard.
TEST(RecognizerNoiseSuppression, AShapedFloorHearsWordsThePlainFloorMissedInWhiteNoise)
{
    struct Case {
        const char* language;
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"de", "de+m3", "Aufnehmen"}, {"en", "awb", "next piece"}};
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings shaped = tf::speech::defaultRecognizerSettings();
    shaped.suppressNoise = true;
    shaped.noiseLeavesMean = true;
    shaped.noiseSuppressor.shapedFloor = true;
    // Measured with the model's cepstral mean, as above: with the first
    // utterance's own mean the plain floor hears "Aufnehmen" too.
    shaped.firstUtteranceOwnMean = false;
    // As measured: with the garbage on noise-level frames left out of the
    // counts, the plain floor hears these two as well.
    shaped.quietGarbageCounts = true;
    tf::speech::RecognizerSettings plain = shaped;
    plain.noiseSuppressor.shapedFloor = false;
    auto recognizers = recognizersFor(shaped, plain);
    for (const Case& c : cases) {
        const auto audio = wordInNoise(dir, c.voice, c.word, "white", 20, 3.0);
        ASSERT_FALSE(audio.empty());
        expectHeardOnlyByFirst(recognizers, c.language, audio, c.word,
                               std::string(c.voice) + " " + c.word);
    }
}

// Without the suppressor: the decoder opens an utterance on the noise as
// listening begins and hears it as garbage phones; a word said half a second
// later shares that utterance. Garbage on frames no louder than the noise
// does not count against the word, so it is heard.
TEST(RecognizerQuietGarbage, AWordSaidSoonAfterTheNoiseBeganIsHeardWithoutTheSuppressor)
{
    struct Case {
        const char* language;
        const char* voice;
        const char* word;
    };
    const Case cases[] = {{"en", "slt", "play"},
                          {"en", "slt", "rewind"},
                          {"en", "kal16", "pause"},
                          {"de", "de+f2", "Zurückspulen"},
                          {"de", "de+f2", "Nächster Satz"}};
    tf::test::TempDir dir;
    tf::speech::RecognizerSettings noiseIsNoGarbage = tf::speech::defaultRecognizerSettings();
    noiseIsNoGarbage.suppressNoise = false;
    noiseIsNoGarbage.quietGarbageCounts = false;
    // Measured with the model's cepstral mean: heard again with its own mean,
    // these words are heard with the garbage on the noise counted too, which
    // would show nothing about the rule.
    noiseIsNoGarbage.firstUtteranceOwnMean = false;
    tf::speech::RecognizerSettings counted = noiseIsNoGarbage;
    counted.quietGarbageCounts = true;
    auto recognizers = recognizersFor(noiseIsNoGarbage, counted);
    for (const Case& c : cases) {
        const auto audio = wordInNoise(dir, c.voice, c.word, "pink", 20, 0.5);
        ASSERT_FALSE(audio.empty());
        expectHeardOnlyByFirst(recognizers, c.language, audio, c.word,
                               std::string(c.voice) + " " + c.word);
    }
}

// Each command's grammar probability shared among its own pronunciations:
// words with one pronunciation ("play", "rewind") or few ("Stopp") are no
// longer outweighed by garbage phones against words with many, and these
// tuning-voice words in noise are heard (each missed with a full share per
// pronunciation).
TEST(RecognizerVariants, AWordWithFewPronunciationsIsNotOutweighedInNoise)
{
    struct Case {
        const char* language;
        const char* voice;
        const char* word;
        const char* noise;
        double lead;
        bool missedWithFullShare;
    };
    // de+f4's "Stopp" is also heard with a full share now that the noise
    // before it no longer counts as garbage; it stays to pin that sharing
    // does not lose it.
    const Case cases[] = {{"en", "slt", "play", "white", 3.0, true},
                          {"en", "awb", "rewind", "pink", 0.5, true},
                          {"de", "de+f4", "Stopp", "white", 3.0, false}};
    tf::test::TempDir dir;
    const tf::speech::RecognizerSettings defaults = tf::speech::defaultRecognizerSettings();
    ASSERT_TRUE(defaults.shareAmongVariants);
    // The rule measured with the model's cepstral mean: the first utterance
    // heard again with its own mean (the default) hears "play" and "rewind"
    // with a full share too; without the added floor, with which awb's
    // "rewind" is heard with a full share as well; and without the noise
    // suppressor, which lowers slt's white noise.
    tf::speech::RecognizerSettings shared = tf::test::defaultsWithoutSuppressor();
    shared.firstUtteranceOwnMean = false;
    shared.addedFloorDb = std::nullopt;
    tf::speech::RecognizerSettings fullShare = shared;
    fullShare.shareAmongVariants = false;
    auto recognizers = recognizersFor(shared, fullShare);
    tf::speech::Recognizer english(defaults), german(defaults);
    english.setCommands(englishCommands);
    german.setCommands(germanCommands);
    for (const Case& c : cases) {
        const std::string language = c.language;
        const auto audio = wordInNoise(dir, c.voice, c.word, c.noise, 20, c.lead);
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(heardWords(*recognizers[language + "-"], audio).empty(), c.missedWithFullShare)
            << c.voice << " " << c.word;
        const std::vector<std::string> word{c.word};
        EXPECT_EQ(heardWords(*recognizers[language + "+"], audio), word)
            << c.voice << " " << c.word;
        EXPECT_EQ(heardWords(language == "en" ? english : german, audio), word)
            << c.voice << " " << c.word << " (defaults)";
    }
}

// Further decoder options are checked by name and type: a misspelt or
// mistyped option is an error, not a silently ignored tuning run.
TEST(RecognizerDecoderOptions, AreCheckedByNameAndType)
{
    const std::vector<std::pair<std::string, std::string>> bad[] = {{{"-no_such_option", "1"}},
                                                                    {{"-vad_threshold", "high"}},
                                                                    {{"-vad_prespeech", "2.5"}},
                                                                    {{"-remove_noise", "maybe"}}};
    for (const auto& options : bad) {
        tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
        settings.decoderOptions = options;
        EXPECT_THROW(tf::speech::Recognizer{settings}, std::runtime_error) << options[0].first;
    }
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    settings.decoderOptions = {{"-vad_threshold", "3.0"}, {"-remove_noise", "no"}};
    EXPECT_NO_THROW(tf::speech::Recognizer{settings});
}

// In white noise some voices' Zurückspulen is heard as Vorspulen: the
// forced alignment gives Vorspulen's long, stressed o: a few frames of the
// unstressed zu- and leaves it shorter than the later u:. Said right, that
// o: is the longest vowel of the word, in the same noise too.
TEST(RecognizerLongFirstVowel, ZurueckspulenInWhiteNoiseIsNotTakenForVorspulen)
{
    struct Case {
        const char* voice;
        const char* word;
        double snrDb;
    };
    const Case forced[] = {{"de+f4", "Zurückspulen", 10}, {"de+m7", "Zurückspulen", 8}};
    const Case said[] = {{"de+f4", "Vorspulen", 10}, {"de+m7", "Vorspulen", 8}};
    tf::test::TempDir dir;
    // Measured without the noise suppressor: lowering the white noise, it
    // hears de+f4's Zurückspulen right on its own.
    const tf::speech::RecognizerSettings checking = tf::test::defaultsWithoutSuppressor();
    tf::speech::RecognizerSettings measuring = checking;
    measuring.minLongFirstVowelRatio = 0;
    auto recognizers = recognizersFor(checking, measuring);
    for (const Case& c : forced) {
        const auto audio = wordInNoise(dir, c.voice, c.word, "white", c.snrDb, 3.0);
        ASSERT_FALSE(audio.empty());
        const auto heard = tf::test::heard(*recognizers["de-"], audio);
        ASSERT_EQ(tf::test::textsOf(heard), std::vector<std::string>{"Vorspulen"}) << c.voice;
        EXPECT_TRUE(heard[0].longFirstVowel);
        EXPECT_LT(heard[0].firstVowelFrames, heard[0].longestLaterVowelFrames) << c.voice;
        const auto kept = heardWords(*recognizers["de+"], audio);
        EXPECT_TRUE(kept.empty() || kept == std::vector<std::string>{c.word}) << c.voice;
    }
    for (const Case& c : said) {
        const auto audio = wordInNoise(dir, c.voice, c.word, "white", c.snrDb, 3.0);
        ASSERT_FALSE(audio.empty());
        const auto heard = tf::test::heard(*recognizers["de+"], audio);
        ASSERT_EQ(tf::test::textsOf(heard), std::vector<std::string>{c.word}) << c.voice;
        EXPECT_GE(heard[0].firstVowelFrames, heard[0].longestLaterVowelFrames) << c.voice;
    }
}

} // namespace
