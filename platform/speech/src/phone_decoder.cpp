/*
 * Runs PocketSphinx over a command's whole samples with small word graphs built on the spot, and
 * turns the best path into phones, words and scores. forcedChain strings the one-phone words added
 * by the constructor into a chain, while bestSingleWord puts a choice of words between silences.
 * Both hand their graph to setSearch and then decode through run, which writes the cepstral mean
 * before the pass starts. The decoder, its current search and its mean are shared state: decode
 * and bestPath use whichever search was set last.
 */
#include "phone_decoder.hpp"

#include "phone_check.hpp"

#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace tf::speech {
namespace {

// setMean binds a std::vector<float> to a reference to std::vector<mfcc_t>, which needs the two
// types to be one; a fixed-point build of sphinxbase has an integer mfcc_t.
static_assert(std::is_same_v<mfcc_t, float>, "cepstral means are passed as floats");

// The match is exact and case-sensitive. SIL is not among modelPhones, which is how decode drops
// the silences of a free loop.
bool isModelPhone(const char* name)
{
    return std::any_of(std::begin(modelPhones), std::end(modelPhones),
                       [name](const char* phone) { return std::strcmp(phone, name) == 0; });
}

} // namespace

// "ZH" becomes "tfqzh". decode recognises the prefix and cuts off its three characters, and
// forcedChain compares against it, so all three places must change together.
std::string wordOfPhone(const std::string& phone)
{
    std::string word = "tfq";
    for (const char c : phone)
        word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word;
}

PhoneDecoder::PhoneDecoder(const std::string& modelDirectory, const std::string& dictionaryFile,
                           const char* beam, bool removeNoise, bool allSenones)
{
    // An empty file is a dictionary without words.
    const std::string dictionary = dictionaryFile.empty() ? "/dev/null" : dictionaryFile;
    // A probability of 1 is 0 as a logarithm, so -wip and -pip add nothing to a path's score. With
    // silence removal off no frames are dropped, and the frame numbers of the segments count
    // through all the samples.
    cmd_ln_t* config = cmd_ln_init(
        nullptr, ps_args(), TRUE, "-hmm", modelDirectory.c_str(), "-dict", dictionary.c_str(),
        "-logfn", "/dev/null", "-remove_silence", "no", "-remove_noise", removeNoise ? "yes" : "no",
        "-fsgusefiller", "no", "-bestpath", "no", "-wip", "1.0", "-pip", "1.0", "-allphone_ci",
        "yes", "-beam", beam, "-pbeam", beam, "-wbeam", beam, nullptr);
    if (config == nullptr)
        throw std::runtime_error("phone decoder: bad configuration");
    cmd_ln_set_boolean_r(config, "-compallsen", allSenones ? TRUE : FALSE);
    m_ps = ps_init(config);
    // ps_init keeps its own reference to the configuration, so this releases only ours, and does
    // so before the check so that a failed start releases it too.
    cmd_ln_free_r(config);
    if (m_ps == nullptr)
        throw std::runtime_error("phone decoder: the acoustic model could not be loaded");
    for (const char* phone : modelPhones)
        ps_add_word(m_ps, wordOfPhone(phone).c_str(), phone, FALSE);
    // Copied before the first pass, because setMean and decoding both overwrite the decoder's
    // mean.
    const cmn_t& c = *ps_get_feat(m_ps)->cmn_struct;
    m_initialMean.assign(c.cmn_mean, c.cmn_mean + c.veclen);
}

// The names count the pronunciations taken so far: "tfd0", then "tfd1". A refused one is not
// stored, so it is tried again next time. The word is added without updating the current search; a
// graph that uses it has to be set afterwards.
std::string PhoneDecoder::wordFor(const std::string& phones)
{
    const auto found = m_wordOfPhones.find(phones);
    if (found != m_wordOfPhones.end())
        return found->second;
    std::string word = "tfd" + std::to_string(m_wordOfPhones.size());
    if (ps_add_word(m_ps, word.c_str(), phones.c_str(), FALSE) < 0)
        return {};
    m_wordOfPhones.emplace(phones, word);
    return word;
}

PhoneDecoder::~PhoneDecoder()
{
    ps_free(m_ps);
}

bool PhoneDecoder::setSearch(fsg_model_t* fsg)
{
    // Two names take turns: calls one, two and three use phones0, phones1 and phones0, so the
    // third replaces the first graph while the second is still the current one.
    const std::string name = "phones" + std::to_string(m_generation++ % 2);
    const bool set =
        ps_set_fsg(m_ps, name.c_str(), fsg) >= 0 && ps_set_search(m_ps, name.c_str()) >= 0;
    fsg_model_free(fsg); // the search keeps its own reference
    return set;
}

void PhoneDecoder::setMean(const std::vector<float>& mean)
{
    cmn_t& c = *ps_get_feat(m_ps)->cmn_struct;
    const std::vector<mfcc_t>& use = mean.empty() ? m_initialMean : mean;
    // The shorter length bounds the copy on both sides. With a mean of 12 values and a veclen of
    // 13, the last coefficient would keep what the previous pass left.
    const auto length =
        static_cast<std::ptrdiff_t>(std::min(static_cast<std::size_t>(c.veclen), use.size()));
    // One frame's worth of sum: the mean moves only at the end of the pass,
    // which the next pass undoes.
    std::copy(use.begin(), use.begin() + length, c.cmn_mean);
    std::copy(use.begin(), use.begin() + length, c.sum);
    c.nframe = 1;
}

bool PhoneDecoder::run(std::span<const std::int16_t> samples, const std::vector<float>& mean)
{
    setMean(mean);
    if (ps_start_utt(m_ps) < 0)
        return false;
    // FALSE searches while the samples are fed, and TRUE says that this one call holds the whole
    // utterance. A pass that finds no path still returns true here; the callers see it by the
    // missing hypothesis.
    ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, TRUE);
    ps_end_utt(m_ps);
    return true;
}

std::vector<DecodedSegment> PhoneDecoder::decode(std::span<const std::int16_t> samples,
                                                 const std::vector<float>& mean)
{
    std::vector<DecodedSegment> segments;
    std::int32_t score = 0;
    // The hypothesis is asked for only to learn whether there is one; its score goes unused, as
    // each segment brings its own.
    if (!run(samples, mean) || ps_get_hyp(m_ps, &score) == nullptr)
        return segments;
    // ps_seg_next frees the iterator when it passes the last segment, so leaving this loop early
    // would need a ps_seg_free.
    for (ps_seg_t* seg = ps_seg_iter(m_ps); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        // A chain's phones are one-phone words of our own; the loop names
        // phones as the model does.
        const bool chainPhone = std::strncmp(word, "tfq", 3) == 0;
        if (!chainPhone && !isModelPhone(word))
            continue;
        DecodedSegment s{};
        s.phone = chainPhone ? word + 3 : word;
        ps_seg_frames(seg, &s.first, &s.last);
        std::int32_t language = 0, backoff = 0;
        ps_seg_prob(seg, &s.acoustic, &language, &backoff);
        // Both frame numbers are inclusive. Dropping segments without a frame lets callers divide
        // by last - first + 1.
        if (s.last >= s.first)
            segments.push_back(s);
    }
    return segments;
}

std::optional<PhoneDecoder::Path> PhoneDecoder::bestPath(std::span<const std::int16_t> samples,
                                                         const std::vector<float>& mean)
{
    std::int32_t score = 0;
    if (!run(samples, mean))
        return std::nullopt;
    const char* words = ps_get_hyp(m_ps, &score);
    if (words == nullptr)
        return std::nullopt;
    return Path{words, score};
}

std::vector<DecodedSegment> PhoneDecoder::forcedChain(std::span<const std::int16_t> samples,
                                                      const std::string& phones,
                                                      const std::vector<float>& mean)
{
    std::vector<std::string> wanted;
    std::istringstream in(phones);
    for (std::string phone; in >> phone;)
        wanted.push_back(phone);
    if (wanted.empty() || samples.empty())
        return {};
    // Two phones "AA B" need three states: 0 to 1 on tfqaa, 1 to 2 on tfqb. With no arc that skips
    // or repeats, a path to the final state holds each phone once and in order.
    const auto states = static_cast<std::int32_t>(wanted.size());
    fsg_model_t* chain = fsg_model_init("forced", logmath(), 1.0F, states + 1);
    chain->start_state = 0;
    chain->final_state = states;
    for (std::int32_t i = 0; i < states; ++i)
        fsg_model_trans_add(
            chain, i, i + 1, 0,
            fsg_model_word_add(chain, wordOfPhone(wanted[static_cast<std::size_t>(i)]).c_str()));
    if (!setSearch(chain))
        return {};
    std::vector<DecodedSegment> forced = decode(samples, mean);
    // Too few frames for the phones: no path reached the end.
    if (forced.size() != wanted.size())
        return {};
    for (std::size_t i = 0; i < forced.size(); ++i) {
        // decode returns chain phones in lower case, so both sides are compared as words: a wanted
        // "ZH" and a decoded "zh" both give "tfqzh".
        if (wordOfPhone(wanted[i]) != "tfq" + forced[i].phone)
            return {};
        forced[i].phone = wanted[i]; // as the caller names it
    }
    return forced;
}

const std::string& PhoneDecoder::silenceWord()
{
    if (m_silenceWord.empty()) {
        // The name "tfqsil" carries the prefix by which decode knows a chain's phones, so a graph
        // that holds it is read through bestPath instead.
        const std::string word = wordOfPhone("SIL");
        if (ps_add_word(m_ps, word.c_str(), "SIL", FALSE) < 0)
            throw std::runtime_error("phone decoder: silence could not be added");
        m_silenceWord = word;
    }
    return m_silenceWord;
}

std::optional<PhoneDecoder::SingleWord> PhoneDecoder::bestSingleWord(
    std::span<const std::int16_t> samples, const std::vector<std::string>& words,
    const std::vector<std::string>& deadEnds, const std::vector<float>& mean)
{
    constexpr int start = 0;
    constexpr int final = 1;
    constexpr int deadEnd = 2;
    fsg_model_t* fsg = fsg_model_init("single", logmath(), 1.0F, 3);
    fsg->start_state = start;
    fsg->final_state = final;
    const std::string& silence = silenceWord();
    // The loops on the start and final states make silence optional on both sides: "tfd0" alone is
    // a full path, and so is "tfqsil tfd0 tfqsil".
    fsg_model_trans_add(fsg, start, start, 0, fsg_model_word_add(fsg, silence.c_str()));
    fsg_model_trans_add(fsg, final, final, 0, fsg_model_word_add(fsg, silence.c_str()));
    for (const std::string& word : words)
        fsg_model_trans_add(fsg, start, final, 0, fsg_model_word_add(fsg, word.c_str()));
    for (const std::string& word : deadEnds)
        fsg_model_trans_add(fsg, start, deadEnd, 0, fsg_model_word_add(fsg, word.c_str()));
    if (!setSearch(fsg))
        return std::nullopt;
    const std::optional<Path> path = bestPath(samples, mean);
    if (!path.has_value())
        return std::nullopt;
    // The path must hold one of words once: the search's end was reached.
    std::istringstream in(path->words);
    std::string heard;
    int heardWords = 0;
    // "tfqsil tfd3 tfqsil" counts one word, tfd3; a path of silence alone counts none and is
    // refused below.
    for (std::string word; in >> word;) {
        if (word != silence) {
            ++heardWords;
            heard = word;
        }
    }
    if (heardWords != 1 || std::find(words.begin(), words.end(), heard) == words.end())
        return std::nullopt;
    // The score is that of the whole path, the silences around the word included.
    return SingleWord{heard, path->score};
}

} // namespace tf::speech
