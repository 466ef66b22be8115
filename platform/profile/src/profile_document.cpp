#include "tfplatform/profile/profile_document.hpp"

#include "escaping.hpp"
#include "tfplatform/profile/profile_error.hpp"

#include <algorithm>
#include <charconv>

namespace tf::profile {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view blanks = " \t";

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The application a header line names, or nothing when the line is no header.
std::optional<std::string> headerName(std::string_view content)
{
    if (content.size() < 2 || content.front() != '[' || content.back() != ']') return std::nullopt;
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
    std::vector<Line>* lines = &document.m_preamble;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view content = raw;
        if (content.ends_with('\r')) content.remove_suffix(1);
        content = trim(content);

        Line line;
        line.text = raw;
        if (content.starts_with('[')) {
            if (auto name = headerName(content)) {
                document.m_sections.push_back(Section{std::move(*name), std::string(raw), {}});
                lines = &document.m_sections.back().lines;
                continue;
            }
        } else if (!content.starts_with(';') && !content.starts_with('#') && lines != &document.m_preamble) {
            const std::size_t equals = content.find('=');
            if (equals != std::string_view::npos) {
                auto key = detail::unescape(trim(content.substr(0, equals)));
                auto value = detail::unescape(trim(content.substr(equals + 1)));
                if (key && value) {
                    line.isEntry = true;
                    line.key = std::move(*key);
                    line.value = std::move(*value);
                }
            }
        }
        lines->push_back(std::move(line));
    }
    return document;
}

std::string ProfileDocument::format() const
{
    std::string text;
    if (m_byteOrderMark) text += byteOrderMark;
    const auto appendLines = [&text](const std::vector<Line>& lines) {
        for (const Line& line : lines) {
            text += line.text;
            text += '\n';
        }
    };
    appendLines(m_preamble);
    for (const Section& section : m_sections) {
        text += section.header;
        text += '\n';
        appendLines(section.lines);
    }
    return text;
}

const std::string* ProfileDocument::find(std::string_view application, std::string_view key) const
{
    const Line* line = findLine(application, key);
    return line == nullptr ? nullptr : &line->value;
}

const ProfileDocument::Line* ProfileDocument::findLine(std::string_view application,
                                                       std::string_view key) const
{
    for (auto section = m_sections.rbegin(); section != m_sections.rend(); ++section) {
        if (section->name != application) continue;
        for (auto line = section->lines.rbegin(); line != section->lines.rend(); ++line)
            if (line->isEntry && line->key == key) return &*line;
    }
    return nullptr;
}

bool ProfileDocument::containsApplication(std::string_view application) const
{
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [&](const Section& section) { return section.name == application; });
}

std::vector<std::string> ProfileDocument::applicationNames() const
{
    std::vector<std::string> names;
    for (const Section& section : m_sections)
        if (std::find(names.begin(), names.end(), section.name) == names.end())
            names.push_back(section.name);
    return names;
}

std::vector<ProfileEntry> ProfileDocument::entries() const
{
    std::vector<ProfileEntry> result;
    for (const Section& section : m_sections)
        for (const Line& line : section.lines)
            if (line.isEntry && find(section.name, line.key) == &line.value)
                result.push_back({section.name, line.key, line.value});
    return result;
}

ProfileDocument::Line ProfileDocument::entryLine(std::string_view key, std::string_view value)
{
    return Line{detail::escape(key, detail::Field::key) + '=' +
                    detail::escape(value, detail::Field::value),
                true, std::string(key), std::string(value)};
}

void ProfileDocument::set(std::string_view application, std::string_view key, std::string_view value)
{
    if (const Line* line = findLine(application, key)) {
        *const_cast<Line*>(line) = entryLine(key, value);
        return;
    }
    auto section = std::find_if(m_sections.rbegin(), m_sections.rend(),
                                [&](const Section& s) { return s.name == application; });
    if (section == m_sections.rend()) {
        // A blank line before a new application, as people lay out these files.
        std::vector<Line>& last = m_sections.empty() ? m_preamble : m_sections.back().lines;
        if (!(m_sections.empty() && m_preamble.empty()) &&
            (last.empty() || !trim(last.back().text).empty()))
            last.push_back(Line{});
        m_sections.push_back(
            Section{std::string(application),
                    '[' + detail::escape(application, detail::Field::application) + ']',
                    {}});
        m_sections.back().lines.push_back(entryLine(key, value));
        return;
    }
    // Behind the last line that is not blank, so that the entry stays with its
    // application rather than drifting towards the next header.
    std::vector<Line>& lines = section->lines;
    auto position = std::find_if(lines.rbegin(), lines.rend(),
                                 [](const Line& l) { return !trim(l.text).empty(); })
                        .base();
    lines.insert(position, entryLine(key, value));
}

bool ProfileDocument::removeApplication(std::string_view application)
{
    return std::erase_if(m_sections, [&](const Section& s) { return s.name == application; }) > 0;
}

std::string ProfileDocument::integerText(std::int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return std::string(buffer, result.ptr);
}

std::optional<std::int32_t> ProfileDocument::parseInteger(std::string_view text)
{
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace tf::profile
