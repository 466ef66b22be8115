#include "phone_check.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace tf::speech {
namespace {

static_assert(std::is_same_v<mfcc_t, float>, "cepstral means are passed as floats");

bool isModelPhone(const char* name)
{
    return std::any_of(std::begin(modelPhones), std::end(modelPhones),
                       [name](const char* phone) { return std::strcmp(phone, name) == 0; });
}

std::string wordOfPhone(const std::string& phone)
{
    std::string word = "tfq";
    for (const char c : phone)
        word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word;
}

struct Segment {
    std::string phone;
    int first;
    int last;
    std::int32_t acoustic;
};

// A decoder whose dictionary holds every phone as a one-phone word, hearing
// the given samples whole: no voice-activity detection, and no noise
// tracking, which would start from the word's own first frames. Insertions
// cost nothing, so that a search follows the sound and its phones' scores
// are acoustic alone.
class PhoneDecoder {
public:
    // beam: how far below the best a path may fall and still be followed.
    PhoneDecoder(const std::string& modelDirectory, const std::string& dictionaryFile,
                 const char* beam)
    {
        cmd_ln_t* config = cmd_ln_init(
            nullptr, ps_args(), TRUE, "-hmm", modelDirectory.c_str(), "-dict",
            dictionaryFile.c_str(), "-logfn", "/dev/null", "-remove_silence", "no", "-remove_noise",
            "no", "-fsgusefiller", "no", "-bestpath", "no", "-wip", "1.0", "-pip", "1.0",
            "-allphone_ci", "yes", "-beam", beam, "-pbeam", beam, "-wbeam", beam, nullptr);
        if (config == nullptr)
            throw std::runtime_error("phone check: bad configuration");
        m_ps = ps_init(config);
        cmd_ln_free_r(config);
        if (m_ps == nullptr)
            throw std::runtime_error("phone check: the acoustic model could not be loaded");
        for (const char* phone : modelPhones)
            ps_add_word(m_ps, wordOfPhone(phone).c_str(), phone, FALSE);
        const cmn_t& c = *ps_get_feat(m_ps)->cmn_struct;
        m_initialMean.assign(c.cmn_mean, c.cmn_mean + c.veclen);
    }
    ~PhoneDecoder() { ps_free(m_ps); }
    PhoneDecoder(const PhoneDecoder&) = delete;
    PhoneDecoder& operator=(const PhoneDecoder&) = delete;

    // Makes fsg (which this takes) the search from now on, under a fresh
    // name: replacing the current search under its own name would free it
    // while in use. Switching searches rebuilds the new one, so the chain
    // and the loop each have a decoder of their own.
    bool setSearch(fsg_model_t* fsg)
    {
        const std::string name = "phones" + std::to_string(m_generation++ % 2);
        const bool set =
            ps_set_fsg(m_ps, name.c_str(), fsg) >= 0 && ps_set_search(m_ps, name.c_str()) >= 0;
        fsg_model_free(fsg); // the search keeps its own reference
        return set;
    }

    ps_decoder_t* decoder() { return m_ps; }
    logmath_t* logmath() { return ps_get_logmath(m_ps); }

    // Decodes samples; the best path's phones, empty when it did not reach
    // the search's end.
    std::vector<Segment> decode(std::span<const std::int16_t> samples,
                                const std::vector<float>& mean)
    {
        std::vector<Segment> segments;
        setMean(mean);
        if (ps_start_utt(m_ps) < 0)
            return segments;
        ps_process_raw(m_ps, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(m_ps);
        std::int32_t score = 0;
        if (ps_get_hyp(m_ps, &score) == nullptr)
            return segments;
        for (ps_seg_t* seg = ps_seg_iter(m_ps); seg != nullptr; seg = ps_seg_next(seg)) {
            const char* word = ps_seg_word(seg);
            // The chain's phones are words of the check's own; the loop
            // names phones as the model does. Null transitions, silence
            // and the model's noise words explain no phone.
            const bool chainPhone = std::strncmp(word, "tfq", 3) == 0;
            if (!chainPhone && !isModelPhone(word))
                continue;
            Segment s{};
            s.phone = chainPhone ? word + 3 : word;
            ps_seg_frames(seg, &s.first, &s.last);
            std::int32_t language = 0, backoff = 0;
            ps_seg_prob(seg, &s.acoustic, &language, &backoff);
            if (s.last >= s.first)
                segments.push_back(s);
        }
        return segments;
    }

private:
    void setMean(const std::vector<float>& mean)
    {
        cmn_t& c = *ps_get_feat(m_ps)->cmn_struct;
        const std::vector<mfcc_t>& use = mean.empty() ? m_initialMean : mean;
        const auto length =
            static_cast<std::ptrdiff_t>(std::min(static_cast<std::size_t>(c.veclen), use.size()));
        // One frame's worth of sum: the mean moves only at the end of the
        // pass, which the next pass undoes.
        std::copy(use.begin(), use.begin() + length, c.cmn_mean);
        std::copy(use.begin(), use.begin() + length, c.sum);
        c.nframe = 1;
    }

    ps_decoder_t* m_ps = nullptr;
    std::vector<mfcc_t> m_initialMean;
    int m_generation = 0;
};

// The loop's acoustic score over frames first..last, each of its segments
// counted by the share of its frames that lie inside.
double loopScore(const std::vector<Segment>& loop, int first, int last)
{
    double score = 0;
    for (const Segment& s : loop) {
        const int overlap = std::min(last, s.last) - std::max(first, s.first) + 1;
        if (overlap > 0)
            score += static_cast<double>(s.acoustic) * overlap / (s.last - s.first + 1);
    }
    return score;
}

} // namespace

const PhoneFit* PhoneAlignment::worst() const
{
    if (!aligned || phones.empty())
        return nullptr;
    return &*std::min_element(
        phones.begin(), phones.end(),
        [](const PhoneFit& a, const PhoneFit& b) { return a.margin < b.margin; });
}

double PhoneAlignment::worstMargin() const
{
    const PhoneFit* fit = worst();
    return fit == nullptr ? std::numeric_limits<double>::infinity() : fit->margin;
}

struct PhoneCheck::Decoder {
    Decoder(const std::string& modelDirectory, const std::string& dictionaryFile)
        : forced(modelDirectory, dictionaryFile, "1e-300"),
          loop(modelDirectory, dictionaryFile, "1e-48")
    {
    }
    // Through the heard phones in order. The chain has one path per frame
    // count of its phones: none is pruned, so that phones that fit badly
    // still reach the end (with a score that shows it).
    PhoneDecoder forced;
    PhoneDecoder loop; // any phone after any other
};

PhoneCheck::PhoneCheck(const std::string& modelDirectory, const std::string& dictionaryFile)
    : m_decoder(std::make_unique<Decoder>(modelDirectory, dictionaryFile))
{
    PhoneDecoder& loop = m_decoder->loop;
    if (ps_set_allphone(loop.decoder(), "loop", nullptr) < 0 ||
        ps_set_search(loop.decoder(), "loop") < 0)
        throw std::runtime_error("phone check: the phone loop could not be set up");
}

PhoneCheck::~PhoneCheck() = default;

PhoneAlignment PhoneCheck::align(std::span<const std::int16_t> samples, const std::string& phones,
                                 const std::vector<float>& cepstralMean)
{
    Decoder& d = *m_decoder;
    PhoneAlignment result;
    std::vector<std::string> wanted;
    std::istringstream in(phones);
    for (std::string phone; in >> phone;)
        wanted.push_back(phone);
    if (wanted.empty() || samples.empty())
        return result;
    const auto states = static_cast<std::int32_t>(wanted.size());
    fsg_model_t* chain = fsg_model_init("forced", d.forced.logmath(), 1.0F, states + 1);
    chain->start_state = 0;
    chain->final_state = states;
    for (std::int32_t i = 0; i < states; ++i)
        fsg_model_trans_add(
            chain, i, i + 1, 0,
            fsg_model_word_add(chain, wordOfPhone(wanted[static_cast<std::size_t>(i)]).c_str()));
    if (!d.forced.setSearch(chain))
        return result;
    const std::vector<Segment> forced = d.forced.decode(samples, cepstralMean);
    // Too few frames for the phones: no path reached the end.
    if (forced.size() != wanted.size())
        return result;
    for (std::size_t i = 0; i < forced.size(); ++i)
        if (wordOfPhone(wanted[i]) != "tfq" + forced[i].phone)
            return result;
    const std::vector<Segment> loop = d.loop.decode(samples, cepstralMean);
    if (loop.empty())
        return result;
    result.aligned = true;
    for (std::size_t i = 0; i < forced.size(); ++i) {
        const Segment& s = forced[i];
        const int frames = s.last - s.first + 1;
        result.phones.push_back(
            PhoneFit{wanted[i], frames, (s.acoustic - loopScore(loop, s.first, s.last)) / frames});
    }
    return result;
}

} // namespace tf::speech
