#pragma once

#include <filesystem>

namespace tf::profile {

// The per-user profile shared by all programs of the system (the installer
// records the location of the program's settings file in it):
// $XDG_CONFIG_HOME/tonfolio/system.ini, by default ~/.config/tonfolio/system.ini.
// Throws ProfileError (io) when no home directory can be found.
std::filesystem::path sharedProfilePath();

} // namespace tf::profile
