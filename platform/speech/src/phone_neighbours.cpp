/*
 * Lists the pronunciations one phone away from the given ones: a phone exchanged within its broad
 * class, a consonant left out, or a consonant added at either end. The given pronunciations go
 * into one set and the variants into another, so the result is sorted and holds neither duplicates
 * nor a given pronunciation. The flags in NeighbourKinds choose which changes are made.
 */
#include "phone_neighbours.hpp"

#include "phones.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string_view>

namespace tf::speech {
namespace {

// phoneClasses holds views of these tables, not copies. Voiced and voiceless plosives are separate
// classes, so B is exchanged for D or G but not for P.
constexpr std::array<std::string_view, 3> voicedPlosives = {"B", "D", "G"};
constexpr std::array<std::string_view, 3> voicelessPlosives = {"K", "P", "T"};
constexpr std::array<std::string_view, 8> fricatives = {"DH", "F", "S", "SH", "TH", "V", "Z", "ZH"};
constexpr std::array<std::string_view, 2> affricates = {"CH", "JH"};
constexpr std::array<std::string_view, 3> nasals = {"M", "N", "NG"};
constexpr std::array<std::string_view, 2> liquids = {"L", "R"};
constexpr std::array<std::string_view, 2> glides = {"W", "Y"};

using PhoneClass = std::span<const std::string_view>;
// Vowels first; the consonants' classes after them.
constexpr std::array<PhoneClass, 8> phoneClasses = {
    PhoneClass(vowelPhones), PhoneClass(voicedPlosives), PhoneClass(voicelessPlosives),
    PhoneClass(fricatives),  PhoneClass(affricates),     PhoneClass(nasals),
    PhoneClass(liquids),     PhoneClass(glides)};

// The broad class a phone belongs to; empty for one that has none (HH).
PhoneClass classOf(std::string_view phone)
{
    for (const PhoneClass c : phoneClasses)
        if (std::find(c.begin(), c.end(), phone) != c.end())
            return c;
    // An empty class makes the substitution loop run zero times, so HH is never exchanged; it can
    // still be left out.
    return {};
}

bool isPlosive(std::string_view phone)
{
    return std::find(voicedPlosives.begin(), voicedPlosives.end(), phone) != voicedPlosives.end() ||
           std::find(voicelessPlosives.begin(), voicelessPlosives.end(), phone) !=
               voicelessPlosives.end();
}

std::string joinPhones(const std::vector<std::string>& phones)
{
    std::string out;
    for (const std::string& p : phones) {
        if (!out.empty())
            out += ' ';
        out += p;
    }
    return out;
}

} // namespace

std::vector<std::string> phoneNeighbours(const std::vector<std::string>& pronunciations,
                                         const NeighbourKinds& kinds)
{
    std::set<std::string> own;
    // Split and rejoined, so that the given pronunciations have the same spacing as the variants
    // they are compared with.
    for (const std::string& p : pronunciations)
        own.insert(joinPhones(splitPhones(p)));
    std::set<std::string> found;
    // With "K AE T" and "P AE T" both given, changing K to P yields the second, which is dropped
    // here.
    const auto add = [&](const std::vector<std::string>& phones) {
        std::string joined = joinPhones(phones);
        if (!own.contains(joined))
            found.insert(std::move(joined));
    };
    for (const std::string& pronunciation : own) {
        const std::vector<std::string> phones = splitPhones(pronunciation);
        for (std::size_t i = 0; i < phones.size(); ++i) {
            // Skips inner phones for substitutions and deletions alike: of "K AE T" only K and T
            // are changed.
            if (kinds.edgesOnly && i != 0 && i + 1 != phones.size())
                continue;
            const bool vowel = isVowelPhone(phones[i]);
            const bool substitute = vowel                  ? kinds.vowels
                                    : isPlosive(phones[i]) ? kinds.plosives
                                                           : kinds.otherConsonants;
            if (substitute) {
                for (const std::string_view other : classOf(phones[i])) {
                    if (other == phones[i])
                        continue;
                    // Each variant starts from a fresh copy, so it differs in one place only: "K
                    // AE T" gives "P AE T" and "K AE P", but not "P AE P".
                    std::vector<std::string> changed = phones;
                    changed[i] = other;
                    add(changed);
                }
            }
            // Vowels stay, and at least two phones remain: "K AE T" gives "AE T" and "K AE", while
            // "AE T" is not shortened.
            if (kinds.deletions && !vowel && phones.size() > 2) {
                std::vector<std::string> shorter = phones;
                shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
                add(shorter);
            }
        }
        // subspan(1) leaves out the vowels, which must therefore stay first in phoneClasses. "AE
        // T" gives "B AE T" and "AE T B", whatever edgesOnly says.
        if (kinds.edgeInsertions && !phones.empty()) {
            for (const PhoneClass c : std::span(phoneClasses).subspan(1))
                for (const std::string_view consonant : c) {
                    std::vector<std::string> before{std::string(consonant)};
                    before.insert(before.end(), phones.begin(), phones.end());
                    add(before);
                    std::vector<std::string> after = phones;
                    after.emplace_back(consonant);
                    add(after);
                }
        }
    }
    return {found.begin(), found.end()};
}

} // namespace tf::speech
