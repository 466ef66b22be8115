#pragma once

#include <stdexcept>
#include <string>

namespace tf::profile {

// The one exception of the profile layer. Readers of settings catch it and
// fall back to their defaults; the reason tells a test (or a message) why.
class ProfileError : public std::runtime_error {
public:
    enum class Reason {
        missingEntry, // the application or the key is absent
        badValue,     // the entry exists but does not hold what was asked for
        notAProfile,  // the file is not profile text (binary, invalid UTF-8, too large)
        io            // the file could not be opened, read or replaced
    };

    ProfileError(Reason reason, const std::string& what)
        : std::runtime_error(what), m_reason(reason)
    {
    }

    Reason reason() const noexcept { return m_reason; }

private:
    Reason m_reason;
};

} // namespace tf::profile
