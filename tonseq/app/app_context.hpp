#pragma once

#include "help_window.hpp"

#include "tfcl/sequencer.hpp"

#include <cstdint>
#include <memory>
#include <string>

class LanguageResources;
namespace tf::app {
class Dialogs;
}

// What the main window shares with its dialogs: the INI file, the help
// window, the device list and the chosen devices, the language and the
// interface through which a person is asked.
struct AppContext {
    AppContext(std::string ini, const LanguageResources& languageResources,
               tf::app::Dialogs& personDialogs)
        : iniFileName(std::move(ini)), resources(languageResources), dialogs(personDialogs)
    {
    }

    std::string iniFileName;
    std::unique_ptr<HelpWindow> helpWindow;
    std::unique_ptr<SequencerInfo> sequencerInfo;
    std::int16_t playbackDevice = 0;
    std::int16_t recordingDevice = 0;
    std::int32_t recordToPlay = 0;
    // The names stored beside the two indexes: they find the same devices
    // again when the list has changed since they were chosen.
    std::string playbackDeviceName;
    std::string recordingDeviceName;

    const LanguageResources& resources;
    tf::app::Dialogs& dialogs;
};
