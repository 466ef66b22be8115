#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tf::platform::midi::synth {

// Where the built-in synthesizer looks for a General MIDI SoundFont.
struct SoundFontSearch {
    std::string configuredPath; // from TONFOLIO_SOUNDFONT; empty when unset
    std::filesystem::path directory = "/usr/share/sounds/sf2";
    std::vector<std::string> names = {"FluidR3_GM.sf2", "default-GM.sf2", "TimGM6mb.sf2"};

    // The search as configured by the environment of this process.
    static SoundFontSearch fromEnvironment();
};

struct SoundFontChoice {
    std::optional<std::filesystem::path> path; // empty: none was found
    std::string reason;                        // why none was found, for the user
};

// The first existing regular file of: the configured path, then each name in the directory.
// A configured path that does not exist is skipped (and named in the reason when nothing is
// found), so a stale setting does not silence the synthesizer.
SoundFontChoice findSoundFont(const SoundFontSearch& search);

} // namespace tf::platform::midi::synth
