#include "score_gap.hpp"

#include "phone_decoder.hpp"
#include "phones.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace tf::speech {

int sharedEdgePhones(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = splitPhones(a);
    const std::vector<std::string> y = splitPhones(b);
    const std::size_t shorter = std::min(x.size(), y.size());
    std::size_t start = 0;
    while (start < shorter && x[start] == y[start])
        ++start;
    std::size_t end = 0;
    while (start + end < shorter && x[x.size() - 1 - end] == y[y.size() - 1 - end])
        ++end;
    return static_cast<int>(start + end);
}

// PocketSphinx scores each frame's senones relative to the best senone it
// evaluates in that frame, and it evaluates only those of the words the search
// holds. A search forced through one command alone is therefore scored on a
// scale of its own, and two such searches' scores differ by the gap plus the
// difference of their scales (per frame, up to some 20 between a command and
// the commands that sound least alike). Every search here holds the words of
// every command, so that the same senones are evaluated and the scales agree:
// the words that are not to be heard lead to a state without an exit. The
// difference of two searches' scores is then the acoustic one, and the rivals
// can share one search, whose best path is the best rival's.
struct ScoreGap::Decoder {
    explicit Decoder(const std::string& modelDirectory, bool removeNoise)
        // Unpruned: a command that fits badly still reaches the end, with a
        // score that shows it. The dictionary stays empty: every word the
        // searches use is added as it is needed.
        : decoder(modelDirectory, std::string(), "1e-300", removeNoise)
    {
    }
    PhoneDecoder decoder;
    // The decoder's word for each pronunciation, by command, and the
    // command of each word.
    std::map<std::string, std::vector<std::string>> wordsOfCommand;
    std::map<std::string, std::string> commandOfWord;
    std::map<std::string, std::string> phonesOfWord;

    // The words of every command but command.
    std::vector<std::string> wordsBut(const std::string& command) const
    {
        std::vector<std::string> words;
        for (const auto& [other, its] : wordsOfCommand)
            if (other != command)
                words.insert(words.end(), its.begin(), its.end());
        return words;
    }
};

ScoreGap::ScoreGap(const std::string& modelDirectory, bool removeNoise)
    : m_decoder(std::make_unique<Decoder>(modelDirectory, removeNoise))
{
    m_decoder->decoder.silenceWord();
}

ScoreGap::~ScoreGap() = default;

void ScoreGap::setCommands(const std::vector<std::pair<std::string, std::string>>& pronunciations)
{
    Decoder& d = *m_decoder;
    d.wordsOfCommand.clear();
    d.commandOfWord.clear();
    d.phonesOfWord.clear();
    for (const auto& [command, phones] : pronunciations) {
        const std::string word = d.decoder.wordFor(phones);
        if (!word.empty()) {
            d.wordsOfCommand[command].push_back(word);
            d.commandOfWord[word] = command;
            d.phonesOfWord[word] = phones;
        }
    }
}

ScoreGapResult ScoreGap::measure(std::span<const std::int16_t> samples, const std::string& heard,
                                 const std::vector<float>& cepstralMean, int commandFrames)
{
    Decoder& d = *m_decoder;
    ScoreGapResult result;
    const auto own = d.wordsOfCommand.find(heard);
    if (own == d.wordsOfCommand.end() || samples.empty() || commandFrames <= 0)
        return result;
    const std::vector<std::string> others = d.wordsBut(heard);
    const auto ownScore = d.decoder.bestSingleWord(samples, own->second, others, cepstralMean);
    if (!ownScore.has_value())
        return result;
    result.measured = true;
    const auto best = d.decoder.bestSingleWord(samples, others, own->second, cepstralMean);
    if (best.has_value()) {
        const std::string& ownPhones = d.phonesOfWord.at(ownScore->word);
        const auto phones = static_cast<int>(splitPhones(ownPhones).size());
        const int differing =
            std::max(1, phones - sharedEdgePhones(ownPhones, d.phonesOfWord.at(best->word)));
        result.partApart = static_cast<double>(differing) / std::max(phones, 1);
        result.gap = static_cast<double>(ownScore->score - best->score) /
                     (static_cast<double>(commandFrames) * result.partApart);
        result.rival = d.commandOfWord.at(best->word);
    }
    return result;
}

std::optional<std::int32_t> ScoreGap::commandScore(std::span<const std::int16_t> samples,
                                                   const std::string& command,
                                                   const std::vector<float>& cepstralMean)
{
    Decoder& d = *m_decoder;
    const auto words = d.wordsOfCommand.find(command);
    if (words == d.wordsOfCommand.end() || samples.empty())
        return std::nullopt;
    const auto score =
        d.decoder.bestSingleWord(samples, words->second, d.wordsBut(command), cepstralMean);
    if (!score.has_value())
        return std::nullopt;
    return score->score;
}

} // namespace tf::speech
