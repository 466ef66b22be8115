/*
 * Translates names and values to and from the spelling they have on one profile line, and decides
 * whether bytes are UTF-8 text at all. escape walks the bytes once, copies printable characters
 * whole and turns the rest into backslash escapes; unescape reverses that and gives nothing for a
 * malformed escape. utf8SequenceLength decides what counts as a character, for escape as well as
 * for isProfileText. The functions keep no state between calls.
 */
#include "escaping.hpp"

namespace tf::profile::detail {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Two upper-case digits, high half first: for 0x1F the shift gives 1 and the mask gives 15, so
// \x1F is appended.
void appendHexEscape(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

bool inRange(unsigned char byte, unsigned low, unsigned high)
{
    return byte >= low && byte <= high;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Characters that would change how a line is read when they appear literally.
bool breaksSyntax(char c, std::size_t pos, Field field)
{
    switch (field) {
    case Field::application:
        return c == ']';
    case Field::key:
        // The parser splits at the first '=' and spots headers and comments by the first
        // character, so the key a=b is written a\x3Db, while a '#' further inside a key may stay.
        return c == '=' || (pos == 0 && (c == '[' || c == ';' || c == '#'));
    case Field::value:
        return false;
    }
    return false;
}

} // namespace

// pos must be below text.size(), as the lead byte is read unchecked. The lead fixes the length and
// can narrow the second byte: E2 82 AC gives 3, C0 80 gives 0 because C0 is no valid lead.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned secondLow = 0x80, secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0; // no overlong forms
        if (lead == 0xED)
            secondHigh = 0x9F; // no surrogates
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90; // no overlong forms
        if (lead == 0xF4)
            secondHigh = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so that a sequence cut off by the end of the text is refused
    // before its absent bytes are read.
    if (left < length || !inRange(byte(1), secondLow, secondHigh))
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!inRange(byte(i), 0x80, 0xBF))
            return 0;
    return length;
}

bool isProfileText(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        const std::size_t length = utf8SequenceLength(text, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string escape(std::string_view bytes, Field field)
{
    // Blanks at either end are escaped because the reader trims the blanks a
    // person may put around names and values.
    const std::size_t firstKept = bytes.find_first_not_of(' ');
    // In a text of spaces alone both searches give npos, so each space counts as leading and two
    // spaces become \x20\x20.
    const std::size_t lastKept = bytes.find_last_not_of(' ');
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const char c = bytes[pos];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if ((c == ' ' && (pos < firstKept || pos > lastKept)) || byte < 0x20 ||
                   byte == 0x7F || breaksSyntax(c, pos, field)) {
            // Outer spaces, controls and what would break the line's syntax.
            appendHexEscape(out, byte);
        } else if (byte >= 0x80) {
            // An escape covers one byte per pass. For C2 85 the lead becomes \xC2; the next pass
            // finds that 85 is no lead, gets length 0 and writes \x85.
            const std::size_t length = utf8SequenceLength(bytes, pos);
            // C1 controls (U+0080..U+009F, lead byte C2 then 80..9F) are not printable.
            const bool printable =
                length > 0 && !(byte == 0xC2 && static_cast<unsigned char>(bytes[pos + 1]) < 0xA0);
            if (!printable) {
                appendHexEscape(out, byte);
            } else {
                out.append(bytes.substr(pos, length));
                pos += length;
                continue;
            }
        } else {
            out += c;
        }
        ++pos;
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0;;) {
        const std::size_t backslash = text.find('\\', pos);
        // With no further backslash the count is far too large, and substr cuts it to the rest of
        // the text.
        out.append(text.substr(pos, backslash - pos));
        if (backslash == std::string_view::npos)
            return out;
        pos = backslash + 1;
        if (pos == text.size())
            return std::nullopt;
        switch (text[pos++]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (text.size() - pos < 2)
                return std::nullopt;
            const int high = hexValue(text[pos]);
            const int low = hexValue(text[pos + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            pos += 2;
            break;
        }
        default:
            // An unknown letter makes the whole text malformed; it is not kept as it stands.
            return std::nullopt;
        }
    }
}

} // namespace tf::profile::detail
