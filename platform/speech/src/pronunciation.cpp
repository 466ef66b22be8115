#include "pronunciation.hpp"

#include <array>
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
        return rest == "e" || rest == "en" || rest == "er" || rest == "el" || rest == "em" ||
               rest == "es" || rest == "ern" || rest == "ens";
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
            if (rest == "e")
                return emit("AH", 1);
            if (rest == "er")
                return emit("ER", 2);
            if (rest == "ern")
                return emit("ER N", 3);
            if (rest == "en")
                return emit("AH N", 2);
            if (rest == "el")
                return emit("AH L", 2);
            if (rest == "em")
                return emit("AH M", 2);
            if (rest == "es" || rest == "ens")
                return emit(rest == "es" ? "AH S" : "AH N S", rest.size());
        }
        // Consonant clusters, longest first.
        if (startsWith("tsch"))
            return emit("CH", 4);
        if (startsWith("sch"))
            return emit("SH", 3);
        if (startsWith("chs"))
            return emit("K S", 3);
        if (startsWith("ch")) {
            const bool back = prev == 'a' || prev == 'o' || prev == 'u';
            return emit(back ? "HH" : "SH", 2);
        }
        if (startsWith("ck"))
            return emit("K", 2);
        if (startsWith("ph"))
            return emit("F", 2);
        if (startsWith("qu"))
            return emit("K V", 2);
        if (startsWith("tz"))
            return emit("T S", 2);
        if (startsWith("ng"))
            return emit("NG", 2);
        if (startsWith("nk"))
            return emit("NG K", 2);
        if (startsWith("th"))
            return emit("T", 2);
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
        switch (c) {
        case 'b':
            return emit(final ? "P" : "B", n);
        case 'd':
            return emit(final ? "T" : "D", n);
        case 'g':
            return emit(final ? "K" : "G", n);
        case 'c':
            return emit("K", n);
        case 'f':
            return emit("F", n);
        case 'h':
            return emit(isVowel(at(m_i + 1)) ? "HH" : "", n);
        case 'j':
            return emit("Y", n);
        case 'k':
            return emit("K", n);
        case 'l':
            return emit("L", n);
        case 'm':
            return emit("M", n);
        case 'n':
            return emit("N", n);
        case 'p':
            return emit("P", n);
        case 'r':
            return emit("R", n);
        case 's': {
            // Voiced before a vowel at the start of a syllable.
            const bool voiced =
                n == 1 && isVowel(at(m_i + 1)) &&
                (wordStart || isVowel(prev) || prev == 'l' || prev == 'n' || prev == 'r');
            m_syllableStart = true;
            return emit(voiced ? "Z" : "S", n);
        }
        case sharpS:
            return emit("S", n);
        case 't':
            return emit("T", n);
        case 'v':
            return emit("F", n);
        case 'w':
            return emit("V", n);
        case 'x':
            return emit("K S", n);
        case 'z':
            return emit("T S", n);
        default:
            return emit("", 1);
        }
    }

    void vowel(std::string_view phones, std::size_t consumed)
    {
        emit(phones, consumed);
        m_syllableStart = true;
    }

    static std::string_view longOf(char c)
    {
        switch (c) {
        case 'a':
            return "AA";
        case 'e':
            return "EY";
        case 'i':
            return "IY";
        case 'o':
            return "OW";
        case 'u':
            return "UW";
        case aUml:
            return "EH";
        case oUml:
            return "ER";
        case uUml:
            return "UW";
        default:
            return "IY";
        }
    }
    static std::string_view shortOf(char c)
    {
        switch (c) {
        case 'a':
            return "AA";
        case 'e':
            return "EH";
        case 'i':
            return "IH";
        case 'o':
            return "AO";
        case 'u':
            return "UH";
        case aUml:
            return "EH";
        case oUml:
            return "ER";
        case uUml:
            return "UH";
        default:
            return "IH";
        }
    }

    std::string_view m_w;
    std::size_t m_i = 0;
    bool m_syllableStart = false;
    std::string m_out;
};

} // namespace

std::vector<std::string> knownPronunciations(const std::string& utf8Word)
{
    static const std::map<std::string, std::vector<std::string>> known = {
        {"Abspielen", {"AA P SH P IY L AH N", "AE P SH P IY L AH N", "AA P S P IY L EH N"}},
        {"Aufnehmen", {"AW F N EY M AH N", "AW F N EH M AH N", "AW F N EY M EH N"}},
        {"Pause", {"P AW Z AH", "P AW Z EH", "P AW S AH"}},
        {"Stopp", {"SH T AO P", "S T AO P"}},
        {"Vorspulen", {"F OW R SH P UW L AH N", "F AO R SH P UW L AH N"}},
        {"Zurückspulen", {"T S UW R UH K SH P UW L AH N", "T S UH R IH K SH P UW L AH N"}},
        {"Nächster Satz", {"N EH K S T ER Z AA T S", "N EH HH S T ER Z AE T S"}},
        {"Voriger Satz", {"F OW R IH G ER Z AA T S", "F AO R IH G ER Z AE T S"}},
    };
    const auto found = known.find(utf8Word);
    return found == known.end() ? std::vector<std::string>{} : found->second;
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

} // namespace tf::speech
