#include "tonseq/session/command_line.hpp"

#include <cctype>
#include <filesystem>

namespace tf::session {

namespace {

// '/' also starts absolute file names here: "/s" is the auto-save switch, but
// "/home/me/song.mid" (a further '/') or an existing file named like a switch
// is a file name.
bool isSwitch(const std::string& argument)
{
    if (argument[0] == '-')
        return true;
    if (argument[0] != '/')
        return false;
    if (argument.find('/', 1) != std::string::npos)
        return false;
    std::error_code error;
    return !std::filesystem::exists(argument, error);
}

} // namespace

StartupOptions parseCommandLine(const std::vector<std::string>& arguments)
{
    StartupOptions options;
    for (const std::string& argument : arguments) {
        if (argument.empty())
            continue;
        if (!isSwitch(argument)) {
            options.fileName = argument;
            continue;
        }
        if (argument.size() < 2)
            continue; // a lone '-' or '/' selects nothing
        const std::string value = argument.substr(2);
        switch (std::tolower(static_cast<unsigned char>(argument[1]))) {
        case 'i':
            options.iniFile = value;
            break;
        case 'r':
            options.resourceLibrary = value;
            break;
        case 's':
            options.autoSave = true;
            break;
        default:
            break;
        }
    }
    return options;
}

} // namespace tf::session
