#pragma once

#include "tonseq/wavimport/wav_import_settings.hpp"

#include "tfplatform/profile/profile_error.hpp"
#include "tfplatform/profile/profile_file.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The groups of settings, each initialised with the defaults the program uses
// when the group cannot be read.
namespace tf::settings {

struct ResourceLibrary {
    std::string name = "tfsresde";
    friend bool operator==(const ResourceLibrary&, const ResourceLibrary&) = default;
};

struct DirectorySettings {
    std::string midi;
    std::string wav;
    friend bool operator==(const DirectorySettings&, const DirectorySettings&) = default;
};

// No defaults: a window that cannot read its geometry keeps the platform's.
struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool minimized = false;
    bool maximized = false;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

// The files opened last, most recent first, at most five.
struct RecallList {
    static constexpr std::size_t maxEntries = 5;
    std::vector<std::string> names;
    friend bool operator==(const RecallList&, const RecallList&) = default;
};

struct ToolbarSettings {
    bool shown = true;
    friend bool operator==(const ToolbarSettings&, const ToolbarSettings&) = default;
};

struct VoiceSettings {
    std::int32_t open = 0; // non-zero: voice control is on
    // play, record, pause, stop, fast forward, rewind, next piece, previous piece
    std::array<std::string, 8> words;
    friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// The chosen devices as indexes into the sequencer's device list, and beside
// them the names of the devices chosen, so that the same devices are found
// again when the list has changed (see chooseDevices). An empty name is not
// known (written by an earlier version): the index alone counts.
struct DeviceSettings {
    std::int32_t playback = 0;  // instance index of the output
    std::int32_t recording = 0; // instance index of the input
    std::int32_t recordToPlay = 0;
    std::string playbackName;
    std::string recordingName;
    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

struct PlaybackModes {
    bool openPlay = false; // start playing after each load
    bool playOpen = false; // open another file of the directory when a piece ends
    friend bool operator==(const PlaybackModes&, const PlaybackModes&) = default;
};

} // namespace tf::settings

// The program's access to its INI file: opened on the file name for one group
// of values, and closed again at once. The file is created when absent.
//
// Each read returns a whole group or throws tf::profile::ProfileError when any
// of its keys is absent or unusable, so that one failing key makes the whole
// group take its defaults (see readOrDefaults). Each write stores its group in
// one replacement of the file, keys in the order the group lists them.
class SettingsProfile : public tf::profile::ProfileFile {
public:
    static constexpr const char* mainWindowName = "Tonfolio Sequencer";

    explicit SettingsProfile(const std::string& iniFileName) : ProfileFile(iniFileName) {}

    tf::settings::ResourceLibrary readResourceLibrary() const;
    void writeResourceLibrary(const tf::settings::ResourceLibrary& library);

    tf::settings::DirectorySettings readDirectories() const;
    void writeDirectories(const tf::settings::DirectorySettings& directories);

    tf::settings::WindowSize readWindowSize(std::string_view windowName) const;
    void writeWindowSize(std::string_view windowName, const tf::settings::WindowSize& size);

    tf::settings::WindowPosition readWindowPosition(std::string_view windowName) const;
    void writeWindowPosition(std::string_view windowName,
                             const tf::settings::WindowPosition& position);

    // A stored count outside 0..5 counts as a failing read.
    tf::settings::RecallList readRecallList() const;
    // Throws std::length_error for more than RecallList::maxEntries names.
    void writeRecallList(const tf::settings::RecallList& recall);

    tf::settings::ToolbarSettings readToolbar() const;
    void writeToolbar(const tf::settings::ToolbarSettings& toolbar);

    tf::settings::VoiceSettings readVoice() const;
    void writeVoice(const tf::settings::VoiceSettings& voice);

    // The names are read when stored; the group fails only by its indexes.
    tf::settings::DeviceSettings readDevices() const;
    void writeDevices(const tf::settings::DeviceSettings& devices);

    tf::settings::PlaybackModes readPlaybackModes() const;
    void writePlaybackModes(const tf::settings::PlaybackModes& modes);

    // Each stored integer is cut to the width of its field.
    WavImportSettings readWavImport() const;
    void writeWavImport(const WavImportSettings& settings);

    // Deletes every application holding the key "Breite" or "Position X":
    // the stored geometry of all windows. Everything else stays.
    void resetWindowPositions();
};

namespace tf::settings {

// What read returns, or defaults when the profile cannot be opened or the
// group cannot be read. For example:
//   auto devices = readOrDefaults([&] { return SettingsProfile(ini).readDevices(); });
//   auto size = readOrDefaults(
//       [&] { return std::optional(SettingsProfile(ini).readWindowSize(name)); });
template <class Read>
std::invoke_result_t<Read> readOrDefaults(Read&& read, std::invoke_result_t<Read> defaults = {})
{
    try {
        return read();
    } catch (const tf::profile::ProfileError&) {
        return defaults;
    }
}

} // namespace tf::settings
