#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tf::session {

// What the program was started with. Each value is absent until a switch or
// argument sets it.
struct StartupOptions {
    std::optional<std::string> iniFile;         // -i
    std::optional<std::string> resourceLibrary; // -r
    std::optional<std::string> fileName;        // the last argument that is no switch
    bool autoSave = false;                      // -s
    friend bool operator==(const StartupOptions&, const StartupOptions&) = default;
};

// Reads the arguments (without the program name) from first to last. An
// argument starting with '-' or '/' is a switch whose letter (either case)
// selects it and whose value is the rest of the argument; unknown letters are
// ignored. Any other argument is a file name; the last one counts. An argument
// starting with '/' that holds a further '/' or names an existing file is a
// file name (an absolute path), not a switch.
StartupOptions parseCommandLine(const std::vector<std::string>& arguments);

} // namespace tf::session
