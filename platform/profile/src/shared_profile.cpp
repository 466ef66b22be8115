/*
 * Works out where the shared profile lies from the environment, with the user database as the
 * fallback for the home directory. It only builds the path and neither creates nor checks anything
 * there.
 */
#include "tfplatform/profile/shared_profile.hpp"

#include "tfplatform/profile/profile_error.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tf::profile {
namespace {

std::filesystem::path homeDirectory()
{
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a record yields 0 with found left null, hence both tests. pw_dir points into
    // buffer, so it is copied into the returned path before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    throw ProfileError(ProfileError::Reason::io, "no home directory for the shared profile");
}

} // namespace

std::filesystem::path sharedProfilePath()
{
    // A relative XDG_CONFIG_HOME is invalid by the base directory rules and is ignored.
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else
        config = homeDirectory() / ".config";
    return config / "tonfolio" / "system.ini";
}

} // namespace tf::profile
