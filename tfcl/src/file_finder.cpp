/*
 * Collects the matching names once, in the constructor, and then hands them out through next(), so
 * files added or removed later do not change the list.
 */
#include "tfcl/file_finder.hpp"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <system_error>

#include "tfcl/errors.hpp"
#include "tfcl/exception.hpp"

FileFinder::FileFinder(const std::string& directory, const std::string& mask)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), ec);
    // An error in opening or advancing ends the loop and keeps the names found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        const std::string name = it->path().filename().string();
        // FNM_PERIOD makes "*" skip names with a leading dot.
        if (::fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0)
            m_names.push_back(name);
    }
    std::sort(m_names.begin(), m_names.end());
}

std::string FileFinder::next()
{
    if (m_next >= m_names.size())
        throw Exception(tf::cl::errNoMoreFiles);
    return m_names[m_next++];
}
