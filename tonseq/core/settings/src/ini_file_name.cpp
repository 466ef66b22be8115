/*
 * Picks the INI file name from the first source that yields a non-empty one: the switch, then the
 * environment variable, then the shared profile, then the built-in default.
 */
#include "tonseq/settings/ini_file_name.hpp"

#include "tfplatform/profile/profile_error.hpp"
#include "tfplatform/profile/profile_file.hpp"
#include "tfplatform/profile/shared_profile.hpp"

#include <cstdlib>

namespace tf::settings {
namespace {

// Any failure (no home, no shared profile, no entry, not a profile) means no name.
std::string nameFromSharedProfile()
{
    try {
        const tf::profile::ProfileFile shared(tf::profile::sharedProfilePath(),
                                              tf::profile::ProfileFile::OpenMode::existing);
        return shared.readString(sharedProfileKey, sharedProfileApplication);
    } catch (const tf::profile::ProfileError&) {
        return {};
    }
}

} // namespace

std::string iniFileName(const std::optional<std::string>& fromSwitch)
{
    if (fromSwitch && !fromSwitch->empty())
        return *fromSwitch;
    if (const char* fromEnvironment = std::getenv(iniFileVariable);
        fromEnvironment != nullptr && *fromEnvironment != '\0')
        return fromEnvironment;
    // An empty string is how nameFromSharedProfile reports failure, so an entry that is present
    // but empty also falls through to the default.
    if (std::string shared = nameFromSharedProfile(); !shared.empty())
        return shared;
    return defaultIniFileName;
}

} // namespace tf::settings
