#include "score_gap.hpp"

#include "phone_decoder.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tf::speech {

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

    // The best path over the samples as silence, one of heard, silence,
    // with the words of ignored beside them (entered, so that their senones
    // are evaluated, but leading nowhere): its score and its word; none when
    // no such path fits them.
    std::optional<std::pair<std::int32_t, std::string>>
    score(std::span<const std::int16_t> samples, const std::vector<std::string>& heard,
          const std::vector<std::string>& ignored, const std::vector<float>& mean)
    {
        constexpr int start = 0;
        constexpr int final = 1;
        constexpr int deadEnd = 2;
        fsg_model_t* fsg = fsg_model_init("command", decoder.logmath(), 1.0F, 3);
        fsg->start_state = start;
        fsg->final_state = final;
        const std::string silence = wordOfPhone("SIL");
        fsg_model_trans_add(fsg, start, start, 0, fsg_model_word_add(fsg, silence.c_str()));
        fsg_model_trans_add(fsg, final, final, 0, fsg_model_word_add(fsg, silence.c_str()));
        for (const std::string& word : heard)
            fsg_model_trans_add(fsg, start, final, 0, fsg_model_word_add(fsg, word.c_str()));
        for (const std::string& word : ignored)
            fsg_model_trans_add(fsg, start, deadEnd, 0, fsg_model_word_add(fsg, word.c_str()));
        if (!decoder.setSearch(fsg))
            return std::nullopt;
        const std::optional<PhoneDecoder::Path> path = decoder.bestPath(samples, mean);
        if (!path.has_value())
            return std::nullopt;
        // The path must hold one of heard once: the search's end was reached.
        std::istringstream in(path->words);
        std::string command;
        int commands = 0;
        for (std::string word; in >> word;) {
            if (word != silence) {
                ++commands;
                command = word;
            }
        }
        if (commands != 1 || std::find(heard.begin(), heard.end(), command) == heard.end())
            return std::nullopt;
        return std::make_pair(path->score, command);
    }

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
    if (ps_add_word(m_decoder->decoder.decoder(), wordOfPhone("SIL").c_str(), "SIL", FALSE) < 0)
        throw std::runtime_error("score gap: silence could not be added");
}

ScoreGap::~ScoreGap() = default;

void ScoreGap::setCommands(const std::vector<std::pair<std::string, std::string>>& pronunciations)
{
    Decoder& d = *m_decoder;
    d.wordsOfCommand.clear();
    d.commandOfWord.clear();
    for (const auto& [command, phones] : pronunciations) {
        const std::string word = d.decoder.wordFor(phones);
        if (!word.empty()) {
            d.wordsOfCommand[command].push_back(word);
            d.commandOfWord[word] = command;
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
    const auto ownScore = d.score(samples, own->second, others, cepstralMean);
    if (!ownScore.has_value())
        return result;
    result.measured = true;
    const auto best = d.score(samples, others, own->second, cepstralMean);
    if (best.has_value()) {
        result.gap =
            static_cast<double>(ownScore->first - best->first) / static_cast<double>(commandFrames);
        result.rival = d.commandOfWord.at(best->second);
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
    const auto score = d.score(samples, words->second, d.wordsBut(command), cepstralMean);
    if (!score.has_value())
        return std::nullopt;
    return score->first;
}

} // namespace tf::speech
