#include "recognizer.hpp"

#include "added_floor.hpp"
#include "command_posterior.hpp"
#include "decoder_reset.hpp"
#include "filler_words.hpp"
#include "frame_cepstra.hpp"
#include "phone_check.hpp"
#include "phone_decoder.hpp"
#include "phones.hpp"
#include "pronunciation.hpp"
#include "score_gap.hpp"
#include "utterance_segment.hpp"
#include "word_rivals.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

namespace tf::speech {
namespace {

constexpr int sampleRate = 16000;
constexpr int framesPerSecond = 100;
constexpr int samplesPerFrame = sampleRate / framesPerSecond;
// Speech that goes on longer is cut, so that endless noise cannot hold back
// the words. Quiet does not count: the detector passes none of it to the
// search, and cutting by the clock alone cut words that began near the limit.
constexpr std::uint64_t longestSpeech = std::uint64_t{15} * sampleRate;
// A garbage phone shorter than this (80 ms) is a word's edge, where the
// detector's lead-in or a release burst meets it, not another word around the
// command: it does not count against the command. The word then begins its
// own utterance after quiet far more often than inside one, which made the
// count reject words said after a pause.
constexpr int shortestGarbageWord = 8;
// Pronunciations per word at most (alternatives of the parts multiply).
constexpr std::size_t mostPronunciations = 4;

// The phones of the acoustic model, each of which becomes a garbage word.
constexpr const auto& garbagePhones = modelPhones;

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> splitSpaces(const std::string& s)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A confidence threshold this low (or lower) decides nothing.
constexpr double noMinConfidence = -1.0e9;
// None by default: on the tuning voices the phone loop's margin did not part
// near-miss words from commands (both spread over the same -5 to -40 per
// frame), so any threshold cost as many commands as it rejected near misses.
constexpr double defaultMinConfidence = noMinConfidence;

// Silence between words as likely as this: at PocketSphinx's own 0.005,
// less likely than any garbage phone, the quiet after a German word was often
// heard as a long F or AH, which then counted as a further word (German
// words on the tuning voices: 78 to 84 %, and 62 to 75 % after 5 s of quiet,
// at 0.5).
constexpr double defaultSilenceProbability = 0.5;

// The filler words together weigh this much against the commands together.
// None by default: on the tuning voices a weight of 0.2 took a quarter of the
// near misses off (English 56 to 43 %, German 24 to 19 %) but lost a German
// command in thirty and doubled the decoding work, and on the evaluation
// voices it lost about a tenth of the English commands.
constexpr double defaultFillerWeight = 0.0;

// Frame energies: the noise floor is this percentile of the last few
// seconds' frames, and a frame that lies speechAboveFloorDb above it carries
// speech.
constexpr double floorPercentile = 0.1;
constexpr std::size_t floorFrames = std::size_t{3} * framesPerSecond;
// On the tuning voices no command heard right had more than 100 ms of speech
// beside it (10 dB above the floor; the German words' garbage F or AH on the
// quiet after them has none), while 14 of the 48 near-miss words taken for a
// command had more ("display" as play: 190 to 250 ms); 120 ms leaves a margin
// of two frames above the commands.
constexpr double defaultSpeechAboveFloorDb = 10.0;
constexpr int defaultMaxSpeechBesideMs = 120;

// Garbage frames up to this many times the command's own: a word drawn out
// or glided at its end (a long monophthong "play" heard as P L EY and a
// garbage IY as long again) or with noise heard as phones just before it is
// still the command. At 1.0 such words were lost on the tuning voices (pink
// noise 0.5 s before the word: 50 against 73 % in English, 58 against 70 %
// in German) without a tuning near-miss word or talk let through at 1.5.
constexpr double defaultMaxGarbageShare = 1.5;

// The commands' phonetic neighbours together weigh this much against the
// commands together. None by default: on the tuning voices every setting
// that took many near-miss words off (plosives of the same voicing and
// consonants left out, weight 0.01: English 43 to 36 %) also took commands
// in noise (white noise at 20 dB 66 to 59 %), as the English model hears a
// phone of these voices' commands as its neighbour as readily as a real
// difference; substituted vowels, fricatives and liquids cost commands even
// in quiet. At 0.001 no tuning command was lost, but only 4 of 72 English
// near misses were rejected (no German one) and an evaluation voice lost
// "Voriger Satz".
constexpr double defaultNeighbourWeight = 0.0;

std::map<std::string, double> defaultWordMinConfidence()
{
    return {};
}

// Sets further decoder options, by PocketSphinx's names, over config.
void setDecoderOptions(cmd_ln_t* config,
                       const std::vector<std::pair<std::string, std::string>>& options)
{
    for (const auto& option : options) {
        const std::string& name = option.first;
        const std::string& value = option.second;
        const arg_t* known = ps_args();
        while (known->name != nullptr && name != known->name)
            ++known;
        std::string message = "speech recogniser: bad decoder option ";
        message += name;
        message += ' ';
        message += value;
        const std::runtime_error bad(message);
        if (known->name == nullptr)
            throw bad;
        char* end = nullptr;
        if ((known->type & ARG_BOOLEAN) != 0) {
            const std::string v = lowerAscii(value);
            if (v != "yes" && v != "no" && v != "true" && v != "false")
                throw bad;
            cmd_ln_set_int_r(config, name.c_str(), v == "yes" || v == "true" ? 1 : 0);
        } else if ((known->type & ARG_INTEGER) != 0) {
            const long v = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0')
                throw bad;
            cmd_ln_set_int_r(config, name.c_str(), v);
        } else if ((known->type & ARG_FLOATING) != 0) {
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0')
                throw bad;
            cmd_ln_set_float_r(config, name.c_str(), v);
        } else if ((known->type & ARG_STRING) != 0) {
            cmd_ln_set_str_r(config, name.c_str(), value.c_str());
        } else {
            throw bad;
        }
    }
}

// Passes samples through a stage that writes each piece of them into buffer,
// and collects the words next hears in the pieces.
template <typename Stage, typename Next>
std::vector<RecognizedWord> throughStage(std::span<const std::int16_t> samples,
                                         std::span<std::int16_t> buffer, Stage stage, Next next)
{
    std::vector<RecognizedWord> words;
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), buffer.size());
        stage(samples.first(n), buffer.first(n));
        std::vector<RecognizedWord> heard = next(std::span<const std::int16_t>(buffer.first(n)));
        words.insert(words.end(), heard.begin(), heard.end());
        samples = samples.subspan(n);
    }
    return words;
}

// Makes the grammar's loop state its final state, so that an utterance may
// end after any word. PocketSphinx takes the hypothesis from the word ends of
// the utterance's last frame that reach the final state; through the null
// transition into a separate final state it now and then found none there
// (the best path inside a word), and the utterance had no hypothesis at all.
// The loop's probabilities are unchanged, so the paths compare as before.
void endAfterAnyWord(fsg_model_t* fsg)
{
    fsg->final_state = fsg->start_state;
}

} // namespace

RecognizerSettings defaultRecognizerSettings()
{
    const std::filesystem::path model = "/usr/share/pocketsphinx/model/en-us";
    return RecognizerSettings{(model / "en-us").string(),
                              (model / "cmudict-en-us.dict").string(),
                              0.65,
                              defaultSilenceProbability,
                              1.0,
                              1,
                              defaultMaxGarbageShare,
                              defaultFillerWeight,
                              defaultMinConfidence,
                              defaultWordMinConfidence(),
                              defaultSpeechAboveFloorDb,
                              defaultMaxSpeechBesideMs,
                              defaultNeighbourWeight,
                              NeighbourKinds{.plosives = true, .deletions = true}};
}

struct Recognizer::Decoder {
    ps_decoder_t* ps = nullptr;
    ps_decoder_t* phoneLoop = nullptr; // the same samples, heard as free phones
    // Lowers stationary noise before the decoders hear the samples; none
    // when the settings leave it out.
    std::unique_ptr<NoiseSuppressor> suppressor;
    std::array<std::int16_t, 1024> suppressed{}; // the suppressor's output, a piece at a time
    std::optional<AddedFloor> addedFloor;
    std::array<std::int16_t, 1024> floored{}; // the samples with the floor, a piece at a time

    std::map<std::string, std::string> tokenOfPronunciation;
    std::map<std::string, std::string> wordOfToken; // the current grammar's commands
    int nextToken = 0;
    int searchGeneration = 0;
    bool listening = false;
    double garbageWeight = 0.5;
    int maxGarbageWords = 2;
    double maxGarbageShare = 1.0;
    double fillerWeight = 0;
    // The current grammar's filler words, as the decoder's dictionary names
    // them; and the German ones added to that dictionary so far (by word).
    std::set<std::string> fillerTokens;
    std::map<std::string, std::string> germanFillerTokens;
    // The current grammar's phonetic neighbours of the commands, and the
    // dictionary's names for every neighbour added so far (by phones).
    double neighbourWeight = 0;
    NeighbourKinds neighbourKinds;
    std::set<std::string> neighbourTokens;
    std::map<std::string, std::string> neighbourTokenOfPhones;
    double minConfidence = 0;
    std::map<std::string, double> wordMinConfidence;
    double maxRivalPosterior = 1;
    std::map<std::string, double> wordMaxRivalPosterior;
    double posteriorScale = 20;

    double speechAboveFloorDb = defaultSpeechAboveFloorDb;
    bool shareAmongVariants = defaultShareAmongVariants;
    bool noiseLeavesMean = false;
    bool quietGarbageCounts = true;
    bool logSegments = false; // see segmentLog
    bool endAfterAnyWord = defaultEndAfterAnyWord;
    bool wideScoreGap = true; // see RecognizerSettings::wideScoreGap
    int maxSpeechBesideMs = defaultMaxSpeechBesideMs;
    int maxSpeechInQuietBesideMs = defaultMaxSpeechInQuietBesideMs;
    int minLastWordVowelFrames = 0;                 // see phraseAligner
    int minFirstVowelFrames = 0;                    // see phraseAligner
    double minLongFirstVowelRatio = 0;              // see phraseAligner
    bool germanCommands = false;                    // see areGerman
    int rivalMaxDistance = defaultRivalMaxDistance; // see wordRivals

    // The energy of every 10 ms of samples fed (dB of the mean square), by
    // frame of the stream: frameEnergy[i] is frame energyOrigin + i. While
    // no speech is heard only the last seconds are kept.
    std::vector<float> frameEnergy;
    std::uint64_t energyOrigin = 0;
    double partialSquares = 0;
    int partialSamples = 0;

    void addEnergy(std::span<const std::int16_t> samples)
    {
        for (const std::int16_t sample : samples) {
            partialSquares += static_cast<double>(sample) * sample;
            if (++partialSamples == samplesPerFrame) {
                frameEnergy.push_back(
                    static_cast<float>(10.0 * std::log10(1.0 + partialSquares / samplesPerFrame)));
                partialSquares = 0;
                partialSamples = 0;
            }
        }
        if (!heardSpeech && frameEnergy.size() > 2 * floorFrames) {
            const std::size_t drop = frameEnergy.size() - floorFrames;
            frameEnergy.erase(frameEnergy.begin(),
                              frameEnergy.begin() + static_cast<std::ptrdiff_t>(drop));
            energyOrigin += drop;
        }
    }

    void forgetEnergy()
    {
        frameEnergy.clear();
        energyOrigin = 0;
        partialSquares = 0;
        partialSamples = 0;
    }

    // The noise floor: a low percentile of the last seconds' frame energies.
    double noiseFloor() const
    {
        const std::size_t n = std::min(frameEnergy.size(), floorFrames);
        if (n == 0)
            return 0;
        std::vector<float> recent(frameEnergy.end() - static_cast<std::ptrdiff_t>(n),
                                  frameEnergy.end());
        const auto at = recent.begin() + static_cast<std::ptrdiff_t>(floorPercentile * (n - 1));
        std::nth_element(recent.begin(), at, recent.end());
        return *at;
    }

    bool inUtterance = false;
    bool heardSpeech = false;
    std::uint64_t samplesFed = 0;
    std::uint64_t speechStart = 0;
    // The decoder numbers its frames from the start of its stream, across
    // utterances; samples not given to it (while not listening) are the
    // difference to samplesFed.
    std::uint64_t decoderSamples = 0;
    std::uint64_t decoderLag = 0; // samplesFed - decoderSamples in this utterance

    // The phone-by-phone look at a heard command, when the settings ask for
    // it, and the samples it looks at: those the decoder heard, from
    // samplesOrigin on (only the last seconds while no speech is heard).
    std::unique_ptr<PhoneCheck> phoneCheck;
    double minPhoneMargin = 0;
    // Forces the phones of a heard command through its samples (see
    // RecognizerSettings::minLastWordVowelFrames and minFirstVowelFrames);
    // none when the settings leave both checks out.
    std::unique_ptr<PhoneDecoder> phraseAligner;
    // By pronunciation of a command of several words: how many phones at
    // its end its last word takes (none known: not checked).
    std::map<std::string, std::size_t> lastWordPhones;
    std::vector<std::int16_t> recentSamples;
    std::uint64_t samplesOrigin = 0;

    // Keeps samples, which begin at sample position at of the stream.
    void keepSamples(std::span<const std::int16_t> samples, std::uint64_t at)
    {
        if (phoneCheck == nullptr && scoreGap == nullptr && wordRivals == nullptr &&
            phraseAligner == nullptr)
            return;
        if (samplesOrigin + recentSamples.size() != at) { // not listening in between
            recentSamples.clear();
            samplesOrigin = at;
        }
        recentSamples.insert(recentSamples.end(), samples.begin(), samples.end());
        const std::size_t kept = floorFrames * samplesPerFrame;
        if (!heardSpeech && recentSamples.size() > 2 * kept) {
            const std::size_t drop = recentSamples.size() - kept;
            recentSamples.erase(recentSamples.begin(),
                                recentSamples.begin() + static_cast<std::ptrdiff_t>(drop));
            samplesOrigin += drop;
        }
    }

    // The kept samples that the decoder's frames first..last stand for;
    // empty when they are no longer kept.
    std::span<const std::int16_t> samplesOfFrames(int first, int last) const
    {
        // A frame stands for 25.6 ms of samples from its start on.
        constexpr std::uint64_t frameLength = 410;
        const std::uint64_t from =
            static_cast<std::uint64_t>(std::max(first, 0)) * samplesPerFrame + decoderLag;
        const std::uint64_t to = static_cast<std::uint64_t>(std::max(last, 0)) * samplesPerFrame +
                                 decoderLag + frameLength;
        const std::uint64_t end = samplesOrigin + recentSamples.size();
        if (from < samplesOrigin || from >= end)
            return {};
        return std::span<const std::int16_t>(recentSamples)
            .subspan(from - samplesOrigin, std::min(to, end) - from);
    }

    // Aligns the command heard over frames first..last as phones, on its
    // own samples, normalised by the mean it was heard with.
    PhoneAlignment checkPhones(int first, int last, const std::string& phones) const
    {
        const std::span<const std::int16_t> samples = samplesOfFrames(first, last);
        if (samples.empty())
            return {};
        return phoneCheck->align(samples, phones, meanBefore.mean);
    }

    // The other commands against each heard one (see ScoreGap), when the
    // settings ask for it.
    std::unique_ptr<ScoreGap> scoreGap;
    double minScoreGap = 0;

    // Ordinary words of the commands' language against each heard command
    // (see WordRivals), when the settings ask for it: the English
    // candidates (most probable first) and how rivals are chosen among them.
    std::unique_ptr<WordRivals> wordRivals;
    double minWordRivalMargin = 0;
    std::vector<PronouncedWord> englishRivalCandidates;
    std::size_t maxWordRivals = defaultMaxWordRivals;

    ~Decoder()
    {
        if (ps != nullptr)
            ps_free(ps);
        if (phoneLoop != nullptr)
            ps_free(phoneLoop);
    }

    std::vector<std::string> dictionaryEntries(const std::string& word)
    {
        std::vector<std::string> entries;
        for (int alternative = 1; alternative <= 3; ++alternative) {
            const std::string key =
                alternative == 1 ? word : word + "(" + std::to_string(alternative) + ")";
            char* phones = ps_lookup_word(ps, key.c_str());
            if (phones == nullptr)
                break;
            entries.emplace_back(phones);
            std::free(phones);
        }
        return entries;
    }

    std::string tokenFor(const std::string& phones)
    {
        const auto found = tokenOfPronunciation.find(phones);
        if (found != tokenOfPronunciation.end())
            return found->second;
        std::string token = "tfp" + std::to_string(nextToken++);
        if (ps_add_word(ps, token.c_str(), phones.c_str(), FALSE) < 0)
            return {};
        tokenOfPronunciation.emplace(phones, token);
        return token;
    }

    // The filler words for these commands: the language's ordinary words,
    // less those that are a command, a part of one or pronounced as one.
    // The pronunciations of the current grammar's commands.
    std::vector<std::string> commandPronunciations()
    {
        std::vector<std::string> result;
        for (const auto& [token, word] : wordOfToken) {
            char* phones = ps_lookup_word(ps, token.c_str());
            if (phones != nullptr)
                result.emplace_back(phones);
            std::free(phones);
        }
        return result;
    }

    // The decoder's name for key's word (phones), added to its dictionary
    // under prefix and a number the first time; empty if it cannot be added.
    std::string addedWord(std::map<std::string, std::string>& names, const std::string& key,
                          const char* prefix, const std::string& phones)
    {
        const auto found = names.find(key);
        if (found != names.end())
            return found->second;
        std::string name = prefix + std::to_string(names.size());
        if (ps_add_word(ps, name.c_str(), phones.c_str(), FALSE) < 0)
            return {};
        names.emplace(key, name);
        return name;
    }

    // Whether most of these commands are German words: not English words of
    // the dictionary, or words whose German pronunciation is known.
    bool areGerman(const std::vector<std::string>& commands)
    {
        int english = 0;
        for (const std::string& word : commands) {
            bool inDictionary = knownPronunciations(word).empty();
            for (const std::string& part : splitSpaces(word))
                inDictionary = inDictionary && !dictionaryEntries(lowerAscii(part)).empty();
            if (inDictionary)
                ++english;
        }
        return 2 * english < static_cast<int>(commands.size());
    }

    void chooseFillers(const std::vector<std::string>& commands)
    {
        fillerTokens.clear();
        if (fillerWeight <= 0)
            return;
        std::set<std::string> commandParts;
        for (const std::string& word : commands)
            for (const std::string& part : splitSpaces(word))
                commandParts.insert(lowerAscii(part));
        const std::vector<std::string> pronounced = commandPronunciations();
        const std::set<std::string> commandPhones(pronounced.begin(), pronounced.end());
        const bool german = areGerman(commands);
        for (const std::string_view filler :
             fillerWords(german ? FillerLanguage::German : FillerLanguage::English)) {
            const std::string word(filler);
            if (commandParts.contains(lowerAscii(word)))
                continue;
            if (german) {
                const std::string phones = germanPronunciation(word);
                if (phones.empty() || commandPhones.contains(phones))
                    continue;
                const std::string token = addedWord(germanFillerTokens, word, "tfd", phones);
                if (!token.empty())
                    fillerTokens.insert(token);
            } else {
                const std::vector<std::string> entries = dictionaryEntries(word);
                if (!entries.empty() &&
                    std::none_of(entries.begin(), entries.end(),
                                 [&](const std::string& e) { return commandPhones.contains(e); }))
                    fillerTokens.insert(word);
            }
        }
    }

    // The neighbours of the current commands' pronunciations, each added to
    // the dictionary once; none equals a command's own pronunciation.
    void chooseNeighbours()
    {
        neighbourTokens.clear();
        if (neighbourWeight <= 0)
            return;
        for (const std::string& phones : phoneNeighbours(commandPronunciations(), neighbourKinds)) {
            const std::string token = addedWord(neighbourTokenOfPhones, phones, "tfn", phones);
            if (!token.empty())
                neighbourTokens.insert(token);
        }
    }

    void addGarbageWords()
    {
        for (const char* phone : garbagePhones)
            ps_add_word(ps, ("tfg" + lowerAscii(phone)).c_str(), phone, FALSE);
    }

    cmn_t& cepstralMean() { return *ps_get_feat(ps)->cmn_struct; }

    // The phone loop normalises each utterance by the same mean as the
    // commands do, so that the two scores compare.
    void copyMeanToPhoneLoop()
    {
        const cmn_t& from = cepstralMean();
        cmn_t& to = *ps_get_feat(phoneLoop)->cmn_struct;
        const auto length = static_cast<std::size_t>(from.veclen);
        std::copy(from.cmn_mean, from.cmn_mean + length, to.cmn_mean);
        std::copy(from.sum, from.sum + length, to.sum);
        to.nframe = from.nframe;
    }

    struct PhoneSegment {
        int first;
        int last;
        std::int32_t acoustic;
    };

    // The phone loop's acoustic score over frames first..last, each of its
    // segments counted by the share of its frames that lie inside.
    static double phoneLoopScore(const std::vector<PhoneSegment>& segments, int first, int last)
    {
        double score = 0;
        for (const PhoneSegment& s : segments) {
            const int overlap = std::min(last, s.last) - std::max(first, s.first) + 1;
            if (overlap <= 0)
                continue;
            score += static_cast<double>(s.acoustic) * overlap / (s.last - s.first + 1);
        }
        return score;
    }

    std::vector<PhoneSegment> endPhoneLoop()
    {
        std::vector<PhoneSegment> segments;
        if (phoneLoop == nullptr)
            return segments;
        ps_end_utt(phoneLoop);
        for (ps_seg_t* seg = ps_seg_iter(phoneLoop); seg != nullptr; seg = ps_seg_next(seg)) {
            PhoneSegment s{};
            ps_seg_frames(seg, &s.first, &s.last);
            std::int32_t language = 0, backoff = 0;
            ps_seg_prob(seg, &s.acoustic, &language, &backoff);
            if (s.last >= s.first)
                segments.push_back(s);
        }
        return segments;
    }

    double maxRivalPosteriorOf(const std::string& word) const
    {
        const auto found = wordMaxRivalPosterior.find(word);
        return found != wordMaxRivalPosterior.end() ? found->second : maxRivalPosterior;
    }

    double minConfidenceOf(const std::string& word) const
    {
        const auto found = wordMinConfidence.find(word);
        return found != wordMinConfidence.end() ? found->second : minConfidence;
    }

    // Live cepstral mean normalisation sets the mean at the end of every
    // utterance from the frames it has summed. The voice activity detector
    // opens an utterance on quiet now and then (its noise estimate starts
    // afresh, so a faint noise floor trips it as listening begins), and such an
    // utterance set the mean to the cepstrum of the quiet: every word after it
    // was normalised by that and mostly missed. So an utterance in which the
    // decoder found nothing but silence is taken back from the mean, wholly.
    // Speech, garbage phones and steady noise still move it, so it follows
    // the voice and the room as quickly as before.
    struct CepstralMeanState {
        std::vector<mfcc_t> mean;
        std::vector<mfcc_t> sum;
        std::int32_t frames = 0;
    };
    CepstralMeanState initialMean;
    CepstralMeanState meanBefore; // as the current utterance began

    CepstralMeanState saveMean()
    {
        const cmn_t& c = cepstralMean();
        const auto length = static_cast<std::size_t>(c.veclen);
        return CepstralMeanState{
            {c.cmn_mean, c.cmn_mean + length}, {c.sum, c.sum + length}, c.nframe};
    }

    void restoreMean(const CepstralMeanState& state)
    {
        cmn_t& c = cepstralMean();
        std::copy(state.mean.begin(), state.mean.end(), c.cmn_mean);
        std::copy(state.sum.begin(), state.sum.end(), c.sum);
        c.nframe = state.frames;
    }

    // The cepstral mean starts from the model's, which fits speech at one
    // input level: the first utterance of a voice 6 dB louder or softer was
    // mostly missed or confused, as its energy coefficient lay off by the
    // difference, while later ones, normalised by the mean of the speech
    // heard before them, were not. So the first utterance with speech is
    // heard again, normalised by its own mean (as the model's training data
    // were). Until then every sample fed since the decoder's stream began is
    // kept, with where each utterance began, so that the second hearing
    // meets the same voice-activity decisions and frames as the first.
    bool firstUtteranceOwnMean = defaultFirstUtteranceOwnMean;
    std::vector<std::int16_t> firstSamples;
    std::vector<std::size_t> firstUtteranceStarts;
    // A noise floor at or below this (dB of the mean square) is digital
    // silence: exact zeros, or a step of dither.
    static constexpr double digitalSilenceDb = 3.0;
    // Beyond this many samples the stream begins anew at the next utterance.
    static constexpr std::size_t firstSamplesKept = std::size_t{40} * sampleRate;

    // The cepstra of every kept frame, for the level of the frames that
    // carry speech; none when the settings take the mean over every frame
    // the detector passed.
    std::unique_ptr<FrameCepstra> frameCepstra;
    double speechLevelAboveMean = defaultSpeechLevelAboveMean;
    double noiseShapeWithinDb = defaultNoiseShapeWithinDb;

    // The own mean in the level form: the energy coefficient at the level
    // of the kept frames that carry speech, the other coefficients the
    // model's, or, where the speech lies less than noiseShapeWithinDb above
    // the noise floor, those of the mean over every frame the detector
    // passed (the room's noise then belongs in the mean, as it does in every
    // later utterance's). The mean the first hearing gave when no frame
    // carries speech (noise that opened the detector). Over a short word in
    // a quiet room most frames the detector passes are the quiet around it,
    // and the mean over all of them (the faint floor's spectrum, far below
    // the word's level) made espeak-ng's German "Stopp" unrecognisable;
    // over the word's own frames the other coefficients follow its sounds
    // more than the voice or the microphone, and heard the tuning words worse
    // than the model's.
    struct LevelMean {
        std::vector<mfcc_t> mean;
        int speechFrames = 0;
        double speechAboveFloorDb = 0; // the speech frames' mean energy over the floor
    };
    LevelMean meanAtSpeechLevel(const CepstralMeanState& heard) const
    {
        const double threshold = noiseFloor() + speechAboveFloorDb;
        std::vector<bool> chosen(firstSamples.size() / samplesPerFrame + 1);
        double speechDb = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            chosen[i] = speechIn(static_cast<int>(i), threshold);
            if (chosen[i])
                speechDb += frameEnergy[(i * samplesPerFrame + decoderLag) / samplesPerFrame -
                                        energyOrigin];
        }
        const CepstralMean speech = frameCepstra->meanOf(firstSamples, chosen);
        if (speech.frames == 0)
            return LevelMean{heard.mean};
        speechDb /= speech.frames;
        LevelMean level{speechDb - noiseFloor() < noiseShapeWithinDb ? heard.mean
                                                                     : initialMean.mean,
                        speech.frames, speechDb - noiseFloor()};
        level.mean[0] = static_cast<mfcc_t>(speech.mean[0] - speechLevelAboveMean);
        return level;
    }

    // The own mean in the level form gives the word the model's spectral
    // shape. In steady noise not far below the speech some voices' words
    // need the noise's shape instead (the shape every later utterance is
    // normalised with): white noise 20 dB below English words heard as
    // garbage phones. Other voices' words in the same noise need the
    // model's. So when the second hearing keeps no command, the speech lies
    // less than noiseShapeRetryWithinDb above the floor, and an utterance of
    // noise alone was kept before it, the word is heard once more with that
    // noise's mean as it stands (its energy coefficient too: at the
    // speech's level instead the tuning voices heard fewer words and
    // confused more).
    double noiseShapeRetryWithinDb = defaultNoiseShapeRetryWithinDb;
    double minScoreGapHeardWithNoiseMean = defaultMinScoreGapHeardWithNoiseMean;
    std::optional<std::vector<mfcc_t>> keptNoiseShape; // of a kept utterance of noise alone
    std::optional<std::vector<mfcc_t>> retryMean;      // for the current utterance

    void keepFirstSamples(std::span<const std::int16_t> samples)
    {
        if (!firstUtteranceStarts.empty())
            firstSamples.insert(firstSamples.end(), samples.begin(), samples.end());
    }

    bool keptTooLong() const
    {
        return !firstUtteranceStarts.empty() && firstSamples.size() > firstSamplesKept;
    }

    void startStream()
    {
        keptNoiseShape.reset();
        ps_start_stream(ps);
        forgetFeatureHistory(ps);
        if (phoneLoop != nullptr) {
            ps_start_stream(phoneLoop);
            forgetFeatureHistory(phoneLoop);
        }
        decoderSamples = 0;
        firstSamples.clear();
        firstUtteranceStarts.clear();
    }

    // At an utterance's start (meanBefore just saved): keeps its samples
    // while the mean is the model's.
    void noteUtteranceStart()
    {
        if (!firstUtteranceOwnMean || meanBefore.frames != 0) {
            firstSamples.clear();
            firstUtteranceStarts.clear();
            keptNoiseShape.reset();
            return;
        }
        if (firstSamples.size() > firstSamplesKept)
            startStream();
        firstUtteranceStarts.push_back(firstSamples.size());
    }

    // Ends the current utterance, and hears the kept samples again from a
    // new stream, cut into the same utterances, each normalised by the mean
    // the current one gave; leaves the last open to be ended as any other.
    // In a quiet room the new stream may begin just before the last
    // utterance's speech (see secondHearingStart).
    void hearAgainWithOwnMean()
    {
        ps_end_utt(ps);
        if (phoneLoop != nullptr)
            ps_end_utt(phoneLoop);
        const CepstralMeanState heard = saveMean();
        std::vector<mfcc_t> own = heard.mean;
        std::size_t from = 0;
        double speechLevelDb = 0; // of the frames with speech, over the floor
        if (frameCepstra != nullptr) {
            LevelMean level = meanAtSpeechLevel(heard);
            if (level.speechFrames == 0) {
                keptNoiseShape = heard.mean;
            } else if (keptNoiseShape.has_value() &&
                       level.speechAboveFloorDb < noiseShapeRetryWithinDb) {
                retryMean = *keptNoiseShape;
            }
            own = std::move(level.mean);
            speechLevelDb = level.speechAboveFloorDb;
            if (level.speechAboveFloorDb >= secondHearingQuietAboveDb)
                from = secondHearingStart();
        }
        if (logSegments) {
            char text[192];
            std::snprintf(text, sizeof text,
                          "heard again: mean c0 %.2f c1 %.2f (first hearing's c0 %.2f c1 %.2f), "
                          "speech %.1f dB above the floor, from sample %zu\n",
                          static_cast<double>(own[0]), static_cast<double>(own[1]),
                          static_cast<double>(heard.mean[0]), static_cast<double>(heard.mean[1]),
                          speechLevelDb, from);
            segmentLog += text;
        }
        hearKeptAgain(own, from);
    }

    // Hears the kept samples from from on again from a new stream, cut into
    // the same utterances, each normalised by mean (the current utterance
    // ended); leaves the last open. The samples before from are dropped, and
    // the decoder's frames, numbered from from, map to the same samples
    // fed (decoderLag moves with them).
    void hearKeptAgain(const std::vector<mfcc_t>& mean, std::size_t from = 0)
    {
        const CepstralMeanState own{mean, meanBefore.sum, meanBefore.frames};
        std::vector<std::int16_t> samples = std::move(firstSamples);
        std::vector<std::size_t> starts = std::move(firstUtteranceStarts);
        std::optional<std::vector<mfcc_t>> noiseShape = std::move(keptNoiseShape);
        if (from > 0) {
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(from));
            std::erase_if(starts, [from](std::size_t s) { return s <= from; });
            for (std::size_t& s : starts)
                s -= from;
            starts.insert(starts.begin(), 0);
            decoderLag += from;
        }
        const std::size_t fed = decoderSamples - from;
        startStream();
        decoderSamples = fed;
        keptNoiseShape = std::move(noiseShape);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            restoreMean(own);
            ps_start_utt(ps);
            if (phoneLoop != nullptr) {
                copyMeanToPhoneLoop();
                ps_start_utt(phoneLoop);
            }
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : samples.size();
            constexpr std::size_t block = 512;
            for (std::size_t at = starts[i]; at < end; at += block) {
                const std::size_t n = std::min(block, end - at);
                ps_process_raw(ps, samples.data() + at, n, FALSE, FALSE);
                if (phoneLoop != nullptr)
                    ps_process_raw(phoneLoop, samples.data() + at, n, FALSE, FALSE);
            }
            if (i + 1 < starts.size()) {
                ps_end_utt(ps);
                if (phoneLoop != nullptr)
                    ps_end_utt(phoneLoop);
            }
        }
        // Kept on: if this utterance holds no speech after all, the mean
        // stays the model's and the next one is heard again from here.
        firstSamples = std::move(samples);
        firstUtteranceStarts = std::move(starts);
    }

    // Where in the kept samples the second hearing begins its stream (see
    // RecognizerSettings::secondHearingLeadSeconds): secondHearingLead
    // samples before the first frame with speech energy of the last
    // utterance, or where they begin.
    std::optional<std::size_t> secondHearingLead;
    double secondHearingQuietAboveDb = defaultSecondHearingQuietAboveDb;
    std::size_t secondHearingStart() const
    {
        if (!secondHearingLead.has_value() || firstUtteranceStarts.empty())
            return 0;
        const double threshold = noiseFloor() + speechAboveFloorDb;
        for (std::size_t i = firstUtteranceStarts.back() / samplesPerFrame;
             i < firstSamples.size() / samplesPerFrame; ++i) {
            if (!speechIn(static_cast<int>(i), threshold))
                continue;
            const std::size_t onset = i * samplesPerFrame;
            return onset > *secondHearingLead ? onset - *secondHearingLead : 0;
        }
        return 0;
    }

    void startUtterance()
    {
        meanBefore = saveMean();
        noteUtteranceStart();
        ps_start_utt(ps);
        if (phoneLoop != nullptr) {
            copyMeanToPhoneLoop();
            ps_start_utt(phoneLoop);
        }
        inUtterance = true;
        decoderLag = samplesFed - decoderSamples;
    }

    // Whether the 10 ms of samples that the decoder's frame stands for carry
    // speech (energy above threshold); false where no energy is kept.
    bool speechIn(int frame, double threshold) const
    {
        const std::uint64_t sample =
            static_cast<std::uint64_t>(std::max(frame, 0)) * samplesPerFrame + decoderLag;
        const std::uint64_t at = sample / samplesPerFrame;
        return at >= energyOrigin && at - energyOrigin < frameEnergy.size() &&
               frameEnergy[at - energyOrigin] > threshold;
    }

    static std::string lastPhoneOf(const std::string& phones)
    {
        const std::vector<std::string> parts = splitSpaces(phones);
        return parts.empty() ? std::string() : parts.back();
    }

    // The frames carrying speech that garbage phones right beside the
    // command at segments[at] explain (no silence and no other command
    // between), its own sound (see ownSoundBeside) left out.
    int speechFramesBeside(const std::vector<Segment>& segments, std::size_t at,
                           double threshold) const
    {
        const std::vector<std::size_t> own = ownSoundBeside(segments, at);
        int speech = 0;
        const auto count = [&](std::size_t j) {
            if (segments[j].kind != SegmentKind::Garbage ||
                std::find(own.begin(), own.end(), j) != own.end())
                return;
            for (int f = segments[j].first; f <= segments[j].last; ++f)
                speech += speechIn(f, threshold) ? 1 : 0;
        };
        const auto ends = [](const Segment& s) {
            return s.kind == SegmentKind::Quiet || s.kind == SegmentKind::Command;
        };
        for (std::size_t j = at; j-- > 0 && !ends(segments[j]);)
            count(j);
        for (std::size_t j = at + 1; j < segments.size() && !ends(segments[j]); ++j)
            count(j);
        return speech;
    }

    // The frames carrying speech energy that the decoder took for silence
    // within half a second of the command at segments[at], each side up to
    // another command.
    int speechFramesInQuietBeside(const std::vector<Segment>& segments, std::size_t at,
                                  double threshold) const
    {
        constexpr int besideFrames = 50;
        const Segment& command = segments[at];
        int speech = 0;
        const auto count = [&](const Segment& s) {
            if (s.kind != SegmentKind::Quiet)
                return;
            const int first = std::max(s.first, command.first - besideFrames);
            const int last = std::min(s.last, command.last + besideFrames);
            for (int f = first; f <= last; ++f)
                speech += speechIn(f, threshold) ? 1 : 0;
        };
        for (std::size_t j = at; j-- > 0 && segments[j].kind != SegmentKind::Command;)
            count(segments[j]);
        for (std::size_t j = at + 1;
             j < segments.size() && segments[j].kind != SegmentKind::Command; ++j)
            count(segments[j]);
        return speech;
    }

    // Whether any frame of the utterance carries speech energy. The detector
    // opens an utterance on noise that begins as listening begins; with the
    // noise suppressed, its cepstrum lies far from any word's, and a mean
    // moved towards it made the words that followed unrecognisable.
    bool carriesSpeech(const std::vector<Segment>& segments, double threshold) const
    {
        for (const Segment& s : segments)
            for (int f = s.first; f <= s.last; ++f)
                if (speechIn(f, threshold))
                    return true;
        return false;
    }

    // The garbage words and frames of an utterance counted over the frames
    // that carry speech only. Noise that opens an utterance as listening
    // begins is heard as garbage phones; when a word follows before the
    // utterance ends, that noise would count as speech around the command
    // and drop it. Garbage on frames no louder than the noise is noise.
    void countSpeechGarbage(const std::vector<Segment>& segments, double threshold,
                            int& garbageWords, int& garbageFrames) const
    {
        garbageWords = 0;
        garbageFrames = 0;
        // The glide out of a command's final diphthong is the end of that
        // word, however many phones the decoder makes of it, and no garbage.
        std::vector<bool> own(segments.size(), false);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].kind != SegmentKind::Command ||
                !isDiphthong(lastPhoneOf(segments[i].phones)))
                continue;
            for (const std::size_t j : ownSoundBeside(segments, i))
                if (j > i)
                    own[j] = true;
        }
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            if (s.kind != SegmentKind::Garbage || own[i])
                continue;
            int speech = 0;
            for (int f = s.first; f <= s.last; ++f)
                speech += speechIn(f, threshold) ? 1 : 0;
            garbageFrames += speech;
            if (speech > 0 && (s.wholeWord || speech >= shortestGarbageWord))
                ++garbageWords;
        }
    }

    // Fills in the lattice's posteriors of the commands heard.
    void addPosteriors(std::vector<RecognizedWord>& words)
    {
        std::vector<std::string> texts;
        texts.reserve(words.size());
        for (const RecognizedWord& w : words)
            texts.push_back(w.text);
        const std::vector<CommandPosterior> posteriors =
            commandPosteriors(ps_get_lattice(ps), wordOfToken, texts, posteriorScale);
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i].posterior = posteriors[i].own;
            words[i].rivalPosterior = posteriors[i].rival;
        }
    }

    // The segment log (RecognizerSettings::logSegments): one line per
    // utterance ended since the last restart.
    std::string segmentLog;

    // Writes the utterance just ended into the segment log: its frames, the
    // noise floor and the cepstral mean's energy it was heard with, every
    // segment of the best path (token, phones, frames in ms, acoustic score,
    // frames carrying speech energy), the garbage counts and the commands
    // the rules kept. The decoder's hypothesis is still the utterance's.
    template <typename MsOfFrame>
    void logUtterance(const MsOfFrame& msOfFrame, double threshold, int garbageWords,
                      int garbageFrames, int commandFrames, bool runTogether,
                      const std::vector<RecognizedWord>& heard,
                      const std::vector<RecognizedWord>& kept)
    {
        std::string line = "utterance";
        char text[256];
        std::snprintf(text, sizeof text, " of %d frames, floor %.1f dB, mean c0 %.2f (%d frames):",
                      ps_get_n_frames(ps), threshold - speechAboveFloorDb,
                      meanBefore.mean.empty() ? 0.0 : static_cast<double>(meanBefore.mean[0]),
                      static_cast<int>(meanBefore.frames));
        line += text;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* token = ps_seg_word(seg);
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            std::int32_t acoustic = 0, language = 0, backoff = 0;
            ps_seg_prob(seg, &acoustic, &language, &backoff);
            int speech = 0;
            for (int f = first; f <= last; ++f)
                speech += speechIn(f, threshold) ? 1 : 0;
            std::string name = token;
            const auto command = wordOfToken.find(token);
            if (command != wordOfToken.end() || std::strncmp(token, "tfg", 3) == 0) {
                char* phones = ps_lookup_word(ps, token);
                name = command != wordOfToken.end() ? "\"" + command->second + "\" " : "";
                name += phones != nullptr ? phones : "?";
                std::free(phones);
            }
            std::snprintf(text, sizeof text, " [%s %u-%u ms, ac %d, speech %d]", name.c_str(),
                          static_cast<unsigned>(msOfFrame(first)),
                          static_cast<unsigned>(msOfFrame(last)), static_cast<int>(acoustic),
                          speech);
            line += text;
        }
        std::snprintf(text, sizeof text,
                      "; garbage words %d, frames %d, command frames %d%s; heard:", garbageWords,
                      garbageFrames, commandFrames, runTogether ? ", run together" : "");
        line += text;
        for (const RecognizedWord& w : heard) {
            std::snprintf(text, sizeof text, " %s (%u ms beside)", w.text.c_str(),
                          static_cast<unsigned>(w.speechBesideMs));
            line += text;
        }
        line += "; kept:";
        for (const RecognizedWord& w : kept)
            line += " " + w.text;
        segmentLog += line + "\n";
    }

    std::vector<RecognizedWord> endUtterance()
    {
        if (!inUtterance)
            return {};
        retryMean.reset();
        // Over digital silence (without the added floor) the utterance's own
        // mean is mostly that of exact zeros around a short word, and hears
        // it worse than the model's (German tuning voices, 5 s of zeros
        // before the word).
        if (firstUtteranceOwnMean && heardSpeech && meanBefore.frames == 0 &&
            noiseFloor() > digitalSilenceDb)
            hearAgainWithOwnMean();
        const bool speech = heardSpeech;
        std::vector<RecognizedWord> words = judgeUtterance();
        if (words.empty() && speech && retryMean.has_value()) {
            const std::vector<mfcc_t> mean = *std::exchange(retryMean, std::nullopt);
            if (logSegments) {
                char text[96];
                std::snprintf(text, sizeof text, "heard with the noise's mean: c0 %.2f c1 %.2f\n",
                              static_cast<double>(mean[0]), static_cast<double>(mean[1]));
                segmentLog += text;
            }
            hearKeptAgain(mean);
            inUtterance = true;
            heardSpeech = true;
            words = judgeUtterance();
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.scoreGap < minScoreGapHeardWithNoiseMean;
            });
        }
        return words;
    }

    // Ends the decoder's utterance and makes the commands of its best path
    // that every rule keeps.
    std::vector<RecognizedWord> judgeUtterance()
    {
        std::vector<RecognizedWord> words;
        ps_end_utt(ps);
        const std::vector<PhoneSegment> phones = endPhoneLoop();
        inUtterance = false;
        std::int32_t hypothesisScore = 0;
        const char* hypothesis = ps_get_hyp(ps, &hypothesisScore);
        if (hypothesis == nullptr || *hypothesis == '\0')
            restoreMean(meanBefore);
        if (!heardSpeech)
            return words;
        heardSpeech = false;
        // The suppressor hands the decoder each sample its latency later:
        // times count from the samples as they were fed.
        const std::uint64_t stageDelay = suppressor != nullptr ? NoiseSuppressor::latency : 0;
        const auto msOfFrame = [this, stageDelay](int frame) {
            const std::uint64_t sample =
                static_cast<std::uint64_t>(std::max(frame, 0)) * samplesPerFrame + decoderLag;
            return static_cast<std::uint32_t>((std::max(sample, stageDelay) - stageDelay) * 1000 /
                                              sampleRate);
        };
        // Commands are spoken on their own: an utterance that is mostly
        // garbage phones around a command is speech that holds no command.
        int garbageWords = 0;
        int garbageFrames = 0;
        int commandFrames = 0;
        std::vector<Segment> segments;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* token = ps_seg_word(seg);
            Segment s{};
            if (std::strncmp(token, "tfg", 3) == 0 || wordOfToken.contains(token)) {
                char* phonesOfToken = ps_lookup_word(ps, token);
                if (phonesOfToken != nullptr)
                    s.phones = phonesOfToken;
                std::free(phonesOfToken);
            }
            ps_seg_frames(seg, &s.first, &s.last);
            const int frames = s.last - s.first + 1;
            const auto command = wordOfToken.find(token);
            if (command == wordOfToken.end()) {
                if (token[0] == '(') {
                    s.kind = SegmentKind::Transition;
                } else {
                    s.kind = std::strcmp(token, "<sil>") == 0 || std::strcmp(token, "<s>") == 0 ||
                                     std::strcmp(token, "</s>") == 0
                                 ? SegmentKind::Quiet
                                 : SegmentKind::Garbage;
                }
                if (fillerTokens.contains(token) || neighbourTokens.contains(token)) {
                    ++garbageWords; // a word of its own, however short
                    garbageFrames += frames;
                    s.kind = SegmentKind::Garbage;
                    s.wholeWord = true;
                } else if (std::strncmp(token, "tfg", 3) == 0) {
                    if (frames >= shortestGarbageWord)
                        ++garbageWords;
                    garbageFrames += frames;
                    s.kind = SegmentKind::Garbage;
                }
                segments.push_back(s);
                continue; // silence and the decoder's own fillers (breath, noise)
            }
            s.kind = SegmentKind::Command;
            segments.push_back(s);
            commandFrames += frames;
            std::int32_t acoustic = 0, language = 0, backoff = 0;
            const std::int32_t probability = ps_seg_prob(seg, &acoustic, &language, &backoff);
            const double confidence = phoneLoop == nullptr
                                          ? 0.0
                                          : (acoustic - phoneLoopScore(phones, s.first, s.last)) /
                                                static_cast<double>(frames);
            words.push_back(RecognizedWord{command->second, msOfFrame(s.first), msOfFrame(s.last),
                                           probability, confidence});
        }
        // The lattice's posteriors cost several times the decoding: only
        // when a threshold asks for them.
        if (maxRivalPosterior < 1 || !wordMaxRivalPosterior.empty())
            addPosteriors(words);
        // A command with speech beside it is part of a longer word that
        // holds it ("replay", "display"); garbage phones on the quiet around
        // it (a breath, a drawn-out tail) carry no speech and do not count.
        const double speechThreshold = noiseFloor() + speechAboveFloorDb;
        if (noiseLeavesMean && !carriesSpeech(segments, speechThreshold))
            restoreMean(meanBefore);
        if (!quietGarbageCounts)
            countSpeechGarbage(segments, speechThreshold, garbageWords, garbageFrames);
        // Two commands run together are ordinary speech that happens to fit
        // them ("Bruder spielt" as Voriger Satz, Abspielen).
        const bool commandsRunTogether =
            tf::speech::commandsRunTogether(segments, [this, speechThreshold](int frame) {
                return speechIn(frame, speechThreshold);
            });
        std::size_t word = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].kind != SegmentKind::Command)
                continue;
            words[word].speechBesideMs = static_cast<std::uint32_t>(
                speechFramesBeside(segments, i, speechThreshold) * 1000 / framesPerSecond);
            words[word++].speechInQuietBesideMs = static_cast<std::uint32_t>(
                speechFramesInQuietBeside(segments, i, speechThreshold) * 1000 / framesPerSecond);
        }
        const std::vector<RecognizedWord> heardWords =
            logSegments ? words : std::vector<RecognizedWord>{};
        if (maxSpeechBesideMs >= 0)
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.speechBesideMs > static_cast<std::uint32_t>(maxSpeechBesideMs);
            });
        if (maxSpeechInQuietBesideMs >= 0)
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.speechInQuietBesideMs >
                       static_cast<std::uint32_t>(maxSpeechInQuietBesideMs);
            });
        if (commandsRunTogether || garbageWords > maxGarbageWords ||
            garbageFrames > static_cast<int>(maxGarbageShare * commandFrames))
            words.clear();
        if (logSegments)
            logUtterance(msOfFrame, speechThreshold, garbageWords, garbageFrames, commandFrames,
                         commandsRunTogether, heardWords, words);
        if (phoneCheck != nullptr)
            checkCommandPhones(segments, words, msOfFrame);
        if (phoneLoop != nullptr)
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.confidence < minConfidenceOf(w.text);
            });
        if (phoneCheck != nullptr)
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.worstPhoneMargin < minPhoneMargin;
            });
        // Another command nearly as likely over the same frames: heard
        // nothing is better than running the wrong command.
        std::erase_if(words, [this](const RecognizedWord& w) {
            return w.rivalPosterior > maxRivalPosteriorOf(w.text);
        });
        if (scoreGap != nullptr) {
            measureScoreGaps(segments, words, msOfFrame, speechThreshold);
            std::erase_if(words,
                          [this](const RecognizedWord& w) { return w.scoreGap < minScoreGap; });
        }
        if (phraseAligner != nullptr) {
            measureVowels(segments, words, msOfFrame);
            std::erase_if(words, [this](const RecognizedWord& w) {
                return (w.lastWordVowelFrames > 0 &&
                        w.lastWordVowelFrames < minLastWordVowelFrames) ||
                       (w.firstVowelFrames > 0 && w.firstVowelFrames < minFirstVowelFrames) ||
                       (w.longFirstVowel &&
                        w.firstVowelFrames < minLongFirstVowelRatio * w.longestLaterVowelFrames);
            });
        }
        if (wordRivals != nullptr) {
            measureWordRivals(segments, words, msOfFrame);
            std::erase_if(words, [this](const RecognizedWord& w) {
                return w.wordRivalMargin < minWordRivalMargin;
            });
        }
        return words;
    }

    // The utterance's segments as text, for looking at what the decoder
    // made of a command's surroundings.
    std::string describePath(const std::vector<Segment>& segments, double threshold) const
    {
        std::string path;
        for (const Segment& s : segments) {
            if (s.kind == SegmentKind::Transition)
                continue;
            int speech = 0;
            for (int f = s.first; f <= s.last; ++f)
                speech += speechIn(f, threshold) ? 1 : 0;
            std::string name = s.kind == SegmentKind::Quiet ? "sil" : s.phones;
            if (s.kind == SegmentKind::Command)
                name = "[" + s.phones + "]";
            if (name.empty())
                name = "noise";
            path += (path.empty() ? "" : " ") + name + ":" + std::to_string(s.last - s.first + 1) +
                    "/" + std::to_string(speech);
        }
        return path;
    }

    // The command segment that w was heard from; segments.end() if none.
    template <typename MsOfFrame>
    static std::vector<Segment>::const_iterator segmentOf(const std::vector<Segment>& segments,
                                                          const RecognizedWord& w,
                                                          const MsOfFrame& msOfFrame)
    {
        return std::find_if(segments.begin(), segments.end(), [&](const Segment& c) {
            return c.kind == SegmentKind::Command && msOfFrame(c.first) == w.startMs &&
                   msOfFrame(c.last) == w.endMs;
        });
    }

    // Compares every command left in words with the other commands over
    // its frames, alone or with the quiet and garbage beside it.
    template <typename MsOfFrame>
    void measureScoreGaps(const std::vector<Segment>& segments, std::vector<RecognizedWord>& words,
                          const MsOfFrame& msOfFrame, double threshold) const
    {
        // Beside the command, up to half a second each side: a word that the
        // decoder cut short (its rest taken for silence or garbage) lies
        // within it.
        constexpr int besideFrames = 50;
        for (RecognizedWord& w : words) {
            const auto s = segmentOf(segments, w, msOfFrame);
            if (s == segments.end())
                continue;
            w.utterancePath = describePath(segments, threshold);
            int first = s->first;
            int last = s->last;
            if (wideScoreGap) {
                for (auto b = s;
                     b != segments.begin() && std::prev(b)->kind != SegmentKind::Command;)
                    first = (--b)->first;
                for (auto a = std::next(s); a != segments.end() && a->kind != SegmentKind::Command;
                     ++a)
                    last = a->last;
                first = std::max(first, s->first - besideFrames);
                last = std::min(last, s->last + besideFrames);
            }
            const ScoreGapResult gap = scoreGap->measure(samplesOfFrames(first, last), w.text,
                                                         meanBefore.mean, s->last - s->first + 1);
            w.scoreGap = gap.gap;
            w.scoreRival = gap.rival;
        }
    }

    // Compares every command left in words with the ordinary words of its
    // language that sound like it, over its frames and the quiet and
    // garbage beside them (up to half a second each side, never into
    // another command): the rest of a longer word that holds the command
    // lies there.
    template <typename MsOfFrame>
    void measureWordRivals(const std::vector<Segment>& segments, std::vector<RecognizedWord>& words,
                           const MsOfFrame& msOfFrame) const
    {
        constexpr int besideFrames = 50;
        for (RecognizedWord& w : words) {
            const auto s = segmentOf(segments, w, msOfFrame);
            if (s == segments.end())
                continue;
            int first = s->first;
            int last = s->last;
            for (auto b = s; b != segments.begin() && std::prev(b)->kind != SegmentKind::Command;)
                first = (--b)->first;
            for (auto a = std::next(s); a != segments.end() && a->kind != SegmentKind::Command; ++a)
                last = a->last;
            const WordRivalResult rival =
                wordRivals->measure(samplesOfFrames(std::max(first, s->first - besideFrames),
                                                    std::min(last, s->last + besideFrames)),
                                    w.text, meanBefore.mean, s->last - s->first + 1);
            w.wordRivalMargin = rival.margin;
            w.wordRival = rival.rival;
        }
    }

    // Forces the phones of every command left in words through its
    // samples: for a command of one word the frames its first vowel took,
    // for one of several words the most frames a vowel of its last word took.
    template <typename MsOfFrame>
    void measureVowels(const std::vector<Segment>& segments, std::vector<RecognizedWord>& words,
                       const MsOfFrame& msOfFrame) const
    {
        for (RecognizedWord& w : words) {
            const auto s = segmentOf(segments, w, msOfFrame);
            if (s == segments.end())
                continue;
            const auto last = lastWordPhones.find(s->phones);
            const bool checkLast = minLastWordVowelFrames > 0 && last != lastWordPhones.end();
            // Only German commands of one word: German words carry their
            // stress on the first syllable (the separable prefixes Ab-,
            // Auf-, Vor- too), English ones often do not (the short IY of
            // "rewind" took three frames in noise); the first word of a
            // command of several words may be short ("Nächster"), and its
            // last word is checked instead.
            const bool checkFirst =
                minFirstVowelFrames > 0 && germanCommands && w.text.find(' ') == std::string::npos;
            if (!checkLast && !checkFirst)
                continue;
            const std::vector<DecodedSegment> phones = phraseAligner->forcedChain(
                samplesOfFrames(s->first, s->last), s->phones, meanBefore.mean);
            if (checkFirst) {
                const auto first =
                    std::find_if(phones.begin(), phones.end(),
                                 [](const DecodedSegment& p) { return isVowelPhone(p.phone); });
                if (first != phones.end()) {
                    w.firstVowelFrames = first->last - first->first + 1;
                    w.longFirstVowel = startsWithLongStressedVowel(w.text);
                    for (auto p = first + 1; p != phones.end(); ++p)
                        if (isVowelPhone(p->phone))
                            w.longestLaterVowelFrames =
                                std::max(w.longestLaterVowelFrames, p->last - p->first + 1);
                }
                // A slow speaker's long first vowel may begin as a garbage
                // phone of its own just before the command (the command's
                // own sound): those frames are the vowel's too.
                const auto at = static_cast<std::size_t>(s - segments.begin());
                if (first == phones.begin() && first != phones.end())
                    for (const std::size_t j : ownSoundBeside(segments, at))
                        if (j < at)
                            w.firstVowelFrames += segments[j].last - segments[j].first + 1;
            }
            if (!checkLast || phones.size() < last->second)
                continue;
            for (auto p = phones.end() - static_cast<std::ptrdiff_t>(last->second);
                 p != phones.end(); ++p)
                if (isVowelPhone(p->phone))
                    w.lastWordVowelFrames = std::max(w.lastWordVowelFrames, p->last - p->first + 1);
        }
    }

    // The rivals of the commands in wordOfToken (see WordRivals): English
    // words when every command is one, else none.
    std::vector<PronouncedWord> chooseWordRivals(const std::vector<PronouncedWord>& commands,
                                                 const std::vector<std::string>& words)
    {
        const bool english = std::all_of(words.begin(), words.end(), [this](const std::string& w) {
            const std::vector<std::string> parts = splitSpaces(w);
            return !parts.empty() &&
                   std::all_of(parts.begin(), parts.end(), [this](const std::string& part) {
                       return !dictionaryEntries(lowerAscii(part)).empty();
                   });
        });
        if (!english)
            return {};
        return chooseRivals(englishRivalCandidates, commands, rivalMaxDistance, maxWordRivals);
    }

    // Aligns the phones of every command left in words (the rules before
    // have dropped the others, which cost no time here), each found among
    // segments by its frames.
    template <typename MsOfFrame>
    void checkCommandPhones(const std::vector<Segment>& segments,
                            std::vector<RecognizedWord>& words, const MsOfFrame& msOfFrame) const
    {
        for (RecognizedWord& w : words) {
            const auto s = segmentOf(segments, w, msOfFrame);
            if (s == segments.end())
                continue;
            const PhoneAlignment alignment = checkPhones(s->first, s->last, s->phones);
            if (const PhoneFit* worst = alignment.worst()) {
                w.worstPhone = worst->phone;
                w.worstPhoneMargin = worst->margin;
            }
            for (const PhoneFit& fit : alignment.phones)
                w.phoneFrames.push_back(fit.frames);
        }
    }
};

Recognizer::Recognizer(const RecognizerSettings& settings) : m_decoder(std::make_unique<Decoder>())
{
    const std::string wip = std::to_string(settings.wordInsertionPenalty);
    const std::string silence = std::to_string(settings.silenceProbability);
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", settings.modelDirectory.c_str(), "-dict",
                    settings.dictionaryFile.c_str(), "-logfn", "/dev/null", "-wip", wip.c_str(),
                    "-silprob", silence.c_str(), nullptr);
    if (config == nullptr)
        throw std::runtime_error("speech recogniser: bad configuration");
    {
        // The decoder keeps its own reference; ours goes at the end of the
        // block, also when an option is refused.
        const std::unique_ptr<cmd_ln_t, decltype(&cmd_ln_free_r)> ownConfig(config, &cmd_ln_free_r);
        setDecoderOptions(config, settings.decoderOptions);
        m_decoder->ps = ps_init(config);
    }
    if (m_decoder->ps == nullptr)
        throw std::runtime_error("speech recogniser: the acoustic model could not be loaded");
    // The phone loop runs only when a confidence decides something: it
    // doubles the work.
    if (settings.minConfidence > noMinConfidence || !settings.wordMinConfidence.empty()) {
        // Context-independent phones: a loop over every triphone costs
        // several times the command search.
        cmd_ln_t* phoneConfig = cmd_ln_init(
            nullptr, ps_args(), TRUE, "-hmm", settings.modelDirectory.c_str(), "-dict",
            settings.dictionaryFile.c_str(), "-logfn", "/dev/null", "-allphone_ci", "yes", nullptr);
        if (phoneConfig == nullptr)
            throw std::runtime_error("speech recogniser: bad configuration");
        m_decoder->phoneLoop = ps_init(phoneConfig);
        cmd_ln_free_r(phoneConfig);
        if (m_decoder->phoneLoop == nullptr ||
            ps_set_allphone(m_decoder->phoneLoop, "phones", nullptr) < 0 ||
            ps_set_search(m_decoder->phoneLoop, "phones") < 0)
            throw std::runtime_error("speech recogniser: the phone loop could not be set up");
    }
    m_decoder->minConfidence = settings.minConfidence;
    m_decoder->wordMinConfidence = settings.wordMinConfidence;
    m_decoder->garbageWeight = settings.garbageWeight;
    m_decoder->maxGarbageWords = settings.maxGarbageWords;
    m_decoder->maxGarbageShare = settings.maxGarbageShare;
    m_decoder->fillerWeight = settings.fillerWeight;
    m_decoder->speechAboveFloorDb = settings.speechAboveFloorDb;
    m_decoder->maxSpeechBesideMs = settings.maxSpeechBesideMs;
    m_decoder->maxSpeechInQuietBesideMs = settings.maxSpeechInQuietBesideMs;
    m_decoder->neighbourWeight = settings.neighbourWeight;
    m_decoder->neighbourKinds = settings.neighbourKinds;
    m_decoder->noiseLeavesMean = settings.noiseLeavesMean;
    if (settings.minPhoneMargin.has_value()) {
        m_decoder->phoneCheck =
            std::make_unique<PhoneCheck>(settings.modelDirectory, settings.dictionaryFile);
        m_decoder->minPhoneMargin = *settings.minPhoneMargin;
    }
    m_decoder->quietGarbageCounts = settings.quietGarbageCounts;
    m_decoder->shareAmongVariants = settings.shareAmongVariants;
    m_decoder->maxRivalPosterior = settings.maxRivalPosterior;
    m_decoder->wordMaxRivalPosterior = settings.wordMaxRivalPosterior;
    m_decoder->posteriorScale = settings.posteriorScale;
    m_decoder->firstUtteranceOwnMean = settings.firstUtteranceOwnMean;
    if (settings.addedFloorDb.has_value())
        m_decoder->addedFloor.emplace(*settings.addedFloorDb);
    m_decoder->secondHearingQuietAboveDb = settings.secondHearingQuietAboveDb;
    if (settings.secondHearingLeadSeconds.has_value()) {
        const auto frames =
            static_cast<std::size_t>(*settings.secondHearingLeadSeconds * framesPerSecond);
        m_decoder->secondHearingLead = frames * samplesPerFrame;
    }
    if (settings.firstUtteranceOwnMean && settings.ownMeanAtSpeechLevel)
        m_decoder->frameCepstra = std::make_unique<FrameCepstra>(ps_get_config(m_decoder->ps));
    m_decoder->speechLevelAboveMean = settings.speechLevelAboveMean;
    m_decoder->noiseShapeWithinDb = settings.noiseShapeWithinDb;
    m_decoder->noiseShapeRetryWithinDb = settings.noiseShapeRetryWithinDb;
    m_decoder->minScoreGapHeardWithNoiseMean = settings.minScoreGapHeardWithNoiseMean;
    if (settings.minScoreGap.has_value()) {
        m_decoder->scoreGap =
            std::make_unique<ScoreGap>(settings.modelDirectory, settings.scoreGapRemovesNoise);
        m_decoder->minScoreGap = *settings.minScoreGap;
        m_decoder->wideScoreGap = settings.wideScoreGap;
    }
    if (settings.minLastWordVowelFrames > 0 || settings.minFirstVowelFrames > 0) {
        m_decoder->phraseAligner =
            std::make_unique<PhoneDecoder>(settings.modelDirectory, std::string(), "1e-300");
        m_decoder->minLastWordVowelFrames = settings.minLastWordVowelFrames;
        m_decoder->minFirstVowelFrames = settings.minFirstVowelFrames;
        m_decoder->minLongFirstVowelRatio = settings.minLongFirstVowelRatio;
    }
    if (settings.minWordRivalMargin.has_value()) {
        m_decoder->wordRivals = std::make_unique<WordRivals>(
            settings.modelDirectory, settings.dictionaryFile, settings.scoreGapRemovesNoise);
        m_decoder->minWordRivalMargin = *settings.minWordRivalMargin;
        m_decoder->rivalMaxDistance = settings.rivalMaxDistance;
        m_decoder->maxWordRivals = settings.maxWordRivals;
        for (const std::string& word :
             mostProbableWords(settings.rivalLanguageModel, settings.rivalCandidates))
            for (std::string& phones : m_decoder->dictionaryEntries(word))
                m_decoder->englishRivalCandidates.push_back(
                    PronouncedWord{word, std::move(phones)});
    }
    if (settings.suppressNoise)
        m_decoder->suppressor = std::make_unique<NoiseSuppressor>(settings.noiseSuppressor);
    m_decoder->logSegments = settings.logSegments;
    m_decoder->endAfterAnyWord = settings.endAfterAnyWord;
    m_decoder->addGarbageWords();
    m_decoder->initialMean = m_decoder->saveMean();
}

Recognizer::~Recognizer() = default;

std::vector<std::string> Recognizer::pronunciations(const std::string& word)
{
    Decoder& d = *m_decoder;
    std::vector<std::string> result = knownPronunciations(word);

    // Every part from the English dictionary, alternatives multiplied out.
    std::vector<std::string> combined{""};
    for (const std::string& part : splitSpaces(word)) {
        const std::vector<std::string> entries = d.dictionaryEntries(lowerAscii(part));
        if (entries.empty()) {
            combined.clear();
            break;
        }
        std::vector<std::string> next;
        for (const std::string& prefix : combined)
            for (const std::string& entry : entries)
                if (next.size() < mostPronunciations) {
                    std::string phones = prefix;
                    if (!phones.empty())
                        phones += ' ';
                    phones += entry;
                    next.push_back(std::move(phones));
                }
        combined = std::move(next);
    }
    if (combined.size() == 1 && combined.front().empty())
        combined.clear();
    if (!combined.empty()) // an English word: the accents the dictionary leaves out
        for (std::string& variant : englishVariants(lowerAscii(word)))
            combined.push_back(std::move(variant));
    for (const std::string& p : combined)
        if (std::find(result.begin(), result.end(), p) == result.end())
            result.push_back(p);

    if (result.empty()) {
        const std::string german = germanPronunciation(word);
        if (!german.empty())
            result.push_back(german);
    }
    return result;
}

void Recognizer::setCommands(const std::vector<std::string>& words)
{
    Decoder& d = *m_decoder;
    d.endUtterance();
    d.wordOfToken.clear();
    d.lastWordPhones.clear();
    for (const std::string& word : words) {
        // The last word's own pronunciations, by the German rules as well: a
        // German phrase's last word may be an English word too ("Satz").
        const std::vector<std::string> parts = splitSpaces(word);
        std::vector<std::string> lastWordForms;
        if (parts.size() > 1) {
            lastWordForms = pronunciations(parts.back());
            lastWordForms.push_back(germanPronunciation(parts.back()));
        }
        for (const std::string& phones : pronunciations(word)) {
            const std::string token = d.tokenFor(phones);
            if (token.empty() || d.wordOfToken.contains(token))
                continue;
            d.wordOfToken.emplace(token, word);
            // As the decoder gives it back for the heard segment.
            char* known = ps_lookup_word(d.ps, token.c_str());
            if (known != nullptr) {
                if (const std::size_t length = lastWordLength(known, lastWordForms); length > 0)
                    d.lastWordPhones.emplace(known, length);
            }
            std::free(known);
        }
    }
    d.listening = !d.wordOfToken.empty();
    if (d.scoreGap != nullptr) {
        std::vector<std::pair<std::string, std::string>> commands;
        for (const auto& [token, word] : d.wordOfToken) {
            char* phones = ps_lookup_word(d.ps, token.c_str());
            if (phones != nullptr)
                commands.emplace_back(word, phones);
            std::free(phones);
        }
        d.scoreGap->setCommands(commands);
    }
    if (d.wordRivals != nullptr) {
        std::vector<PronouncedWord> commands;
        for (const auto& [token, word] : d.wordOfToken) {
            char* phones = ps_lookup_word(d.ps, token.c_str());
            if (phones != nullptr)
                commands.push_back(PronouncedWord{word, phones});
            std::free(phones);
        }
        d.wordRivals->setWords(commands, d.chooseWordRivals(commands, words));
    }
    if (!d.listening)
        return;
    d.germanCommands = d.areGerman(words);
    d.chooseFillers(words);
    d.chooseNeighbours();

    // One state with a loop over every command, garbage, filler and
    // neighbour word, and a null transition to the final state. They share
    // the probability as 1 : garbageWeight : fillerWeight : neighbourWeight.
    logmath_t* logmath = ps_get_logmath(d.ps);
    const float languageWeight = cmd_ln_float32_r(ps_get_config(d.ps), "-lw");
    const auto logProbability = [&](double p) {
        return static_cast<std::int32_t>(logmath_log(logmath, p) * languageWeight);
    };
    // A fresh name each time: replacing the active search under its own name
    // would free it while it is still current.
    const std::string name = "commands" + std::to_string(d.searchGeneration++ % 2);
    fsg_model_t* fsg = fsg_model_init(name.c_str(), logmath, languageWeight, 2);
    fsg->start_state = 0;
    fsg->final_state = 1;
    const double endProbability = 0.1;
    const double fillerWeight = d.fillerTokens.empty() ? 0.0 : d.fillerWeight;
    const double neighbourWeight = d.neighbourTokens.empty() ? 0.0 : d.neighbourWeight;
    const double shareOfWeight =
        (1.0 - endProbability) / (1.0 + d.garbageWeight + fillerWeight + neighbourWeight);
    const double garbageShare = d.garbageWeight * shareOfWeight;
    const double commandShare = shareOfWeight;
    // Each pronunciation's probability: the commands' share divided among
    // them all, or, shared among variants, first among the words and then
    // among each word's own pronunciations.
    std::map<std::string, int> variantsOfWord;
    for (const auto& [token, word] : d.wordOfToken)
        ++variantsOfWord[word];
    const auto commandLog = [&](const std::string& word) {
        return logProbability(d.shareAmongVariants
                                  ? commandShare / static_cast<double>(variantsOfWord.size()) /
                                        variantsOfWord.at(word)
                                  : commandShare / static_cast<double>(d.wordOfToken.size()));
    };
    const std::int32_t garbageLog =
        logProbability(garbageShare / static_cast<double>(std::size(garbagePhones)));
    for (const auto& [token, word] : d.wordOfToken)
        fsg_model_trans_add(fsg, 0, 0, commandLog(word), fsg_model_word_add(fsg, token.c_str()));
    for (const char* phone : garbagePhones)
        fsg_model_trans_add(fsg, 0, 0, garbageLog,
                            fsg_model_word_add(fsg, ("tfg" + lowerAscii(phone)).c_str()));
    if (!d.fillerTokens.empty()) {
        const std::int32_t fillerLog = logProbability(fillerWeight * shareOfWeight /
                                                      static_cast<double>(d.fillerTokens.size()));
        for (const std::string& token : d.fillerTokens)
            fsg_model_trans_add(fsg, 0, 0, fillerLog, fsg_model_word_add(fsg, token.c_str()));
    }
    if (!d.neighbourTokens.empty()) {
        const std::int32_t neighbourLog = logProbability(
            neighbourWeight * shareOfWeight / static_cast<double>(d.neighbourTokens.size()));
        for (const std::string& token : d.neighbourTokens)
            fsg_model_trans_add(fsg, 0, 0, neighbourLog, fsg_model_word_add(fsg, token.c_str()));
    }
    fsg_model_null_trans_add(fsg, 0, 1, logProbability(endProbability));
    if (d.endAfterAnyWord)
        endAfterAnyWord(fsg);
    const bool searchSet =
        ps_set_fsg(d.ps, name.c_str(), fsg) >= 0 && ps_set_search(d.ps, name.c_str()) >= 0;
    fsg_model_free(fsg); // the search keeps its own reference
    if (!searchSet)
        d.listening = false;
}

std::vector<RecognizedWord> Recognizer::process(std::span<const std::int16_t> samples)
{
    Decoder& d = *m_decoder;
    if (!d.addedFloor.has_value())
        return suppressAndHear(samples);
    return throughStage(
        samples, d.floored,
        [&d](std::span<const std::int16_t> in, std::span<std::int16_t> out) {
            d.addedFloor->addTo(in, out);
        },
        [this](std::span<const std::int16_t> piece) { return suppressAndHear(piece); });
}

std::vector<RecognizedWord> Recognizer::suppressAndHear(std::span<const std::int16_t> samples)
{
    Decoder& d = *m_decoder;
    if (d.suppressor == nullptr)
        return hear(samples);
    return throughStage(
        samples, d.suppressed,
        [&d](std::span<const std::int16_t> in, std::span<std::int16_t> out) {
            d.suppressor->process(in, out);
        },
        [this](std::span<const std::int16_t> piece) { return hear(piece); });
}

std::vector<RecognizedWord> Recognizer::hear(std::span<const std::int16_t> samples)
{
    Decoder& d = *m_decoder;
    std::vector<RecognizedWord> words;
    if (!d.listening) {
        d.addEnergy(samples);
        d.samplesFed += samples.size();
        return words;
    }
    if (!d.inUtterance)
        d.startUtterance();
    ps_process_raw(d.ps, samples.data(), samples.size(), FALSE, FALSE);
    if (d.phoneLoop != nullptr)
        ps_process_raw(d.phoneLoop, samples.data(), samples.size(), FALSE, FALSE);
    d.keepFirstSamples(samples);
    d.samplesFed += samples.size();
    d.decoderSamples += samples.size();
    d.addEnergy(samples);
    d.keepSamples(samples, d.samplesFed - samples.size());
    const bool inSpeech = ps_get_in_speech(d.ps) != 0;
    if (inSpeech && !d.heardSpeech) {
        d.heardSpeech = true;
        d.speechStart = d.samplesFed;
    }
    const bool tooLong = d.heardSpeech && d.samplesFed - d.speechStart > longestSpeech;
    // Quiet kept for a second hearing this long: the next utterance begins
    // a new stream.
    const bool quietTooLong = !d.heardSpeech && !inSpeech && d.keptTooLong();
    if ((d.heardSpeech && !inSpeech) || tooLong || quietTooLong)
        words = d.endUtterance();
    return words;
}

void Recognizer::restart()
{
    Decoder& d = *m_decoder;
    if (d.inUtterance) {
        ps_end_utt(d.ps);
        if (d.phoneLoop != nullptr)
            ps_end_utt(d.phoneLoop);
        d.inUtterance = false;
    }
    // A new stream: the front end's noise estimate, the feature
    // computation's last frames and the frame numbers start afresh.
    d.startStream();
    d.heardSpeech = false;
    d.samplesFed = 0;
    d.restoreMean(d.initialMean);
    d.forgetEnergy();
    d.recentSamples.clear();
    d.samplesOrigin = 0;
    d.segmentLog.clear();
    if (d.suppressor != nullptr)
        d.suppressor->reset();
    if (d.addedFloor.has_value())
        d.addedFloor->reset();
}

const std::string& Recognizer::segmentLog() const
{
    return m_decoder->segmentLog;
}

std::vector<RecognizedWord> Recognizer::finish()
{
    Decoder& d = *m_decoder;
    std::vector<RecognizedWord> words;
    // The suppressor holds back the last samples fed: silence pushes them out.
    if (d.suppressor != nullptr) {
        const std::array<std::int16_t, NoiseSuppressor::latency> silence{};
        for (std::size_t at = 0; at < silence.size(); at += d.suppressed.size()) {
            const std::size_t n = std::min(d.suppressed.size(), silence.size() - at);
            d.suppressor->process(std::span(silence).subspan(at, n),
                                  std::span(d.suppressed).first(n));
            std::vector<RecognizedWord> heard = hear(std::span(d.suppressed).first(n));
            words.insert(words.end(), heard.begin(), heard.end());
        }
    }
    std::vector<RecognizedWord> last = d.endUtterance();
    words.insert(words.end(), last.begin(), last.end());
    return words;
}

} // namespace tf::speech
