#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tf::speech {

// The phones of a pronunciation written as space-separated phones.
inline std::vector<std::string> splitPhones(const std::string& pronunciation)
{
    std::istringstream in(pronunciation);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

} // namespace tf::speech
