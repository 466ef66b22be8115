#include "score_gap.hpp"

#include "phone_decoder.hpp"

#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace tf::speech {
struct ScoreGap::Decoder {
    Decoder(const std::string& modelDirectory, const std::string& dictionaryFile, bool removeNoise)
        : decoder(modelDirectory, dictionaryFile, "1e-300", removeNoise)
    {
    }
    // Unpruned: a command that fits badly still reaches the end, with a
    // score that shows it.
    PhoneDecoder decoder;
    // The decoder's word for each pronunciation, by command.
    std::map<std::string, std::vector<std::string>> wordsOfCommand;
    std::map<std::string, std::string> wordOfPhones;

    std::string wordFor(const std::string& phones)
    {
        const auto found = wordOfPhones.find(phones);
        if (found != wordOfPhones.end())
            return found->second;
        std::string word = "tfs" + std::to_string(wordOfPhones.size());
        if (ps_add_word(decoder.decoder(), word.c_str(), phones.c_str(), FALSE) < 0)
            return {};
        wordOfPhones.emplace(phones, word);
        return word;
    }

    // The best acoustic score of the samples as silence, one of words,
    // silence; none when no path fits them.
    std::optional<std::int32_t> score(std::span<const std::int16_t> samples,
                                      const std::vector<std::string>& words,
                                      const std::vector<float>& mean)
    {
        fsg_model_t* fsg = fsg_model_init("command", decoder.logmath(), 1.0F, 2);
        fsg->start_state = 0;
        fsg->final_state = 1;
        const std::string silence = wordOfPhone("SIL");
        fsg_model_trans_add(fsg, 0, 0, 0, fsg_model_word_add(fsg, silence.c_str()));
        fsg_model_trans_add(fsg, 1, 1, 0, fsg_model_word_add(fsg, silence.c_str()));
        for (const std::string& word : words)
            fsg_model_trans_add(fsg, 0, 1, 0, fsg_model_word_add(fsg, word.c_str()));
        if (!decoder.setSearch(fsg))
            return std::nullopt;
        const std::optional<PhoneDecoder::Path> path = decoder.bestPath(samples, mean);
        if (!path.has_value())
            return std::nullopt;
        // The path must hold the command once: the search's end was reached.
        std::istringstream in(path->words);
        int commands = 0;
        for (std::string word; in >> word;)
            commands += word == silence ? 0 : 1;
        if (commands != 1)
            return std::nullopt;
        return path->score;
    }
};

ScoreGap::ScoreGap(const std::string& modelDirectory, const std::string& dictionaryFile,
                   bool removeNoise)
    : m_decoder(std::make_unique<Decoder>(modelDirectory, dictionaryFile, removeNoise))
{
    if (ps_add_word(m_decoder->decoder.decoder(), wordOfPhone("SIL").c_str(), "SIL", FALSE) < 0)
        throw std::runtime_error("score gap: silence could not be added");
}

ScoreGap::~ScoreGap() = default;

void ScoreGap::setCommands(const std::vector<std::pair<std::string, std::string>>& pronunciations)
{
    Decoder& d = *m_decoder;
    d.wordsOfCommand.clear();
    for (const auto& [command, phones] : pronunciations) {
        const std::string word = d.wordFor(phones);
        if (!word.empty())
            d.wordsOfCommand[command].push_back(word);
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
    const std::optional<std::int32_t> ownScore = d.score(samples, own->second, cepstralMean);
    if (!ownScore.has_value())
        return result;
    result.measured = true;
    std::optional<std::int32_t> best;
    for (const auto& [command, words] : d.wordsOfCommand) {
        if (command == heard)
            continue;
        const std::optional<std::int32_t> score = d.score(samples, words, cepstralMean);
        if (score.has_value() && (!best.has_value() || *score > *best)) {
            best = score;
            result.rival = command;
        }
    }
    if (best.has_value())
        result.gap = static_cast<double>(*ownScore - *best) / static_cast<double>(commandFrames);
    return result;
}

} // namespace tf::speech
