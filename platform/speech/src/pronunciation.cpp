#include "pronunciation.hpp"

#include "phones.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <string_view>

namespace tf::speech {
namespace {

// Letters as the rules see them: lower case, umlauts as one code each.
constexpr char aUml = 'A', oUml = 'O', uUml = 'U', sharpS = 'S';

std::string normalise(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xC3 && i + 1 < utf8.size()) {
            const auto d = static_cast<unsigned char>(utf8[++i]);
            switch (d) {
            case 0xA4:
            case 0x84:
                out += aUml;
                break; // ä Ä
            case 0xB6:
            case 0x96:
                out += oUml;
                break; // ö Ö
            case 0xBC:
            case 0x9C:
                out += uUml;
                break; // ü Ü
            case 0x9F:
                out += sharpS;
                break; // ß
            case 0xA9:
            case 0xA8:
            case 0xAA:
                out += 'e';
                break; // é è ê
            case 0xA0:
            case 0xA1:
            case 0xA2:
                out += 'a';
                break; // à á â
            default:
                out += ' ';
                break;
            }
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || c == ' ') {
            out += static_cast<char>(c);
        } else {
            out += ' '; // digits, punctuation and other scripts separate parts
        }
    }
    return out;
}

struct Spelling {
    std::string_view letters;
    std::string_view phones;
};
// Consonant clusters spoken as one, longest first ("ch" depends on the vowel
// before it and is decided apart).
constexpr std::array<Spelling, 10> clusters{{{"tsch", "CH"},
                                             {"sch", "SH"},
                                             {"chs", "K S"},
                                             {"ck", "K"},
                                             {"ph", "F"},
                                             {"qu", "K V"},
                                             {"tz", "T S"},
                                             {"ng", "NG"},
                                             {"nk", "NG K"},
                                             {"th", "T"}}};

// Unstressed endings after the first syllable.
constexpr std::array<Spelling, 8> endings{{{"e", "AH"},
                                           {"er", "ER"},
                                           {"ern", "ER N"},
                                           {"en", "AH N"},
                                           {"el", "AH L"},
                                           {"em", "AH M"},
                                           {"es", "AH S"},
                                           {"ens", "AH N S"}}};

struct Consonant {
    char letter;
    std::string_view phones;
    std::string_view final; // at a syllable's end (b, d and g lose their voice)
};
// Single consonants other than h and s, whose sound depends on their neighbours.
constexpr std::array<Consonant, 18> consonants{{{'b', "B", "P"},
                                                {'d', "D", "T"},
                                                {'g', "G", "K"},
                                                {'c', "K", "K"},
                                                {'f', "F", "F"},
                                                {'j', "Y", "Y"},
                                                {'k', "K", "K"},
                                                {'l', "L", "L"},
                                                {'m', "M", "M"},
                                                {'n', "N", "N"},
                                                {'p', "P", "P"},
                                                {'r', "R", "R"},
                                                {sharpS, "S", "S"},
                                                {'t', "T", "T"},
                                                {'v', "F", "F"},
                                                {'w', "V", "V"},
                                                {'x', "K S", "K S"},
                                                {'z', "T S", "T S"}}};

struct Vowel {
    char letter;
    std::string_view longPhones;
    std::string_view shortPhones;
};
constexpr std::array<Vowel, 9> vowels{{{'a', "AA", "AA"},
                                       {'e', "EY", "EH"},
                                       {'i', "IY", "IH"},
                                       {'o', "OW", "AO"},
                                       {'u', "UW", "UH"},
                                       {aUml, "EH", "EH"},
                                       {oUml, "ER", "ER"},
                                       {uUml, "UW", "UH"},
                                       {'y', "IY", "IH"}}};

bool isVowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y' || c == aUml ||
           c == oUml || c == uUml;
}

// Converts one part (letters only).
class Part {
public:
    explicit Part(std::string_view w) : m_w(w) {}

    std::string convert()
    {
        while (m_i < m_w.size())
            step();
        return m_out;
    }

private:
    char at(std::size_t k) const { return k < m_w.size() ? m_w[k] : '\0'; }
    bool startsWith(std::string_view s) const { return m_w.substr(m_i, s.size()) == s; }
    bool atEnd(std::size_t k) const { return k >= m_w.size(); }
    // The rest of the word from k is one of the unstressed endings.
    bool endingAt(std::size_t k) const
    {
        const std::string_view rest = m_w.substr(std::min(k, m_w.size()));
        return std::any_of(endings.begin(), endings.end(),
                           [rest](const Spelling& ending) { return rest == ending.letters; });
    }
    // A vowel counts long when one consonant or none follows before the next
    // vowel or the word's end.
    bool longVowel(std::size_t next) const
    {
        if (atEnd(next))
            return true;
        if (isVowel(at(next)))
            return true;
        return !atEnd(next + 1) && isVowel(at(next + 1)) && at(next) != at(next + 1);
    }
    void emit(std::string_view phones, std::size_t consumed)
    {
        if (!phones.empty()) {
            if (!m_out.empty())
                m_out += ' ';
            m_out += phones;
        }
        m_i += consumed;
    }

    void step()
    {
        const char c = at(m_i);
        const char prev = m_i > 0 ? at(m_i - 1) : '\0';
        const bool wordStart = m_i == 0;

        // Unstressed endings after the first syllable.
        if (m_i > 0 && c == 'e' && endingAt(m_i) &&
            m_out.find_first_of("AEIOU") != std::string::npos) {
            const std::string_view rest = m_w.substr(m_i);
            for (const Spelling& ending : endings)
                if (rest == ending.letters)
                    return emit(ending.phones, rest.size());
        }
        // Consonant clusters, longest first.
        for (const Spelling& cluster : clusters)
            if (startsWith(cluster.letters))
                return emit(cluster.phones, cluster.letters.size());
        if (startsWith("ch")) {
            const bool back = prev == 'a' || prev == 'o' || prev == 'u';
            return emit(back ? "HH" : "SH", 2);
        }
        if ((wordStart || m_syllableStart) && (startsWith("sp") || startsWith("st")))
            return emit(at(m_i + 1) == 'p' ? "SH P" : "SH T", 2);
        // Diphthongs and long vowels written double or with h.
        if (startsWith("ei") || startsWith("ai") || startsWith("ey"))
            return vowel("AY", 2);
        if (startsWith("eu") || (c == aUml && at(m_i + 1) == 'u'))
            return vowel("OY", 2);
        if (startsWith("au"))
            return vowel("AW", 2);
        if (startsWith("ie"))
            return vowel("IY", at(m_i + 2) == 'h' ? 3 : 2);
        if (isVowel(c) && at(m_i + 1) == 'h' && !isVowel(at(m_i + 2)))
            return vowel(longOf(c), 2);
        if (isVowel(c) && at(m_i + 1) == c && c != 'i' && c != 'u')
            return vowel(longOf(c), 2);
        if (isVowel(c))
            return vowel(longVowel(m_i + 1) ? longOf(c) : shortOf(c), 1);

        // Single consonants; a doubled one is spoken once.
        const std::size_t n = at(m_i + 1) == c ? 2 : 1;
        const bool final = atEnd(m_i + n) || !isVowel(at(m_i + n));
        m_syllableStart = false;
        if (c == 'h')
            return emit(isVowel(at(m_i + 1)) ? "HH" : "", n);
        if (c == 's') {
            // Voiced before a vowel at the start of a syllable.
            const bool voiced =
                n == 1 && isVowel(at(m_i + 1)) &&
                (wordStart || isVowel(prev) || prev == 'l' || prev == 'n' || prev == 'r');
            m_syllableStart = true;
            return emit(voiced ? "Z" : "S", n);
        }
        for (const Consonant& consonant : consonants)
            if (consonant.letter == c)
                return emit(final ? consonant.final : consonant.phones, n);
        return emit("", 1);
    }

    void vowel(std::string_view phones, std::size_t consumed)
    {
        emit(phones, consumed);
        m_syllableStart = true;
    }

    static const Vowel& vowelOf(char c)
    {
        for (const Vowel& v : vowels)
            if (v.letter == c)
                return v;
        return vowels.back(); // y
    }
    static std::string_view longOf(char c) { return vowelOf(c).longPhones; }
    static std::string_view shortOf(char c) { return vowelOf(c).shortPhones; }

    std::string_view m_w;
    std::size_t m_i = 0;
    bool m_syllableStart = false;
    std::string m_out;
};

} // namespace

std::vector<std::string> knownPronunciations(const std::string& utf8Word)
{
    // Phone by phone in the English model's phones. German long e: and o:
    // are EY/IY and OW, short o is AO, ue is UW or UH; the unstressed ending
    // -en is AH N and the vocalised -er is ER or AH; German au starts more
    // open than English AW, so it is also AA UH; ch after a front vowel
    // (ich-sound) lies between SH, HH and K; a final p is often not released.
    // Each of these variants was missed by the tuning voices without it. Not
    // here, as they let similar words through and no tuning voice's command
    // needed them: Pause as P OW Z AH ("Hose") or P AO Z AH, Stopp as
    // SH T AA P, Abspielen as AA P S P IY L EH N. Nor Aufnehmen as
    // AW F N IY M AH N: Abspielen's "spie" fitted it in white noise. Without
    // it the tuning voices heard six Aufnehmen more after a pause and two
    // Abspielen right that had been taken for Aufnehmen, and three Aufnehmen
    // fewer (in white noise and in a sequence).
    static const std::map<std::string, std::vector<std::string>> known = {
        {"Abspielen", {"AA P SH P IY L AH N", "AE P SH P IY L AH N"}},
        {"Aufnehmen",
         {"AW F N EY M AH N", "AW F N EH M AH N", "AA UH F N EY M AH N", "AA UH F N IY M AH N"}},
        {"Pause", {"P AW Z AH", "P AW Z EH", "P AW S AH", "P AA UH Z AH"}},
        {"Stopp", {"SH T AO P", "S T AO P", "SH T AO"}},
        {"Vorspulen", {"F OW R SH P UW L AH N", "F AO R SH P UW L AH N", "F OW AH SH P UW L AH N"}},
        {"Zurückspulen",
         {"T S UW R UH K SH P UW L AH N", "T S UH R IH K SH P UW L AH N",
          "T S UW R UW K SH P UW L AH N"}},
        {"Nächster Satz",
         {"N EH K S T ER Z AA T S", "N EH HH S T ER Z AE T S", "N EH SH S T AH Z AA T S",
          "N EH K S T AH Z AA T S", "N EH S T ER Z AA T S"}},
        {"Voriger Satz",
         {"F OW R IH G ER Z AA T S", "F AO R IH G ER Z AE T S", "F OW R IH G AH Z AA T S",
          "F OW R IH SH ER Z AA T S"}},
    };
    const auto found = known.find(utf8Word);
    return found == known.end() ? std::vector<std::string>{} : found->second;
}

bool startsWithLongStressedVowel(const std::string& utf8Word)
{
    // Zurückspulen's zu- is long in some speakers' mouths but unstressed;
    // Abspielen's and Stopp's first vowels are short, Aufnehmen's and
    // Pause's a diphthong that the pronunciations split in two.
    return utf8Word == "Vorspulen";
}

std::vector<std::string> englishVariants(const std::string& word)
{
    // The dictionary has only the American forms. "fast" with the open a of
    // British, Scottish and Caribbean speech, and "forward" without its r;
    // "stop" with the rounded o of British and New York speech. Each was
    // missed on tuning voices that speak so, whatever came before the word.
    // The rounded "stop" lets "spot" through as well (two tuning voices);
    // "pause" as P AA Z and "play" as P L EH were dropped: they let "pass"
    // and "display" through and heard no command that was missed before.
    static const std::map<std::string, std::vector<std::string>> variants = {
        {"fast forward", {"F AA S T F AO W AH D", "F AA S T F AO R W ER D"}},
        {"stop", {"S T AO P"}},
    };
    const auto found = variants.find(word);
    return found == variants.end() ? std::vector<std::string>{} : found->second;
}

std::string germanPronunciation(const std::string& utf8Word)
{
    const std::string letters = normalise(utf8Word);
    std::string out;
    std::size_t start = 0;
    while (start < letters.size()) {
        const std::size_t end = std::min(letters.find(' ', start), letters.size());
        if (end > start) {
            const std::string part =
                Part(std::string_view(letters).substr(start, end - start)).convert();
            if (!part.empty()) {
                if (!out.empty())
                    out += ' ';
                out += part;
            }
        }
        start = end + 1;
    }
    return out;
}

std::size_t lastWordLength(const std::string& phrase, const std::vector<std::string>& lastWordForms)
{
    const std::vector<std::string> phones = splitPhones(phrase);
    for (const std::string& form : lastWordForms) {
        const std::vector<std::string> word = splitPhones(form);
        if (word.empty() || word.size() >= phones.size())
            continue;
        const auto tail = phones.end() - static_cast<std::ptrdiff_t>(word.size());
        if (std::equal(word.begin(), word.end(), tail,
                       [](const std::string& a, const std::string& b) {
                           return a == b || (isVowelPhone(a) && isVowelPhone(b));
                       }))
            return word.size();
    }
    return 0;
}

} // namespace tf::speech
