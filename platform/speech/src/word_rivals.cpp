/*
 * Finds ordinary words that sound close to a set of commands and scores a heard command against
 * them over the same samples. The caller takes words from mostProbableWords, adds pronunciations
 * and lets chooseRivals thin them out. setWords then turns commands and rivals into decoder
 * tokens, which measure looks up for two passes, one over the heard command's tokens and one over
 * the rivals'. Until setWords has supplied both kinds, measure returns an unmeasured result. Both
 * methods share one decoder and its token tables without a lock.
 */
#include "word_rivals.hpp"

#include "phone_decoder.hpp"

#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tf::speech {
namespace {

// Splits at runs of white space, so doubled or trailing spaces make no empty phones and an empty
// string gives an empty list.
std::vector<std::string> phonesOf(const std::string& pronunciation)
{
    std::istringstream in(pronunciation);
    std::vector<std::string> phones;
    for (std::string phone; in >> phone;)
        phones.push_back(std::move(phone));
    return phones;
}

// Works byte by byte. The detour over unsigned char is needed because std::tolower is undefined
// for negative values, which bytes above 127 are where char is signed.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps a single row of the Levenshtein table. For "K AE T" against "K AE T S" the row starts as 0
// 1 2 3 4, becomes 1 0 1 2 3, then 2 1 0 1 2, then 3 2 1 0 1, and its last cell gives 1.
int distance(const std::vector<std::string>& x, const std::vector<std::string>& y)
{
    std::vector<int> row(y.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        // The previous row's value at j - 1, saved because row[j - 1] already holds the current
        // row's value when cell j needs it.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            row[j] =
                std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

} // namespace

std::vector<std::string> mostProbableWords(const std::string& languageModelFile, std::size_t count)
{
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    // The model takes the log tables over.
    ngram_model_t* model =
        ngram_model_read(nullptr, languageModelFile.c_str(), NGRAM_AUTO, logmath);
    if (model == nullptr)
        throw std::runtime_error("word rivals: cannot read the language model " +
                                 languageModelFile);
    std::vector<std::pair<std::int32_t, std::string>> unigrams;
    // Entry 0 counts the unigrams, and word ids run from 0 to just below it.
    const std::uint32_t vocabulary = ngram_model_get_counts(model)[0];
    for (std::int32_t wid = 0; std::cmp_less(wid, vocabulary); ++wid) {
        const char* word = ngram_word(model, wid);
        if (word == nullptr || word[0] == '<' || word[0] == '\0')
            continue;
        std::int32_t used = 0;
        // With no history the score is that of the word alone; the call insists on a place for
        // used, which is not needed afterwards.
        unigrams.emplace_back(ngram_ng_prob(model, wid, nullptr, 0, &used), word);
    }
    // The words were copied into std::string, so they outlive the model that owns the originals.
    ngram_model_free(model);
    // Without this limit a count above the number of words would put the middle of partial_sort
    // past the end.
    const std::size_t kept = std::min(count, unigrams.size());
    std::partial_sort(unigrams.begin(), unigrams.begin() + static_cast<std::ptrdiff_t>(kept),
                      unigrams.end(), [](const auto& a, const auto& b) {
                          // Equal scores are ordered by spelling, so the same model gives the same
                          // list each time.
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    std::vector<std::string> words;
    words.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        words.push_back(std::move(unigrams[i].second));
    return words;
}

int phoneDistance(const std::string& a, const std::string& b)
{
    return distance(phonesOf(a), phonesOf(b));
}

std::vector<PronouncedWord> chooseRivals(const std::vector<PronouncedWord>& candidates,
                                         const std::vector<PronouncedWord>& commands,
                                         int maxDistance, std::size_t maxRivals)
{
    std::set<std::string> commandWords;
    std::set<std::string> commandPhones;
    std::vector<std::vector<std::string>> commandPhoneLists;
    for (const PronouncedWord& c : commands) {
        // Compared as a whole string later, so commands and candidates must space their phones
        // alike.
        commandPhones.insert(c.phones);
        commandPhoneLists.push_back(phonesOf(c.phones));
        const std::string word = lowerCase(c.word);
        commandWords.insert(word);
        std::istringstream in(word);
        // A command "volume up" bars "volume up", "volume" and "up" as rivals.
        for (std::string part; in >> part;)
            commandWords.insert(part);
    }
    std::vector<PronouncedWord> rivals;
    for (const PronouncedWord& candidate : candidates) {
        if (rivals.size() >= maxRivals)
            break;
        if (commandWords.contains(lowerCase(candidate.word)) ||
            commandPhones.contains(candidate.phones))
            continue;
        const std::vector<std::string> phones = phonesOf(candidate.phones);
        if (std::any_of(commandPhoneLists.begin(), commandPhoneLists.end(),
                        [&](const std::vector<std::string>& c) {
                            // The difference in length is a lower bound of the distance, so
                            // hopeless pairs skip the table: 3 phones against 6 can never come
                            // within 2.
                            const auto longer = std::max(c.size(), phones.size());
                            return longer - std::min(c.size(), phones.size()) <=
                                       static_cast<std::size_t>(maxDistance) &&
                                   distance(phones, c) <= maxDistance;
                        }))
            rivals.push_back(candidate);
    }
    return rivals;
}

struct WordRivals::Decoder {
    Decoder(const std::string& modelDirectory, const std::string& dictionaryFile, bool removeNoise)
        : decoder(modelDirectory, dictionaryFile, "1e-300", removeNoise, true)
    {
    }
    // Unpruned, and every senone scored: a word that fits badly still
    // reaches the end, with a score that shows it and that no other word in
    // the search changes.
    PhoneDecoder decoder;
    // One token per usable pronunciation, under the command's spelling as setWords got it; measure
    // must be asked with the same case.
    std::map<std::string, std::vector<std::string>> tokensOfCommand;
    std::vector<std::string> rivalTokens;
    // Leads the winning token back to the word to report.
    std::map<std::string, std::string> wordOfRivalToken;
};

WordRivals::WordRivals(const std::string& modelDirectory, const std::string& dictionaryFile,
                       bool removeNoise)
    : m_decoder(std::make_unique<Decoder>(modelDirectory, dictionaryFile, removeNoise))
{
    m_decoder->decoder.silenceWord();
}

// Defined here because unique_ptr can delete a Decoder only where the type is complete.
WordRivals::~WordRivals() = default;

void WordRivals::setWords(const std::vector<PronouncedWord>& commands,
                          const std::vector<PronouncedWord>& rivals)
{
    Decoder& d = *m_decoder;
    d.tokensOfCommand.clear();
    d.rivalTokens.clear();
    d.wordOfRivalToken.clear();
    for (const PronouncedWord& c : commands) {
        // An empty token leaves the pronunciation out; a command that loses all of them gets no
        // entry, and measure cannot judge it.
        const std::string token = d.decoder.wordFor(c.phones);
        if (!token.empty())
            d.tokensOfCommand[c.word].push_back(token);
    }
    for (const PronouncedWord& r : rivals) {
        const std::string token = d.decoder.wordFor(r.phones);
        // When a token is already listed, the earlier rival keeps it, so the more likely word is
        // reported if the rivals come most likely first.
        if (!token.empty() && d.wordOfRivalToken.emplace(token, r.word).second)
            d.rivalTokens.push_back(token);
    }
}

WordRivalResult WordRivals::measure(std::span<const std::int16_t> samples, const std::string& heard,
                                    const std::vector<float>& cepstralMean, int commandFrames)
{
    Decoder& d = *m_decoder;
    WordRivalResult result;
    const auto own = d.tokensOfCommand.find(heard);
    // The check on commandFrames also keeps the division below from dividing by zero.
    if (own == d.tokensOfCommand.end() || d.rivalTokens.empty() || samples.empty() ||
        commandFrames <= 0)
        return result;
    const auto ownBest = d.decoder.bestSingleWord(samples, own->second, {}, cepstralMean);
    if (!ownBest.has_value())
        return result;
    const auto rivalBest = d.decoder.bestSingleWord(samples, d.rivalTokens, {}, cepstralMean);
    if (!rivalBest.has_value())
        return result;
    result.measured = true;
    // A command score of -5200 against a rival's -5800 over 40 frames gives 600 / 40 = 15.
    // Dividing by the frames makes short and long commands comparable.
    result.margin =
        static_cast<double>(ownBest->score - rivalBest->score) / static_cast<double>(commandFrames);
    // setWords fills rivalTokens and this map together, so a token from that list has its word
    // here.
    result.rival = d.wordOfRivalToken[rivalBest->word];
    return result;
}

} // namespace tf::speech
