#pragma once

// The SoundFont the synthesizer's tests render with. How a note sounds (how fast it rises,
// how long it rings after its release, how loud it is) differs from one SoundFont to the next,
// so the tests that listen to a rendering name the small General MIDI font that
// scripts/install-deps installs, whatever else is installed or configured on the machine.
#include <filesystem>
#include <string>
#include <system_error>

namespace tf::test {

inline const std::filesystem::path testSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Empty when the test SoundFont is there, else why the sound tests are skipped.
inline std::string testSoundFontMissing()
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(testSoundFont, ec))
        return {};
    return "the test SoundFont " + testSoundFont.string() +
           " is not installed (scripts/install-deps installs timgm6mb-soundfont)";
}

// For failure messages: which SoundFont the rendering used.
inline std::string renderedWith()
{
    return "rendered with the SoundFont " + testSoundFont.string();
}

} // namespace tf::test
