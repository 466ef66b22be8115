#pragma once

#include <optional>
#include <string>

namespace tf::settings {

// The environment variable and the shared-profile entry naming the INI file.
inline constexpr const char* iniFileVariable = "TONFOLIOSEQUENCERINI";
inline constexpr const char* sharedProfileApplication = "Tonfolio Sequencer";
inline constexpr const char* sharedProfileKey = "IniDatei 1.0";
inline constexpr const char* defaultIniFileName = "tonseq.ini";

// The INI file holding the program's settings, by the first rule that gives a
// name: the value of the -i switch; the environment variable; the entry the
// installer wrote into the shared profile; "tonseq.ini" in the current
// directory. An empty name counts as none, since no file can be opened by it.
// The shared profile is only read, never created.
std::string iniFileName(const std::optional<std::string>& fromSwitch);

} // namespace tf::settings
