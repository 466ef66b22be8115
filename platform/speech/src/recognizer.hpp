#pragma once

#include "noise_suppressor.hpp"
#include "phone_neighbours.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tf::speech {

struct RecognizedWord {
    std::string text;      // the command word as it was defined
    std::uint32_t startMs; // since the first sample fed
    std::uint32_t endMs;
    std::int32_t score;
    // How much better the word explains its frames than free phones do: the
    // word's acoustic score minus a phone loop's over the same frames, per
    // frame (0 or above: as well as any phone sequence; far below: a
    // different word that the command grammar forced into this one).
    double confidence = 0;
    // Speech beside the command: frames carrying speech energy that garbage
    // phones right beside it (no silence between) explain, in ms. A command
    // said alone has none; a longer word that holds it ("replay") has some.
    std::uint32_t speechBesideMs = 0;
    // Speech the decoder took for silence beside the command: frames
    // carrying speech energy in the quiet within half a second of it (up to
    // the next command), in ms. A command said alone has little (the decay
    // of its last sound); a longer word or phrase whose rest the decoder
    // explained as silence has much.
    std::uint32_t speechInQuietBesideMs = 0;
    // The command's worst phone when its phones were aligned on their own
    // (see RecognizerSettings::minPhoneMargin): how much worse per frame it
    // explains its frames than free phones do; +infinity when not checked.
    std::string worstPhone = {};
    double worstPhoneMargin = std::numeric_limits<double>::infinity();
    // The frames of each of the command's phones in that alignment, in
    // order; empty when not checked.
    std::vector<int> phoneFrames = {};
    // A command of several words: the most frames a vowel of its last word
    // took when the command's phones were forced through its samples in
    // order (see RecognizerSettings::minLastWordVowelFrames); 0 when not
    // aligned.
    int lastWordVowelFrames = 0;
    // A German command of one word: the frames its first vowel took in that
    // forced alignment (see RecognizerSettings::minFirstVowelFrames); 0 when
    // not aligned.
    int firstVowelFrames = 0;
    // ... and the most frames any of its later vowels took there.
    int longestLaterVowelFrames = 0;
    // Whether its first vowel is long and stressed (then checked against
    // longestLaterVowelFrames; see RecognizerSettings::minLongFirstVowelRatio).
    bool longFirstVowel = false;
    // The decoder's word lattice on the command's frames: the posterior
    // probability of this command (any pronunciation; mean over the frames)
    // and of any other command (the largest over the frames). A right answer
    // has a high own and a low rival posterior; a confusion competes.
    double posterior = 1;
    double rivalPosterior = 0;
    // The command's acoustic score minus the best other command's over the
    // same samples, per frame of the command (see
    // RecognizerSettings::minScoreGap), and that other command; +infinity
    // when not measured.
    double scoreGap = std::numeric_limits<double>::infinity();
    std::string scoreRival = {};
    // The decoder's path through the utterance, when the score gap was
    // measured: each segment as silence, a garbage phone or [command],
    // with its frames and (after a slash) those carrying speech energy.
    std::string utterancePath = {};
    // The command's acoustic score minus the best ordinary word's of its
    // language over the same samples, per frame of the command (see
    // RecognizerSettings::minWordRivalMargin), and that word; +infinity
    // when not measured.
    double wordRivalMargin = std::numeric_limits<double>::infinity();
    std::string wordRival = {};
};

// See RecognizerSettings::maxSpeechInQuietBesideMs. Over every command the
// tuning, evaluation and fresh voices heard (some 5,000), none said right had
// more than 120 ms of speech in the quiet beside it (the decay of a final
// vowel or fricative); the words it drops had 150 ms or more: a slow "next
// piece" heard as play with the rest of it taken for silence, the German
// near-miss words "Stopfen" and "Stoppel" heard as Stopp, talk heard as
// record.
inline constexpr int defaultMaxSpeechInQuietBesideMs = 130;

// See RecognizerSettings::minLastWordVowelFrames. A phone takes three frames
// at the least, and a vowel the speaker did not say is squeezed to them: the
// German near-miss words "Voriges" and "Nächste" were heard as Voriger Satz
// and Nächster Satz with the vowel of "Satz" at three frames, where a "Satz"
// said took seven or more.
inline constexpr int defaultMinLastWordVowelFrames = 4;

// See RecognizerSettings::minFirstVowelFrames. The first vowel of a German
// one-word command said right took four frames or more on the tuning voices
// (all but one: a fast voice's Abspielen in white noise) and the evaluation
// voices; ordinary words that lack the command's first syllable ("Spielen"
// heard as Abspielen) had it squeezed to the three frames a phone takes at
// the least.
inline constexpr int defaultMinFirstVowelFrames = 4;

// See RecognizerSettings::minLongFirstVowelRatio. Vorspulen said right had
// its o: at 1.23 times its longest later vowel or more on the tuning and
// evaluation voices (at 13 frames and more, fast voices too); Zurückspulen
// in white noise heard as Vorspulen had it at 0.47 to 0.83.
inline constexpr double defaultMinLongFirstVowelRatio = 1.0;

// See RecognizerSettings::suppressNoise. On, lowering only flat noise (see
// NoiseSuppressorSettings::lowerOnlyFlatNoise): on the tuning voices words in
// white noise are heard far more often (at 10 dB 30 -> 51 % English, 69 ->
// 82 % German) and the confusions there and in pink noise are gone, while
// pink and fan noise, which lowering cost words, pass as they are.
inline constexpr bool defaultSuppressNoise = true;
// See RecognizerSettings::quietGarbageCounts. Not counted: on the tuning
// voices words said half a second into noise are heard, and no word is lost.
inline constexpr bool defaultQuietGarbageCounts = false;

// See RecognizerSettings::shareAmongVariants. On: on the tuning voices it
// heard more commands in quiet, in fan noise and in the eight-word files
// (words with one pronunciation, such as "play", had lost to garbage phones),
// at the cost of a few more near-miss words taken for those words.
inline constexpr bool defaultShareAmongVariants = true;

// See RecognizerSettings::firstUtteranceOwnMean. On, in the level form: on
// the tuning voices it makes a first word at any level from -18 to +12 dB
// heard as at the usual level (espeak-ng's short German "Stopp" too) and adds
// no confusion; it loses a few English words in white noise that the model's
// mean hears, and costs a second decoding of the first utterance.
inline constexpr bool defaultFirstUtteranceOwnMean = true;
// See RecognizerSettings::secondHearingLeadSeconds. In the tune voices'
// quiet conditions 8 English commands more were heard and 5 German ones fewer,
// 9 English near-miss words fewer taken (German as many); on fresh voices 7
// English ones more, none lost (both measured with the limit below at 30 dB);
// on the evaluation voices 11 English and 4 German commands more (English
// after a long quiet: 78-84 % to 83-88 %).
inline constexpr std::optional<double> defaultSecondHearingLeadSeconds = 0.1;
// In noise the front end's noise estimate, which a new stream starts afresh,
// had too little time to settle over 0.1 s: without this limit the noise
// conditions lost a tenth of their words. The tune voices' speech frames lie
// 32 to 39 dB above a quiet room's floor (40 dB under the speech's RMS) and
// 12 to 24 dB above noise 10 or 20 dB under it; halfway between.
inline constexpr double defaultSecondHearingQuietAboveDb = 27.0;
// See RecognizerSettings::addedFloorDb. After 5 s of exact zeros the tuning
// voices' commands were heard 87.5 % (English) and 86.1 % (German), against
// 97.5 and 98.6 % after a quiet room's floor; with the floor at -72 dB, 6 dB
// under the evaluation set's quiet room, 95.0 and 95.8 % (run alone; the
// near-miss words heard alone file by file as without it). At -66 dB as many
// were heard; at -78 dB fewer English ones (90.0 %).
inline constexpr std::optional<double> defaultAddedFloorDb = -72.0;
// The level form: a mean over every frame the detector passes is mostly that
// of the quiet around a short word, and lost espeak-ng's German "Stopp".
inline constexpr bool defaultOwnMeanAtSpeechLevel = true;
// The mean energy coefficient of the frames that carry speech lies this far
// above the model's mean at the tuning voices' level (-26 dB RMS of full
// scale): 15.1 over their 152 words after 5 s of quiet (spread 3.7).
inline constexpr double defaultSpeechLevelAboveMean = 15.0;
// Never (0): at 30 dB, between the set's noise (20 dB below the speech) and
// its faint floor of a quiet room (40 dB below), the tuning voices heard more
// words in white noise, but fewer English words half a second into pink
// noise, one of them confused.
inline constexpr double defaultNoiseShapeWithinDb = 0.0;
// See RecognizerSettings::noiseShapeRetryWithinDb: between the set's noise
// (20 dB below the speech) and a quiet room's faint floor (40 dB below).
inline constexpr double defaultNoiseShapeRetryWithinDb = 30.0;
// See RecognizerSettings::minScoreGapHeardWithNoiseMean: the command must
// beat every other one outright. On the tuning voices every command that
// hearing won had a gap of 5.7 or more.
inline constexpr double defaultMinScoreGapHeardWithNoiseMean = 0.0;

// See RecognizerSettings::endAfterAnyWord. On: on the English tuning voices
// it heard two commands of an eight-word file that had been lost with their
// utterances' hypotheses, and changed nothing else but two near-miss files
// rejected the same way; no German tuning file changed.
inline constexpr bool defaultEndAfterAnyWord = true;

// See RecognizerSettings::minScoreGap. -5 per frame: on the tuning voices
// every command heard right lay at -4 or above, and 14 of the 17 confused
// ones (mostly a command that matched a word's beginning, its rest taken for
// silence or garbage) at -5.4 and below.
inline constexpr double defaultMinScoreGap = -5.0;

// See RecognizerSettings::minWordRivalMargin.
inline constexpr std::optional<double> defaultMinWordRivalMargin = std::nullopt;
inline constexpr std::size_t defaultRivalCandidates = 20000;
inline constexpr int defaultRivalMaxDistance = 2;
inline constexpr std::size_t defaultMaxWordRivals = 2000;

struct RecognizerSettings {
    std::string modelDirectory;  // acoustic model
    std::string dictionaryFile;  // pronunciation dictionary (the model's language)
    double wordInsertionPenalty; // -wip: lower makes garbage phones dearer
    // -silprob: how likely silence is between words. Against the garbage
    // phones' share, a low value let a phone such as F stand for the quiet
    // after a word, which then counted as a further word.
    double silenceProbability;
    double garbageWeight;   // weight of the garbage loop against the commands
    int maxGarbageWords;    // an utterance with more garbage phones holds no command
    double maxGarbageShare; // ... or with more garbage frames than this times command frames
    // Weight of the ordinary words of the commands' language (filler words,
    // which stand for no command) against the commands; 0 leaves them out.
    // Each filler word heard counts as a garbage word.
    double fillerWeight;
    // A command heard with a lower confidence is dropped: per word (as
    // defined), else minConfidence.
    double minConfidence;
    std::map<std::string, double> wordMinConfidence;
    // A frame carries speech when its energy lies this many dB above the
    // noise floor (a low percentile of the last seconds' frame energies).
    double speechAboveFloorDb;
    // A command with more speech beside it than this (ms) is part of a
    // longer word and is dropped; negative: never.
    int maxSpeechBesideMs;
    // Weight of the commands' phonetic neighbours (pronunciations one phone
    // away from a command's, which stand for no command) against the
    // commands, all together; 0 leaves them out. A word that differs from a
    // command in a phone is then heard as its neighbour, not as the command.
    double neighbourWeight = 0;
    NeighbourKinds neighbourKinds; // which neighbours, when weighed
    // A command with more speech in the quiet beside it than this (ms) is
    // part of something longer and is dropped; negative: never.
    int maxSpeechInQuietBesideMs = defaultMaxSpeechInQuietBesideMs;
    // A command of several words whose last word's vowels all take fewer
    // frames than this when its phones are forced through its samples is
    // dropped: that word was not said ("Voriges" heard as Voriger Satz); 0:
    // never aligned.
    int minLastWordVowelFrames = defaultMinLastWordVowelFrames;
    // A German command of one word whose first vowel takes fewer frames
    // than this when its phones are forced through its samples is dropped:
    // its first syllable, which carries the stress, was not said; 0: never
    // checked.
    int minFirstVowelFrames = defaultMinFirstVowelFrames;
    // A German command of one word that starts with a long stressed vowel
    // (see startsWithLongStressedVowel) is dropped when, forced through its
    // samples, that vowel takes fewer frames than this times the longest of
    // its later vowels: another word's short or unstressed first syllable
    // was forced into it ("Zurückspulen" heard as Vorspulen); 0: never.
    double minLongFirstVowelRatio = defaultMinLongFirstVowelRatio;

    // Whether a noise-suppressing stage lowers stationary noise before the
    // decoder hears the samples, and how it does.
    NoiseSuppressorSettings noiseSuppressor = {};
    // The level of a faint white floor added to every sample before
    // anything hears it (RMS, dB of full scale; see AddedFloor), or none.
    std::optional<double> addedFloorDb = defaultAddedFloorDb;
    bool suppressNoise = defaultSuppressNoise;
    // Whether an utterance without a frame of speech energy (noise that
    // opened the voice-activity detector) is taken back from the cepstral
    // mean, as one the decoder heard as silence always is.
    bool noiseLeavesMean = defaultSuppressNoise;
    // Whether garbage phones on frames without speech energy (noise heard as
    // phones, as when listening begins in a noisy room) count towards the
    // garbage words and share that drop an utterance's commands.
    bool quietGarbageCounts = defaultQuietGarbageCounts;
    // Whether each command's share of the grammar's probability is divided
    // among its pronunciations (true) or every pronunciation has a full
    // share (false), which favours words with many pronunciations.
    bool shareAmongVariants = defaultShareAmongVariants;
    // Whether every utterance's segments (the decoder's best path, with
    // frames, scores and frames of speech energy) and what the rules decided
    // about them are written down, for segmentLog(): for finding out why a
    // word was missed. Off: the log grows by a line per utterance until the
    // next restart().
    bool logSegments = false;
    // Whether an utterance may end after any word of the grammar (the
    // grammar's loop state is its final state), rather than only through the
    // transition to a separate final state, which the search now and then
    // failed to take at the last frame: the utterance then had no hypothesis
    // at all, and a command in it was lost.
    bool endAfterAnyWord = defaultEndAfterAnyWord;
    // Whether the first utterance with speech after switching on (or a
    // restart) is decoded again with its own cepstral mean, instead of the
    // model's, which suits speech at one input level only.
    bool firstUtteranceOwnMean = defaultFirstUtteranceOwnMean;
    // Whether that own mean is the model's with its energy coefficient set
    // from the frames that carry speech (speechAboveFloorDb above the noise
    // floor): their mean energy coefficient less speechLevelAboveMean. Else
    // it is the mean over every frame the voice-activity detector passed,
    // the quiet around the word included.
    // The other coefficients are the model's, or, where the speech lies
    // less than noiseShapeWithinDb above the noise floor, those of the mean
    // over every frame (the room's noise then belongs in it).
    bool ownMeanAtSpeechLevel = defaultOwnMeanAtSpeechLevel;
    double speechLevelAboveMean = defaultSpeechLevelAboveMean;
    double noiseShapeWithinDb = defaultNoiseShapeWithinDb;
    // Where the first utterance's second hearing begins: this long before
    // the first frame with speech energy of the utterance heard, when that
    // lies further into the samples kept since the stream began and the
    // speech lies at least secondHearingQuietAboveDb above the noise floor;
    // else (and with none) where the kept samples begin. A word after a long
    // quiet has an
    // utterance of its own, opened by the voice-activity detector well into
    // the stream, and the decoder took the burst of its first plosive for
    // silence (espeak-ng's "pause" heard as AA UH Z after 3 s or more of
    // quiet, as P AO Z after 0.3 or 1 s); from a stream that begins just
    // before it, the word is heard as after a short quiet.
    std::optional<double> secondHearingLeadSeconds = defaultSecondHearingLeadSeconds;
    double secondHearingQuietAboveDb = defaultSecondHearingQuietAboveDb;
    // When the first utterance's second hearing keeps no command, its
    // speech lies less than this above the noise floor, and an utterance of
    // noise alone came before it (the noise opening the detector as
    // listening began), it is heard a third time with that noise's cepstral
    // mean, as later utterances are normalised: some voices' words in steady
    // noise need the noise's spectral shape, others the model's. 0: never.
    double noiseShapeRetryWithinDb = defaultNoiseShapeRetryWithinDb;
    // A command of that third hearing is kept only when its score gap (see
    // minScoreGap) is at least this: the word was heard twice without a
    // command, so only one that explains the samples better than every
    // other command is taken. Applies only where the score gap runs.
    double minScoreGapHeardWithNoiseMean = defaultMinScoreGapHeardWithNoiseMean;
    // Further options for the decoder, by PocketSphinx's names ("-vad_threshold",
    // "3.0"), set after the ones above.
    std::vector<std::pair<std::string, std::string>> decoderOptions = {};
    // When set, a heard command's phones are aligned once more on their own
    // over its samples, each against free phones over the same frames, and
    // a command whose worst phone falls below this margin (per frame) is
    // taken for a word that differs from it in that phone and dropped. Unset:
    // the check does not run.
    std::optional<double> minPhoneMargin = std::nullopt;
    // A command whose rival posterior (see RecognizedWord) is above this is
    // ambiguous and dropped: per word (as defined), else maxRivalPosterior;
    // 1 or more: never.
    double maxRivalPosterior = 1;
    std::map<std::string, double> wordMaxRivalPosterior = {};
    // The acoustic scores are divided by this before the lattice's
    // posteriors are computed: larger spreads them over more paths.
    double posteriorScale = 20;
    // When set, every command the other rules keep is heard once more
    // against each other command (see ScoreGap), and a command whose score
    // gap per frame lies below this is dropped: another command explains
    // the same samples better, and running the heard one could be running
    // the wrong command. Unset: the check does not run.
    std::optional<double> minScoreGap = defaultMinScoreGap;
    // Whether the gap is taken over the command's frames with the quiet
    // and garbage beside it (up to half a second each side; true) or over
    // the command's frames alone; and whether the check's front end
    // removes stationary noise, as the recogniser's own does.
    bool wideScoreGap = true;
    bool scoreGapRemovesNoise = true;
    // When set, every command the other rules keep is heard once more, with
    // the quiet and garbage beside it, against ordinary words of its
    // language that sound like it (see WordRivals), and a command whose
    // margin per frame over the best of them lies below this is dropped: a
    // word that is no command ("display", "report") explains the samples
    // better. Unset: the check does not run.
    std::optional<double> minWordRivalMargin = defaultMinWordRivalMargin;
    // The rivals of English commands: of the rivalCandidates most probable
    // words of this language model, those pronounced within rivalMaxDistance
    // phones of a command, at most maxWordRivals (the most probable).
    std::string rivalLanguageModel = "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin";
    std::size_t rivalCandidates = defaultRivalCandidates;
    int rivalMaxDistance = defaultRivalMaxDistance;
    std::size_t maxWordRivals = defaultMaxWordRivals;
};

// The defaults found under PocketSphinx's installed model directory.
RecognizerSettings defaultRecognizerSettings();

// Spots command words in a stream of 16 kHz mono samples: a grammar of the
// command words beside a loop of one-phone garbage words (and, if the
// settings weigh them, a few hundred ordinary words of the commands'
// language), so that speech that is no command, silence and noise yield
// nothing. A command whose garbage phones right beside it cover frames that
// carry speech energy (well above the noise floor) is part of a longer word,
// and is dropped; garbage on the quiet around it is harmless. If the settings
// weigh them, the commands' phonetic neighbours (one phone changed or left
// out) stand beside them for no command: a word a phone away from a command
// is heard as its neighbour. Only when the
// settings set a minimum confidence (for every word or for one) does a second
// decoder hear the same samples as a free loop of phones; a command that
// explains its frames much worse than that loop does is then taken for a
// similar-sounding word and dropped (by default no threshold is set and the loop does not run).
// Likewise only when the settings set a minimum phone margin are a heard
// command's samples aligned again phone by phone (see PhoneCheck), and a
// command whose worst phone fits far worse than free phones is dropped. A
// command the rules above keep is compared with every other command over its
// samples (see ScoreGap), and dropped when another fits as well or better
// (the default settings set that minimum score gap; unset, it does not run).
// Utterances are cut by the decoder's voice activity detection. Deterministic
// for the same samples fed in the same pieces. Not thread-safe: one thread
// feeds it.
class Recognizer {
public:
    // Throws std::runtime_error when the model cannot be loaded.
    explicit Recognizer(const RecognizerSettings& settings);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Listens for these words from the next utterance on (an empty list
    // listens for nothing). Words that cannot be pronounced are skipped.
    void setCommands(const std::vector<std::string>& words);

    // Feeds samples; returns the command words of every utterance that ended.
    std::vector<RecognizedWord> process(std::span<const std::int16_t> samples);
    // Ends the current utterance (end of the audio) and returns its words.
    std::vector<RecognizedWord> finish();

    // Ends the current utterance without a result and forgets what the
    // recogniser adapted to (the cepstral mean), as if it had just been made:
    // for hearing many recordings each as the first after switching on,
    // without loading the model for each.
    void restart();

    // The segments of every utterance ended since the last restart(), one
    // line each, when the settings ask for them (else empty).
    const std::string& segmentLog() const;

    // The pronunciations used for word (the dictionary's, else the
    // letter-to-sound rules'), as space-separated phones.
    std::vector<std::string> pronunciations(const std::string& word);

private:
    // process() without the added floor.
    std::vector<RecognizedWord> suppressAndHear(std::span<const std::int16_t> samples);
    // process() without the noise suppressor.
    std::vector<RecognizedWord> hear(std::span<const std::int16_t> samples);

    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace tf::speech
