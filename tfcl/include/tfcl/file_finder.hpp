#pragma once

#include "tfcl/export.hpp"

#include <cstddef>
#include <string>
#include <vector>

// Lists the files of a directory whose names match a shell-style mask
// ("*.mid"), sorted by name. Letter case is ignored in the match, since songs
// copied from other systems often end in ".MID". next() yields one name
// (without directory) per call and throws tf::cl::errNoMoreFiles after the last.
// A directory that cannot be read lists nothing.
class TFCL_EXPORT FileFinder {
public:
    FileFinder(const std::string& directory, const std::string& mask);

    std::string next();

private:
    std::vector<std::string> m_names;
    std::size_t m_next = 0;
};
