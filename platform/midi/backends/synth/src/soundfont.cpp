/*
 * Picks a SoundFont by testing candidate paths in order and returning at the first hit; the reason
 * text is put together only after all of them have failed.
 */
#include "tfplatform/midi/synth/soundfont.hpp"

#include <cstdlib>
#include <system_error>

namespace tf::platform::midi::synth {

SoundFontSearch SoundFontSearch::fromEnvironment()
{
    SoundFontSearch search;
    // An unset variable gives null, which must not be assigned to a string; the path then stays
    // empty and is not tried.
    if (const char* configured = std::getenv("TONFOLIO_SOUNDFONT"))
        search.configuredPath = configured;
    return search;
}

namespace {

bool isRegularFile(const std::filesystem::path& path)
{
    // The error_code form reports failure without throwing, so a path that cannot be examined
    // counts as no file.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

SoundFontChoice findSoundFont(const SoundFontSearch& search)
{
    SoundFontChoice choice;
    if (!search.configuredPath.empty() && isRegularFile(search.configuredPath)) {
        choice.path = search.configuredPath;
        return choice;
    }
    for (const auto& name : search.names) {
        auto candidate = search.directory / name;
        if (isRegularFile(candidate)) {
            choice.path = candidate;
            return choice;
        }
    }
    choice.reason = "no SoundFont found";
    if (!search.configuredPath.empty())
        choice.reason += " (TONFOLIO_SOUNDFONT=" + search.configuredPath + " is not a file)";
    choice.reason += "; looked in " + search.directory.string() + " for";
    for (const auto& name : search.names)
        choice.reason += " " + name;
    return choice;
}

} // namespace tf::platform::midi::synth
