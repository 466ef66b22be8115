#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tf::session {

// A request the program cannot carry out, with the text shown to the user.
class InvalidRequest : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

} // namespace tf::session

// The five files used last, most recent first, kept in the INI file. The
// window shows them as menu items; this class only keeps the list.
class RecallList {
public:
    static constexpr std::size_t maxEntries = 5;

    // Reads the list from the INI file (empty when it cannot be read). A name
    // equal to `excludedName` is never added.
    RecallList(std::string iniFileName, std::string excludedName);
    // Writes the list back to the INI file; a failure stays inside.
    ~RecallList();
    RecallList(const RecallList&) = delete;
    RecallList& operator=(const RecallList&) = delete;

    // Puts the name on top: a listed name moves there (exact comparison), a
    // new name is added, the oldest dropping out of a full list.
    void add(const std::string& name);
    // Throws tf::session::InvalidRequest ("Wrong recall Number!") when the
    // index is not below count().
    std::string entry(std::size_t index) const;
    std::size_t count() const noexcept { return m_entries.size(); }
    const std::vector<std::string>& entries() const noexcept { return m_entries; }
    // Writes the list to the INI file now; throws what the profile throws.
    void store() const;

private:
    std::string m_iniFileName;
    std::string m_excludedName;
    std::vector<std::string> m_entries;
};
