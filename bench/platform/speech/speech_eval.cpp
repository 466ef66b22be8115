// speech_eval SET_DIR [--role tune|eval|fresh|all] [--only TEXT]... [--voices V1,V2,...]
//             [--verbose] [--wip X] [--garbage-weight X] [--max-garbage-words N]
//             [--max-garbage-share X]
//             [--silprob X] [--filler-weight X] [--min-confidence X] [--no-word-confidence]
//             [--speech-db X] [--max-speech-beside MS] [--neighbour-weight X]
//             [--neighbours vpcdie]
//             [--noise-suppressor on|off] [--noise-leaves-mean on|off] [--gain-floor DB]
//             [--prior-smoothing X] [--quiet-level DB] [--shaped-floor on|off]
//             [--follow-above DB] [--quiet-garbage on|off]
//             [--only-flat-noise on|off] [--flat-tilt FULL_DB NONE_DB]
//             [--decoder-option NAME VALUE]... [--min-phone-margin X]
//             [--share-among-variants on|off] [--max-rival-posterior X] [--posterior-scale X]
//             [--first-own-mean on|off] [--segments] [--end-after-any-word on|off]
//             [--added-floor DB|none] [--second-hearing-lead S|none]
//             [--second-hearing-quiet DB]
//             [--own-mean-level on|off] [--speech-level-above-mean X]
//             [--noise-shape-within DB] [--noise-shape-retry DB] [--noise-mean-min-gap X]
//             [--min-score-gap X|none]
//             [--wide-score-gap on|off]
//             [--score-gap-noise on|off] [--min-word-margin X|none] [--rival-candidates N]
//             [--rival-distance K] [--max-word-rivals N]
//             [--max-speech-in-quiet MS] [--min-last-word-vowel FRAMES]
//             [--min-first-vowel FRAMES] [--min-long-first-vowel-ratio X]
//
// Runs the recogniser over the evaluation set that make_eval_set.py wrote
// (SET_DIR/set.tsv) and prints, per condition, language and voice role:
// accuracy, misses and confusions of the command words, near-miss words
// taken for a command, false alarms per minute of command-free audio, and the
// real-time factor (CPU time over audio time). Each file is heard by a
// restarted recogniser, as the first words after voice control is switched on
// are.

#include "audio_source.hpp"
#include "recognizer.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each line of the set list becomes an Item if it passes the role, condition and voice filters.
// hear() runs its audio through the English or the German recogniser and returns a Heard, which
// main() scores into the Tally of the item's condition, language and role. The options change a
// single settings object, which must be complete before both recognisers are built from it.
// Scoring compares strings exactly, so these command texts have to be spelled as in the list's
// expected column.
const std::vector<std::string> englishWords = {
    "play", "record", "pause", "stop", "fast forward", "rewind", "next piece", "previous piece"};
const std::vector<std::string> germanWords = {"Abspielen",     "Aufnehmen",   "Pause",
                                              "Stopp",         "Vorspulen",   "Zurückspulen",
                                              "Nächster Satz", "Voriger Satz"};

// One line of the set list. The kind decides the scoring: "command" is compared with the expected
// words, "nearmiss" counts at most once per file, and any other kind is treated as command-free
// audio. The path is relative to the set directory.
struct Item {
    std::string condition, language, voice, role, kind;
    std::vector<std::string> expected;
    std::string path;
};

// An empty string gives no parts at all, not one empty part.
std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    // std::getline() yields nothing after a final separator, so the empty last field is added by
    // hand: "a|b|" gives "a", "b" and "". Without this a line ending in an empty column would come
    // out one field short.
    if (!s.empty() && s.back() == separator)
        parts.emplace_back();
    return parts;
}

// Length of the longest common subsequence: the expected words heard in order.
std::size_t inOrder(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // t[i][j] is the result for the first i words of a and the first j words of b; row and column
    // 0 stay zero for the empty prefix. With "play, stop" expected and "play, pause, stop" heard
    // the last cell is 2, so main() counts two hits and one confusion.
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            t[i][j] =
                a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// Counts for one row of the result table. The fields grow by the kind of file, so several of them
// can stay zero, and the printing code checks each divisor before it divides.
struct Tally {
    int files = 0;
    // Commands said, not files; this, hits and confusions change only for items of kind "command".
    // Misses are not stored but printed as expected minus hits.
    int expected = 0;
    int hits = 0;
    int confusions = 0;  // a command heard where another (or none) was said
    int nearMisses = 0;  // near-miss files taken for a command
    int falseAlarms = 0; // commands heard in command-free audio
    // Length of the files that are neither commands nor near misses, the divisor for the false
    // alarm rate.
    double freeSeconds = 0;
    double audioSeconds = 0;
    double cpuSeconds = 0;
    // Such files are also counted in files, but add nothing to the other fields.
    int unreadable = 0;
};

// What one file gave. The vectors run in parallel: index i means the same word in each of them,
// and the verbose output reads them all with the index of words. A new vector has to be filled in
// both loops of hear().
struct Heard {
    std::vector<std::string> words;
    std::vector<double> confidences;
    std::vector<std::uint32_t> beside;
    std::vector<std::uint32_t> inQuietBeside;
    std::vector<std::string> worstPhones;              // with margin, when the phone check ran
    std::vector<std::pair<double, double>> posteriors; // own, rival
    std::vector<std::string> scoreGaps;                // when the score gap was measured
    double cpuSeconds = 0;
    double audioSeconds = 0;
    std::string segments; // the recogniser's segment log, when it keeps one
};

// ", worst phone P M" when the phone check ran on w.
std::string worstPhone(const tf::speech::RecognizedWord& w)
{
    // An empty phone name marks a word the check did not run on; the empty result then leaves no
    // trace in the verbose line.
    if (w.worstPhone.empty())
        return {};
    char text[512];
    std::snprintf(text, sizeof text, ", worst phone %s %.1f", w.worstPhone.c_str(),
                  w.worstPhoneMargin);
    // The frame counts are appended to a string, not to the fixed buffer, so their number is not
    // bounded by its size.
    std::string frames = text;
    frames += ", phone frames";
    for (const int f : w.phoneFrames) {
        frames += ' ';
        frames += std::to_string(f);
    }
    return frames;
}

// ", gap G (R), path P" when the score gap was measured for w (R: the
// best other command).
std::string scoreGap(const tf::speech::RecognizedWord& w)
{
    if (w.utterancePath.empty())
        return {};
    // snprintf() cuts a longer path at the buffer's end instead of writing past it, so the path
    // shown can be incomplete.
    char text[2048];
    std::snprintf(text, sizeof text, ", gap %.1f (%s), path %s", w.scoreGap, w.scoreRival.c_str(),
                  w.utterancePath.c_str());
    return text;
}

// What the checks after the score gap found for w: ", rival word R M" when
// the word rivals were measured (M: the margin per frame), ", last word's
// vowel N" when its last word's vowels were aligned (N: the most frames),
// ", first vowel N (later L)" when its first vowel was (N: its frames, L: the
// most frames of a later vowel).
std::string laterChecks(const tf::speech::RecognizedWord& w)
{
    // A count of zero is taken as not aligned and its part left out. This text is built before the
    // rival check because both returns below need it.
    const std::string vowel =
        (w.lastWordVowelFrames > 0 ? ", last word's vowel " + std::to_string(w.lastWordVowelFrames)
                                   : std::string()) +
        (w.firstVowelFrames > 0 ? ", first vowel " + std::to_string(w.firstVowelFrames) +
                                      " (later " + std::to_string(w.longestLaterVowelFrames) + ")"
                                : std::string());
    if (w.wordRival.empty())
        return vowel;
    char text[512];
    std::snprintf(text, sizeof text, ", rival word %s %.1f", w.wordRival.c_str(),
                  w.wordRivalMargin);
    return text + vowel;
}

// Feeds one whole file and collects the words from both process() and finish(). The restart at the
// start is what lets main() use one recogniser for many files without the earlier ones influencing
// the result.
Heard hear(tf::speech::Recognizer& recognizer, const std::vector<std::int16_t>& audio)
{
    recognizer.restart();
    Heard heard;
    // The clock starts after the restart, so the restart is not part of the real-time factor. The
    // formatting of the diagnostic texts inside the loops is.
    const std::clock_t start = std::clock();
    constexpr std::size_t step = 512; // as the engine feeds it
    for (std::size_t at = 0; at < audio.size(); at += step) {
        // The last piece may be shorter: 1000 samples go in as 512 and 488.
        const std::size_t n = std::min(step, audio.size() - at);
        for (const auto& w : recognizer.process(std::span(audio.data() + at, n))) {
            heard.words.push_back(w.text);
            heard.confidences.push_back(w.confidence);
            heard.beside.push_back(w.speechBesideMs);
            heard.inQuietBeside.push_back(w.speechInQuietBesideMs);
            heard.worstPhones.push_back(worstPhone(w));
            heard.posteriors.emplace_back(w.posterior, w.rivalPosterior);
            heard.scoreGaps.push_back(scoreGap(w) + laterChecks(w));
        }
    }
    // Words can still come out when the input ends, and they count like the others. This body must
    // stay the same as the one above, or the parallel vectors get different lengths.
    for (const auto& w : recognizer.finish()) {
        heard.words.push_back(w.text);
        heard.confidences.push_back(w.confidence);
        heard.beside.push_back(w.speechBesideMs);
        heard.inQuietBeside.push_back(w.speechInQuietBesideMs);
        heard.worstPhones.push_back(worstPhone(w));
        heard.posteriors.emplace_back(w.posterior, w.rivalPosterior);
        heard.scoreGaps.push_back(scoreGap(w) + laterChecks(w));
    }
    heard.cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    // Read once the clock has been stopped, so fetching the log does not weigh on the measured
    // time.
    heard.segments = recognizer.segmentLog();
    heard.audioSeconds = static_cast<double>(audio.size()) / tf::speech::engineSampleRate;
    return heard;
}

// A dash stands for a rate without a base, which keeps it apart from a true 0.0 %. The factor
// 100.0 makes the division a floating-point one: 3 of 8 gives "37.5 %".
std::string percent(int part, int whole)
{
    if (whole == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
    return text;
}

// Returns the exit status for a wrong command line, so that main() can end with "return usage()".
// The text is kept by hand and has to follow the option chain in main().
int usage()
{
    std::fprintf(
        stderr,
        "usage: speech_eval SET_DIR [--role tune|eval|fresh|all] [--only TEXT]... "
        "[--voices V1,V2,...] "
        "[--verbose] [--wip X] [--garbage-weight X] [--max-garbage-words N] "
        "[--max-garbage-share X] [--silprob X] [--filler-weight X] [--min-confidence X] "
        "[--no-word-confidence] [--speech-db X] [--max-speech-beside MS] "
        "[--max-speech-in-quiet MS] [--min-last-word-vowel FRAMES] [--min-first-vowel FRAMES] "
        "[--min-long-first-vowel-ratio X] "
        "[--neighbour-weight X] [--neighbours vpcdie] "
        "[--noise-suppressor on|off] [--noise-leaves-mean on|off] [--gain-floor DB] "
        "[--prior-smoothing X] [--quiet-level DB] [--shaped-floor on|off] "
        "[--follow-above DB] [--quiet-garbage on|off] "
        "[--only-flat-noise on|off] [--flat-tilt FULL_DB NONE_DB] "
        "[--decoder-option NAME VALUE]... [--min-phone-margin X] "
        "[--share-among-variants on|off] [--max-rival-posterior X] "
        "[--posterior-scale X] [--first-own-mean on|off] [--segments] "
        "[--added-floor DB|none] [--second-hearing-lead S|none] "
        "[--second-hearing-quiet DB] "
        "[--end-after-any-word on|off] [--own-mean-level on|off] "
        "[--speech-level-above-mean X] [--noise-shape-within DB] [--noise-shape-retry DB] "
        "[--noise-mean-min-gap X] "
        "[--min-score-gap X|none] [--wide-score-gap on|off] [--score-gap-noise on|off] "
        "[--min-word-margin X|none] [--rival-candidates N] [--rival-distance K] "
        "[--max-word-rivals N]\n");
    return 2;
}

} // namespace

// The exit status is 2 for a wrong command line, 1 if the list cannot be opened or a selected file
// could not be read, and 0 otherwise. Poor recognition does not change it.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::filesystem::path dir = argv[1];
    std::string role = "all";
    // Each --only adds one more text, whereas a second --voices replaces the list of the first.
    std::vector<std::string> only;   // conditions holding any of these
    std::vector<std::string> voices; // empty: all
    bool verbose = false;
    // The recogniser's settings, which the options below change for tuning.
    tf::speech::RecognizerSettings settings = tf::speech::defaultRecognizerSettings();
    // Options that take one plain number and need no other handling. The pointers lead into
    // settings, so the table has to follow its declaration, and writing through an entry changes
    // the settings directly.
    const std::map<std::string, double*> numeric = {
        {"--wip", &settings.wordInsertionPenalty},
        {"--silprob", &settings.silenceProbability},
        {"--garbage-weight", &settings.garbageWeight},
        {"--max-garbage-share", &settings.maxGarbageShare},
        {"--filler-weight", &settings.fillerWeight},
        {"--min-confidence", &settings.minConfidence},
        {"--speech-db", &settings.speechAboveFloorDb},
        {"--neighbour-weight", &settings.neighbourWeight},
        {"--max-rival-posterior", &settings.maxRivalPosterior},
        {"--posterior-scale", &settings.posteriorScale},
        {"--speech-level-above-mean", &settings.speechLevelAboveMean},
        {"--noise-shape-within", &settings.noiseShapeWithinDb},
        {"--noise-shape-retry", &settings.noiseShapeRetryWithinDb},
        {"--noise-mean-min-gap", &settings.minScoreGapHeardWithNoiseMean}};
    // Each branch that takes a value first checks that one is left. An option at the end without
    // its value therefore matches no branch and falls through to usage(), as an unknown one does.
    // For the switches only the exact text "on" means on; any other value turns them off.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--role" && i + 1 < argc)
            role = argv[++i];
        else if (numeric.contains(arg) && i + 1 < argc)
            *numeric.at(arg) = std::stod(argv[++i]);
        else if (arg == "--max-garbage-words" && i + 1 < argc)
            settings.maxGarbageWords = std::stoi(argv[++i]);
        else if (arg == "--min-phone-margin" && i + 1 < argc)
            settings.minPhoneMargin = std::stod(argv[++i]); // "-inf": measure only
        else if (arg == "--min-score-gap" && i + 1 < argc) {
            // "-inf": measure only; "none": no check, as before it was built.
            const std::string value = argv[++i];
            // std::stod() reads "-inf" as negative infinity, a limit that no finite gap lies
            // below, while an empty optional stands for no limit at all.
            settings.minScoreGap =
                value == "none" ? std::nullopt : std::optional<double>(std::stod(value));
        } else if (arg == "--wide-score-gap" && i + 1 < argc)
            settings.wideScoreGap = std::string(argv[++i]) == "on";
        else if (arg == "--score-gap-noise" && i + 1 < argc)
            settings.scoreGapRemovesNoise = std::string(argv[++i]) == "on";
        else if (arg == "--max-speech-beside" && i + 1 < argc)
            settings.maxSpeechBesideMs = std::stoi(argv[++i]);
        else if (arg == "--max-speech-in-quiet" && i + 1 < argc)
            settings.maxSpeechInQuietBesideMs = std::stoi(argv[++i]);
        else if (arg == "--min-last-word-vowel" && i + 1 < argc)
            settings.minLastWordVowelFrames = std::stoi(argv[++i]);
        else if (arg == "--min-first-vowel" && i + 1 < argc)
            settings.minFirstVowelFrames = std::stoi(argv[++i]);
        else if (arg == "--min-long-first-vowel-ratio" && i + 1 < argc)
            settings.minLongFirstVowelRatio = std::stod(argv[++i]);
        else if (arg == "--neighbours" && i + 1 < argc) {
            // Which neighbours: substitutions of vowels, plosives and other
            // consonants, deletions, insertions, only at the edges ("-": none).
            const std::string kinds = argv[++i];
            // The values are assigned by position, so their order must match the members of
            // neighbourKinds. "vd" sets the first and the fourth, and "-" holds none of the
            // letters and clears all six.
            settings.neighbourKinds = {
                kinds.find('v') != std::string::npos, kinds.find('p') != std::string::npos,
                kinds.find('c') != std::string::npos, kinds.find('d') != std::string::npos,
                kinds.find('i') != std::string::npos, kinds.find('e') != std::string::npos};
        } else if (arg == "--noise-suppressor" && i + 1 < argc)
            settings.suppressNoise = std::string(argv[++i]) == "on";
        else if (arg == "--noise-leaves-mean" && i + 1 < argc)
            settings.noiseLeavesMean = std::string(argv[++i]) == "on";
        else if (arg == "--added-floor" && i + 1 < argc) {
            const std::string v = argv[++i];
            // "none" has to be recognised before the conversion, since std::stod() throws on text
            // that is no number.
            settings.addedFloorDb = v == "none" ? std::nullopt : std::optional(std::stod(v));
        } else if (arg == "--second-hearing-quiet" && i + 1 < argc)
            settings.secondHearingQuietAboveDb = std::stod(argv[++i]);
        else if (arg == "--second-hearing-lead" && i + 1 < argc) {
            const std::string v = argv[++i];
            settings.secondHearingLeadSeconds =
                v == "none" ? std::nullopt : std::optional(std::stod(v));
        } else if (arg == "--first-own-mean" && i + 1 < argc)
            settings.firstUtteranceOwnMean = std::string(argv[++i]) == "on";
        else if (arg == "--own-mean-level" && i + 1 < argc)
            settings.ownMeanAtSpeechLevel = std::string(argv[++i]) == "on";
        else if (arg == "--gain-floor" && i + 1 < argc)
            settings.noiseSuppressor.gainFloorDb = std::stod(argv[++i]);
        else if (arg == "--quiet-level" && i + 1 < argc)
            settings.noiseSuppressor.quietLevelDb = std::stod(argv[++i]);
        else if (arg == "--prior-smoothing" && i + 1 < argc)
            settings.noiseSuppressor.priorSmoothing = std::stod(argv[++i]);
        else if (arg == "--only-flat-noise" && i + 1 < argc)
            settings.noiseSuppressor.lowerOnlyFlatNoise = std::string(argv[++i]) == "on";
        else if (arg == "--flat-tilt" && i + 2 < argc) {
            // Two values follow this option, hence the check for i + 2. Taking them in separate
            // statements fixes which is read first.
            settings.noiseSuppressor.fullyLoweredTiltDb = std::stod(argv[++i]);
            settings.noiseSuppressor.unloweredTiltDb = std::stod(argv[++i]);
        } else if (arg == "--shaped-floor" && i + 1 < argc)
            settings.noiseSuppressor.shapedFloor = std::string(argv[++i]) == "on";
        else if (arg == "--follow-above" && i + 1 < argc)
            settings.noiseSuppressor.followAboveDb = std::stod(argv[++i]);
        else if (arg == "--quiet-garbage" && i + 1 < argc)
            settings.quietGarbageCounts = std::string(argv[++i]) == "on";
        else if (arg == "--decoder-option" && i + 2 < argc) {
            // The arguments of a call have no fixed order of evaluation, so two ++i in it could
            // swap name and value. They are read by offset instead, and i moves on afterwards.
            // Repeated options add up.
            settings.decoderOptions.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (arg == "--share-among-variants" && i + 1 < argc)
            settings.shareAmongVariants = std::string(argv[++i]) == "on";
        else if (arg == "--no-word-confidence")
            settings.wordMinConfidence.clear();
        else if (arg == "--only" && i + 1 < argc)
            only.emplace_back(argv[++i]);
        else if (arg == "--voices" && i + 1 < argc)
            voices = split(argv[++i], ',');
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--end-after-any-word" && i + 1 < argc)
            settings.endAfterAnyWord = std::string(argv[++i]) == "on";
        else if (arg == "--segments") // implies --verbose
            verbose = settings.logSegments = true;
        else if (arg == "--min-word-margin" && i + 1 < argc) {
            // "-inf": measure only; "none": no check.
            const std::string value = argv[++i];
            // As with the score gap, an empty optional differs from "-inf": the first drops the
            // limit, the second sets one that is not reached.
            settings.minWordRivalMargin =
                value == "none" ? std::nullopt : std::optional<double>(std::stod(value));
        } else if (arg == "--rival-candidates" && i + 1 < argc)
            settings.rivalCandidates = std::stoul(argv[++i]);
        else if (arg == "--rival-distance" && i + 1 < argc)
            settings.rivalMaxDistance = std::stoi(argv[++i]);
        else if (arg == "--max-word-rivals" && i + 1 < argc)
            settings.maxWordRivals = std::stoul(argv[++i]);
        else
            return usage();
    }

    std::ifstream list(dir / "set.tsv");
    if (!list) {
        std::fprintf(stderr, "speech_eval: cannot read %s (make it with make_eval_set.py)\n",
                     (dir / "set.tsv").c_str());
        return 1;
    }
    std::vector<Item> items;
    for (std::string line; std::getline(list, line);) {
        const std::vector<std::string> f = split(line, '\t');
        // Lines with another number of fields, blank ones among them, are passed over without a
        // message and do not appear in the file count.
        if (f.size() != 7)
            continue;
        // The order follows the members of Item. The sixth column is left empty here because it
        // needs splitting first: "play|stop" becomes two expected commands.
        Item item{f[0], f[1], f[2], f[3], f[4], {}, f[6]};
        if (!f[5].empty())
            item.expected = split(f[5], '|');
        if (role != "all" && item.role != role)
            continue;
        // A part of the condition's name is enough, and one matching text suffices. An item must
        // pass all the filters, so --only and --voices together narrow the set.
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& o) {
                return item.condition.find(o) != std::string::npos;
            }))
            continue;
        // Sounds without speech belong to no voice and are always heard.
        if (!voices.empty() && item.voice != "-" &&
            std::find(voices.begin(), voices.end(), item.voice) == voices.end())
            continue;
        items.push_back(std::move(item));
    }

    // Both recognisers get the same settings, and the options have all been applied by now. Both
    // are built even if the selected items are in one language.
    tf::speech::Recognizer english(settings);
    english.setCommands(englishWords);
    tf::speech::Recognizer german(settings);
    german.setCommands(germanWords);

    using Key = std::tuple<std::string, std::string, std::string>; // condition, language, role
    std::map<Key, Tally> tallies;
    // The map sorts by key, so this list keeps the order in which the groups first appear in the
    // set, and the table is printed in that order.
    std::vector<Key> order;
    for (const Item& item : items) {
        const Key key{item.condition, item.language, item.role};
        // This has to be asked before tallies[key] below, which creates a missing entry and would
        // make every key look known.
        if (!tallies.contains(key))
            order.push_back(key);
        Tally& t = tallies[key];
        // Counted before the file is read, so that the table's file count includes the unreadable
        // ones.
        ++t.files;
        std::vector<std::int16_t> audio;
        // One bad file does not end the run. It is reported, marked in its row of the table and
        // turned into exit status 1 at the end.
        try {
            audio = tf::speech::readWaveFile((dir / item.path).string());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "speech_eval: %s: %s\n", item.path.c_str(), e.what());
            ++t.unreadable;
            continue;
        }
        // Only "en" selects the English recogniser; any other language goes to the German one.
        const Heard heard = hear(item.language == "en" ? english : german, audio);
        t.cpuSeconds += heard.cpuSeconds;
        t.audioSeconds += heard.audioSeconds;
        const int said = static_cast<int>(heard.words.size());
        if (item.kind == "command") {
            // Whatever was heard beyond the hits is a confusion. With "play, stop" expected and
            // "play, record" heard there is one hit and one confusion, and the missing "stop" also
            // shows up as one miss.
            const int hits = static_cast<int>(inOrder(item.expected, heard.words));
            t.expected += static_cast<int>(item.expected.size());
            t.hits += hits;
            t.confusions += said - hits;
        } else {
            // A near-miss file counts once, however many commands were heard in it. Its length is
            // kept out of freeSeconds, so it does not dilute the false alarm rate.
            if (item.kind == "nearmiss" && said > 0)
                ++t.nearMisses;
            if (item.kind != "nearmiss") {
                t.falseAlarms += said;
                t.freeSeconds += heard.audioSeconds;
            }
        }
        if (verbose) {
            std::string words;
            for (std::size_t i = 0; i < heard.words.size(); ++i) {
                // Takes the texts from worstPhone(), scoreGap() and laterChecks() together;
                // snprintf() cuts what does not fit.
                char confidence[3072];
                std::snprintf(confidence, sizeof confidence,
                              " (%.1f, %u ms beside, %u ms in the quiet%s, posterior %.3f, "
                              "rival %.3f%s)",
                              heard.confidences[i], heard.beside[i], heard.inQuietBeside[i],
                              heard.worstPhones[i].c_str(), heard.posteriors[i].first,
                              heard.posteriors[i].second, heard.scoreGaps[i].c_str());
                words += (words.empty() ? "" : ", ") + heard.words[i] + confidence;
            }
            std::string want;
            for (const std::string& w : item.expected)
                want += (want.empty() ? "" : ", ") + w;
            // Stricter than the hit count: the words must be equal in number and order, so one
            // extra word makes the file a FAIL even if all expected ones were hit. For the other
            // kinds nothing may have been heard.
            const bool right =
                item.kind == "command" ? heard.words == item.expected : heard.words.empty();
            std::printf("%s %s: heard [%s] said [%s]\n", right ? "ok  " : "FAIL", item.path.c_str(),
                        words.c_str(), want.c_str());
            std::fputs(heard.segments.c_str(), stdout);
        }
    }

    std::printf("| condition | language | voices | files | accuracy | misses | confusions | "
                "near misses taken | false alarms / min | real-time factor |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    // Only the two times and the unreadable count are summed here; the remaining fields stay zero.
    Tally all;
    for (const Key& key : order) {
        const Tally& t = tallies[key];
        // The dash stays if the group has no command-free audio. Otherwise the count is scaled to
        // a minute: 3 false alarms in 90 seconds give 2.00.
        char falseAlarms[32] = "-";
        if (t.freeSeconds > 0)
            std::snprintf(falseAlarms, sizeof falseAlarms, "%.2f",
                          t.falseAlarms * 60.0 / t.freeSeconds);
        // With neither expected commands nor command-free audio the row is taken for near misses,
        // and their share is given per file. In a group that mixes kinds the column shows a dash.
        const bool nearMissRow = t.expected == 0 && t.freeSeconds == 0;
        // The strings made by percent() and std::to_string() are temporaries that live until the
        // end of this statement, so their c_str() pointers hold for the whole call.
        std::printf("| %s | %s | %s | %d%s | %s | %s | %s | %s | %s | %.3f |\n",
                    std::get<0>(key).c_str(), std::get<1>(key).c_str(), std::get<2>(key).c_str(),
                    t.files, t.unreadable > 0 ? " (unreadable!)" : "",
                    percent(t.hits, t.expected).c_str(),
                    t.expected > 0 ? std::to_string(t.expected - t.hits).c_str() : "-",
                    t.expected > 0 ? std::to_string(t.confusions).c_str() : "-",
                    nearMissRow ? percent(t.nearMisses, t.files).c_str() : "-", falseAlarms,
                    t.audioSeconds > 0 ? t.cpuSeconds / t.audioSeconds : 0.0);
        all.cpuSeconds += t.cpuSeconds;
        all.audioSeconds += t.audioSeconds;
        all.unreadable += t.unreadable;
    }
    // The overall factor divides the summed times, so long groups weigh more than short ones; it
    // is not the mean of the rows. The file count is that of the selected items, unreadable ones
    // included.
    std::printf("\n%zu files, %.0f s of audio, real-time factor %.3f overall\n", items.size(),
                all.audioSeconds, all.audioSeconds > 0 ? all.cpuSeconds / all.audioSeconds : 0.0);
    return all.unreadable > 0 ? 1 : 0;
}
