/*
 * Holds a profile as the list of its lines, each with its original text beside the decoded name
 * and value, so that an edit changes only the lines it concerns and comments, blank lines and
 * unreadable lines are written back as they were. parse sorts the lines into headers, entries and
 * others; format joins the texts again. Look-ups walk the list in file order and remember whether
 * the latest header was the one wanted, so sections that repeat a name act as one application, and
 * the last line of a repeated key counts.
 */
#include "tfplatform/profile/profile_document.hpp"

#include "escaping.hpp"
#include "tfplatform/profile/profile_error.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace tf::profile {
namespace {

// parse takes the mark off, since the first line would otherwise not start with its '[', and
// format puts it back.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view blanks = " \t";
constexpr std::size_t npos = std::string::npos;

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The application a header line names, or nothing when the line is no header.
std::optional<std::string> headerName(std::string_view content)
{
    // "[]" passes and names the empty application. Trimming comes before unescaping, so "[ Main ]"
    // gives "Main" but "[\x20Main]" keeps its leading space.
    if (content.size() < 2 || content.front() != '[' || content.back() != ']')
        return std::nullopt;
    return detail::unescape(trim(content.substr(1, content.size() - 2)));
}

} // namespace

ProfileDocument ProfileDocument::parse(std::string_view text)
{
    if (!detail::isProfileText(text))
        throw ProfileError(ProfileError::Reason::notAProfile,
                           "not a profile: the file is not UTF-8 text");
    ProfileDocument document;
    if (text.starts_with(byteOrderMark)) {
        document.m_byteOrderMark = true;
        text.remove_prefix(byteOrderMark.size());
    }
    document.m_lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
                             1);
    bool inApplication = false; // lines before the first header belong to none
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        Line& line = document.m_lines.emplace_back();
        line.text = text.substr(0, end);
        // A line feed at the very end starts no further line: "a\nb" and "a\nb\n" both give two
        // lines.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view content = line.text;
        // Only the view used for reading loses the carriage return; line.text keeps it, so CRLF
        // lines are written back unchanged.
        if (content.ends_with('\r'))
            content.remove_suffix(1);
        content = trim(content);

        if (content.starts_with('[')) {
            // A line that starts with '[' but is no valid header stays as plain text and leaves
            // the current application in force.
            if (auto name = headerName(content)) {
                line.kind = Kind::header;
                line.name = std::move(*name);
                inApplication = true;
            }
        } else if (inApplication && !content.starts_with(';') && !content.starts_with('#')) {
            // The first '=' divides the line, so a=b=c has the key a and the value b=c.
            const std::size_t equals = content.find('=');
            if (equals == std::string_view::npos)
                continue;
            auto key = detail::unescape(trim(content.substr(0, equals)));
            auto value = detail::unescape(trim(content.substr(equals + 1)));
            // One malformed escape on either side keeps the line from being an entry; look-ups
            // pass over it, but its text survives in the list.
            if (key && value) {
                line.kind = Kind::entry;
                line.name = std::move(*key);
                line.value = std::move(*value);
            }
        }
    }
    return document;
}

std::string ProfileDocument::format() const
{
    std::size_t size = byteOrderMark.size();
    for (const Line& line : m_lines)
        size += line.text.size() + 1;
    std::string text;
    text.reserve(size);
    if (m_byteOrderMark)
        text += byteOrderMark;
    for (const Line& line : m_lines) {
        // Each line gets a line feed, so a text that lacked one at its end gains it here.
        text += line.text;
        text += '\n';
    }
    return text;
}

// The walk does not stop at the first match: with a=1 followed by a=2 in the application, the
// index of the second is returned. set relies on this to change the very line that find reads.
std::size_t ProfileDocument::findLine(std::string_view application, std::string_view key) const
{
    std::size_t found = npos;
    bool inApplication = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::header)
            inApplication = line.name == application;
        else if (inApplication && line.kind == Kind::entry && line.name == key)
            found = i;
    }
    return found;
}

// The pointer leads into m_lines, so it must not be used after a call that changes the document.
const std::string* ProfileDocument::find(std::string_view application, std::string_view key) const
{
    const std::size_t index = findLine(application, key);
    return index == npos ? nullptr : &m_lines[index].value;
}

bool ProfileDocument::containsApplication(std::string_view application) const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.kind == Kind::header && line.name == application;
    });
}

std::vector<std::string> ProfileDocument::applicationNames() const
{
    std::vector<std::string> names;
    for (const Line& line : m_lines)
        if (line.kind == Kind::header &&
            std::find(names.begin(), names.end(), line.name) == names.end())
            names.push_back(line.name);
    return names;
}

std::vector<ProfileEntry> ProfileDocument::entries() const
{
    // The last line of each application and key is the one read.
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> readLine;
    // These views, like those in the map, point at names held in m_lines, which stays untouched
    // until the result has been copied out.
    std::string_view application;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::header)
            application = line.name;
        if (line.kind == Kind::entry)
            readLine[{application, line.name}] = i;
    }
    std::vector<std::pair<std::size_t, std::string_view>> inFileOrder;
    inFileOrder.reserve(readLine.size());
    for (const auto& [names, index] : readLine)
        inFileOrder.emplace_back(index, names.first);
    // The map is ordered by name; sorting by line index restores file order. A key set twice
    // appears where its last line stands.
    std::sort(inFileOrder.begin(), inFileOrder.end());
    std::vector<ProfileEntry> result;
    result.reserve(inFileOrder.size());
    for (const auto& [index, name] : inFileOrder)
        result.push_back({std::string(name), m_lines[index].name, m_lines[index].value});
    return result;
}

ProfileDocument::Line ProfileDocument::entryLine(std::string_view key, std::string_view value)
{
    // The text is escaped but name and value are stored as given, so a look-up finds the new entry
    // without parsing it again.
    return Line{detail::escape(key, detail::Field::key) + '=' +
                    detail::escape(value, detail::Field::value),
                Kind::entry, std::string(key), std::string(value)};
}

void ProfileDocument::set(std::string_view application, std::string_view key,
                          std::string_view value)
{
    if (const std::size_t index = findLine(application, key); index != npos) {
        // The line is rebuilt whole, so blanks around its '=' go: "a = 1" set to 2 becomes "a=2".
        m_lines[index] = entryLine(key, value);
        return;
    }
    std::size_t header = npos;
    // Among several headers of the same name the last is taken, so a new key goes into the last of
    // those sections.
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::header && m_lines[i].name == application)
            header = i;
    if (header == npos) {
        // A blank line before a new application, as people lay out these files.
        if (!m_lines.empty() && !trim(m_lines.back().text).empty())
            m_lines.emplace_back();
        m_lines.push_back(Line{'[' + detail::escape(application, detail::Field::application) + ']',
                               Kind::header,
                               std::string(application),
                               {}});
        m_lines.push_back(entryLine(key, value));
        return;
    }
    // Behind the last line of the application that is not blank, so that the
    // entry stays with it rather than drifting towards the next header.
    std::size_t position = header + 1;
    // With the header at 0, a=1 at 1, a blank line at 2 and the next header at 3, position ends as
    // 2 and the entry goes before the blank line. Comments count as not blank; an empty section
    // gets the entry right behind its header.
    for (std::size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != Kind::header; ++i)
        if (!trim(m_lines[i].text).empty())
            position = i + 1;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(position), entryLine(key, value));
}

// Drops each section of that name with its comments and blank lines. Lines before the first header
// stay, because removing starts out false.
bool ProfileDocument::removeApplication(std::string_view application)
{
    std::vector<Line> kept;
    kept.reserve(m_lines.size());
    bool removing = false;
    for (Line& line : m_lines) {
        if (line.kind == Kind::header)
            removing = line.name == application;
        if (!removing)
            kept.push_back(std::move(line));
    }
    const bool removed = kept.size() != m_lines.size();
    m_lines = std::move(kept);
    return removed;
}

std::string ProfileDocument::integerText(std::int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return std::string(buffer, result.ptr);
}

std::optional<std::int32_t> ProfileDocument::parseInteger(std::string_view text)
{
    // from_chars takes no plus sign, so one is stripped: "+5" gives 5. "+-5" keeps its plus and is
    // thereby refused, as is a lone "+".
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer must reach the end of the text, which refuses "12x"; 2147483648 fails
    // through the error code as out of range.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace tf::profile
