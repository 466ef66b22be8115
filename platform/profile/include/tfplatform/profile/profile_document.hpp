#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf::profile {

// One application, key and value, as bytes.
struct ProfileEntry {
    std::string application;
    std::string key;
    std::string value;

    friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

// The contents of a profile file, line by line.
//
// The text is UTF-8: "[application]" lines open an application, "key=value"
// lines hold its entries, blanks around names and values are ignored, and
// lines starting with ';' or '#' are comments. Names and values write what
// the syntax or printable UTF-8 cannot carry as \\, \n, \r, \t or \xHH, so
// any byte string survives.
// Every line that is not an entry (comments, blank lines, lines that cannot be
// read) is kept as it stands; formatting an unchanged document gives back the
// text it was parsed from, with a line feed after the last line.
//
// A key given twice in one application, or an application given twice, stays
// as it is in the text; the entry nearest the end of the file is the one read
// and the one replaced.
class ProfileDocument {
public:
    // Throws ProfileError (notAProfile) for text that is not a profile:
    // malformed UTF-8, or control characters other than tab, CR and LF.
    static ProfileDocument parse(std::string_view text);

    std::string format() const;

    const std::string* find(std::string_view application, std::string_view key) const;
    bool containsApplication(std::string_view application) const;

    // Names in order of first appearance, each once.
    std::vector<std::string> applicationNames() const;

    // Every entry that a read would return, in file order.
    std::vector<ProfileEntry> entries() const;

    // Replaces the value of an existing entry in its line, or adds the entry
    // behind the last entry of the application, or adds the application at the end.
    void set(std::string_view application, std::string_view key, std::string_view value);

    // Removes every section of that name with all its lines; false when there was none.
    bool removeApplication(std::string_view application);

    // Decimal text of an integer, the same in every locale.
    static std::string integerText(std::int32_t value);
    // Parses what integerText writes (an optional sign, decimal digits, within 32 bits).
    static std::optional<std::int32_t> parseInteger(std::string_view text);

private:
    enum class Kind { other, header, entry };
    struct Line {
        std::string text; // as in the file, without its line feed
        Kind kind = Kind::other;
        std::string name;  // of a header: the application; of an entry: the key
        std::string value; // of an entry
    };

    static Line entryLine(std::string_view key, std::string_view value);
    // Index of the line read for the entry, or npos.
    std::size_t findLine(std::string_view application, std::string_view key) const;

    bool m_byteOrderMark = false;
    std::vector<Line> m_lines;
};

} // namespace tf::profile
