#include "phone_check.hpp"

#include "phone_decoder.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace tf::speech {
namespace {

// The loop's acoustic score over frames first..last, each of its segments
// counted by the share of its frames that lie inside.
double loopScore(const std::vector<DecodedSegment>& loop, int first, int last)
{
    double score = 0;
    for (const DecodedSegment& s : loop) {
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
    const std::vector<DecodedSegment> forced = d.forced.forcedChain(samples, phones, cepstralMean);
    if (forced.empty())
        return result;
    const std::vector<DecodedSegment> loop = d.loop.decode(samples, cepstralMean);
    if (loop.empty())
        return result;
    result.aligned = true;
    for (std::size_t i = 0; i < forced.size(); ++i) {
        const DecodedSegment& s = forced[i];
        const int frames = s.last - s.first + 1;
        result.phones.push_back(
            PhoneFit{s.phone, frames, (s.acoustic - loopScore(loop, s.first, s.last)) / frames});
    }
    return result;
}

} // namespace tf::speech
