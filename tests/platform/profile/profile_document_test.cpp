/*
 * Checks a text format of applications, keys and values in the manner of an INI file, from parsing
 * through lookup and changes to formatting. Arbitrary bytes must survive the way through text by
 * means of escapes, and unchanged text must come back byte for byte, unreadable lines included. A
 * single bad line does no harm, but input that is not text at all is refused with a ProfileError.
 * The integer helpers must give the same result whatever the global locale is.
 */
#include "tfplatform/profile/profile_document.hpp"
#include "tfplatform/profile/profile_error.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using tf::profile::ProfileDocument;
using tf::profile::ProfileEntry;
using tf::profile::ProfileError;

namespace {

std::string allBytes()
{
    std::string bytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Writes one entry, formats, parses the text again and returns what it reads.
const std::string* roundTrip(ProfileDocument& reparsed, const std::string& application,
                             const std::string& key, const std::string& value)
{
    ProfileDocument document;
    document.set(application, key, value);
    reparsed = ProfileDocument::parse(document.format());
    // The caller supplies the document, so that a pointer into it is still usable after the
    // return.
    return reparsed.find(application, key);
}

} // namespace

TEST(ProfileDocument, ByteStringsRoundTripAsApplicationKeyAndValue)
{
    // The cases hold what the format itself gives a meaning to (brackets, equals signs, comment
    // signs, backslashes, outer spaces, line ends) and what UTF-8 text cannot carry, such as lone
    // surrogates and overlong forms.
    const std::string cases[] = {
        "",
        " ",
        "  leading and trailing  ",
        "a=b=c",
        "[not a header]",
        "]",
        ";comment-like",
        "#also",
        "back\\slash\\x41",
        "line\nfeed\r\nand\ttab",
        std::string("nul\0byte", 8),
        "Zurückspulen Höhe Öffnen ß €",
        "\xC2\x85 C1 control",
        "\xFF\xFE invalid \xC3 UTF-8 \xED\xA0\x80 surrogate \xC0\xAF overlong",
        "\xEF\xBB\xBF",
        allBytes(),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        ProfileDocument reparsed;
        const std::string* value = roundTrip(reparsed, "App", "Key", bytes);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, bytes);
        // The same bytes now serve as application and key, where a bracket or an equals sign could
        // end the name too early.
        value = roundTrip(reparsed, bytes, bytes, "v");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, "v");
        // A name split or misread in the header would show here as another or an additional
        // application.
        EXPECT_EQ(reparsed.applicationNames(), std::vector<std::string>{bytes});
    }
}

TEST(ProfileDocument, RandomByteStringsRoundTrip)
{
    // The fixed seed gives the same strings in every run, so a failure can be repeated. Keys have
    // 0 to 11 bytes and values 0 to 39, so empty ones can occur too.
    std::mt19937 random(20261216);
    for (int round = 0; round < 500; ++round) {
        std::string key, value;
        for (std::size_t n = random() % 12; n > 0; --n)
            key += static_cast<char>(random());
        for (std::size_t n = random() % 40; n > 0; --n)
            value += static_cast<char>(random());
        ProfileDocument reparsed;
        const std::string* read = roundTrip(reparsed, key, key, value);
        ASSERT_NE(read, nullptr) << testing::PrintToString(key);
        ASSERT_EQ(*read, value);
    }
}

// Escapes appear only where they are needed: umlauts stay as they are, a backslash is doubled, and
// the four bytes that are not UTF-8 are written as hexadecimal escapes. Applications keep the
// order in which they were set, with an empty line between them.
TEST(ProfileDocument, WrittenTextIsReadableUtf8)
{
    ProfileDocument document;
    document.set("Verzeichisse", "MIDI", "/home/anna/Musik");
    document.set("Verzeichisse", "WAV", "c:\\tonseq");
    document.set("Toolbar", "Anzeigen", "1");
    document.set("Öffnen-Abspielen-Öffnen", "Abspielen-Öffnen", "0");
    document.set("Binär", "Daten", std::string("\xF4\xFF\xFF\xFF", 4));
    EXPECT_EQ(document.format(), "[Verzeichisse]\n"
                                 "MIDI=/home/anna/Musik\n"
                                 "WAV=c:\\\\tonseq\n"
                                 "\n"
                                 "[Toolbar]\n"
                                 "Anzeigen=1\n"
                                 "\n"
                                 "[Öffnen-Abspielen-Öffnen]\n"
                                 "Abspielen-Öffnen=0\n"
                                 "\n"
                                 "[Binär]\n"
                                 "Daten=\\xF4\\xFF\\xFF\\xFF\n");
}

// White space around application, key and value is dropped, as is the carriage return at a line's
// end, while the space inside a key such as Name 0 stays.
TEST(ProfileDocument, ReadsWhatPeopleWrite)
{
    const auto document = ProfileDocument::parse("; Einstellungen\r\n"
                                                 "  [ Recall ]  \r\n"
                                                 "Anzahl = 2\r\n"
                                                 "\tName 0 =\t/musik/a.mid \r\n"
                                                 "Name 1=\n"
                                                 "# done\n");
    EXPECT_EQ(*document.find("Recall", "Anzahl"), "2");
    EXPECT_EQ(*document.find("Recall", "Name 0"), "/musik/a.mid");
    // An empty value is found as an empty string; only a missing key gives a null pointer.
    EXPECT_EQ(*document.find("Recall", "Name 1"), "");
    EXPECT_EQ(document.find("Recall", "# done"), nullptr);
}

TEST(ProfileDocument, KeepsEveryLineItCannotReadAndFormatsUnchangedTextBack)
{
    // Unusable here are an entry before any header, a line without an equals sign, the unknown
    // escape \q and a header that is not closed. The byte order mark and the mixed line ends must
    // be kept as well.
    const std::string text = "\xEF\xBB\xBF"
                             "orphan=before any application\n"
                             "[App]\r\n"
                             "no equals sign here\n"
                             "bad escape=\\q\n"
                             "good = \\x41 \n"
                             "[unterminated\n"
                             "\n"
                             "[App]\n"
                             "good=again\n";
    const auto document = ProfileDocument::parse(text);
    EXPECT_EQ(document.format(), text);
    EXPECT_EQ(*document.find("App", "good"), "again"); // the later duplicate is read
    // An escape that cannot be read makes the whole entry unreadable; no partial value is
    // returned.
    EXPECT_EQ(document.find("App", "bad escape"), nullptr);
    EXPECT_EQ(document.applicationNames(), std::vector<std::string>{"App"});
    // The key stands twice in the text but is listed once, with the value that find returns.
    EXPECT_EQ(document.entries(), (std::vector<ProfileEntry>{{"App", "good", "again"}}));

    auto changed = document;
    changed.set("App", "good", "new");
    changed.set("App", "added", "1");
    const auto reparsed = ProfileDocument::parse(changed.format());
    EXPECT_EQ(*reparsed.find("App", "good"), "new");
    EXPECT_EQ(*reparsed.find("App", "added"), "1");
    // The change went to the later duplicate, the one that is read; the earlier line keeps its
    // value and even its spacing.
    EXPECT_NE(changed.format().find("no equals sign here\nbad escape=\\q\ngood = \\x41 \n"),
              std::string::npos);
    EXPECT_NE(changed.format().find("orphan=before any application\n"), std::string::npos);
}

// The new line goes before the empty line that separates the sections. At the end of the text it
// would belong to B.
TEST(ProfileDocument, AddsAnEntryBehindTheLastEntryOfItsApplication)
{
    auto document = ProfileDocument::parse("[A]\nx=1\n\n[B]\ny=2\n");
    document.set("A", "z", "3");
    EXPECT_EQ(document.format(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n");
}

// A has two sections with B between them. Both go, together with the comment line in the first,
// and the second call returns false because nothing is left to remove.
TEST(ProfileDocument, RemovesAnApplicationWithAllItsSections)
{
    auto document = ProfileDocument::parse("[A]\nx=1\n; note\n[B]\ny=2\n[A]\nw=0\n");
    EXPECT_TRUE(document.removeApplication("A"));
    EXPECT_FALSE(document.removeApplication("A"));
    EXPECT_EQ(document.format(), "[B]\ny=2\n");
}

TEST(ProfileDocument, RefusesTextThatIsNoProfile)
{
    // The two strings with NUL bytes need their lengths given, since a plain literal would end at
    // the first NUL.
    const std::string cases[] = {
        std::string("[App]\nkey=\0value\n", 17), // NUL
        std::string("MThd\x00\x00\x00\x06", 8),  // binary
        "[App]\nkey=\xFF\n",                     // not UTF-8
        "[App]\nkey=\xC3\n",                     // truncated sequence
        "[App]\nkey=\x1B[0m\n",                  // control character
    };
    for (const std::string& text : cases) {
        try {
            (void)ProfileDocument::parse(text);
            // Reached only when parse throws nothing, which would otherwise pass unnoticed.
            ADD_FAILURE() << testing::PrintToString(text) << " parsed";
        } catch (const ProfileError& error) {
            EXPECT_EQ(error.reason(), ProfileError::Reason::notAProfile);
        }
    }
}

TEST(ProfileDocument, IntegerTextIsPlainDecimalInEveryLocale)
{
    // A conversion that follows the global locale would write 1234567 as 1.234.567 here, with
    // groups of three digits.
    struct GermanNumbers : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The new locale owns the facet and deletes it, so there is no delete here.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new GermanNumbers));
    EXPECT_EQ(ProfileDocument::integerText(1234567), "1234567");
    // Written as a difference because 2147483648 does not fit an int before the minus sign is
    // applied.
    EXPECT_EQ(ProfileDocument::integerText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(ProfileDocument::parseInteger("1234567"), 1234567);
    // The global locale belongs to the whole process, so it must be put back before other tests
    // run.
    std::locale::global(previous);

    EXPECT_EQ(ProfileDocument::parseInteger("+12"), 12);
    EXPECT_EQ(ProfileDocument::parseInteger("-2147483648"), -2147483647 - 1);
    // The whole text must be one number within range: 2147483648 is one more than the largest int
    // and is refused, not wrapped, and a leading space or trailing letters are not skipped.
    for (const char* bad : {"", "+", "+-1", "1.234", "1,5", "12abc", "2147483648", " 1", "0x10"})
        EXPECT_EQ(ProfileDocument::parseInteger(bad), std::nullopt) << bad;
}
