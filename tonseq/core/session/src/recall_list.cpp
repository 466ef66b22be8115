#include "tonseq/session/recall_list.hpp"

#include "tonseq/settings/settings_profile.hpp"

#include <algorithm>

RecallList::RecallList(std::string iniFileName, std::string excludedName)
    : m_iniFileName(std::move(iniFileName)), m_excludedName(std::move(excludedName))
{
    m_entries = tf::settings::readOrDefaults([&] {
                    return SettingsProfile(m_iniFileName).readRecallList();
                }).names;
    if (m_entries.size() > maxEntries)
        m_entries.resize(maxEntries);
}

RecallList::~RecallList()
{
    try {
        store();
    } catch (const std::exception&) {
        // The list is a convenience; a profile that cannot be written at the
        // end must not end the program.
    }
}

void RecallList::add(const std::string& name)
{
    if (name == m_excludedName)
        return;
    auto found = std::find(m_entries.begin(), m_entries.end(), name);
    if (found != m_entries.end()) {
        std::rotate(m_entries.begin(), found, found + 1);
        return;
    }
    // Shift the entries down by one place, the oldest dropping out of a
    // full list, and put the name on top.
    if (m_entries.size() < maxEntries)
        m_entries.emplace_back();
    std::move_backward(m_entries.begin(), m_entries.end() - 1, m_entries.end());
    m_entries.front() = name;
}

std::string RecallList::entry(std::size_t index) const
{
    if (index >= m_entries.size())
        throw tf::session::InvalidRequest("Wrong recall Number!");
    return m_entries[index];
}

void RecallList::store() const
{
    SettingsProfile(m_iniFileName).writeRecallList(tf::settings::RecallList{m_entries});
}
