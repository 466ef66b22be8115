// setupprf -d<profile> -a<application> -k<key> [-i<int>]|[-s<text>]
// writes one entry into a profile file and exits with 0, or 1 on any failure.
#include "command_line.hpp"

#include "tfplatform/profile/profile_error.hpp"
#include "tfplatform/profile/profile_file.hpp"

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    const auto request = tf::setupprf::parseCommandLine(argc, argv);
    if (!request) {
        std::fputs("Unbekannter Parameter\n", stdout);
        return 1;
    }
    if (!request->complete()) {
        std::fputs(
            "setupprf.exe -d<IniDatei> -a<AppName> -k<SchlüsselName> [-i<int>]|[-s<String>]\n",
            stdout);
        return 1;
    }
    std::optional<tf::profile::ProfileFile> profile;
    try {
        profile.emplace(*request->profile);
    } catch (const tf::profile::ProfileError&) {
        std::fputs("Feher beim öffnen der Ini-Datei\n", stdout);
        return 1;
    }
    // An installation script must learn when the entry did not reach the file.
    try {
        profile->writeString(*request->key, request->value(), *request->application);
    } catch (const tf::profile::ProfileError&) {
        std::fputs("Fehler beim Schreiben der Ini-Datei\n", stdout);
        return 1;
    }
    return 0;
}
