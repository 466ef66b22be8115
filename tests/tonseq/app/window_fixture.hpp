#pragma once

#include "language_resources.hpp"
#include "scripted_dialogs.hpp"
#include "sequencer_window.hpp"
#include "songs.hpp"
#include "transport_button.hpp"

#include <QAction>
#include <stdexcept>

#include "tfplatform/midi/virtual_backend.hpp"
#include "tfsupport/temp_dir.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tonseq_test {

// A control of the window by its id; a missing one fails the test loudly.
inline TransportButton& button(const SequencerWindow& window, int id)
{
    TransportButton* found = window.transportButton(id);
    if (found == nullptr)
        throw std::logic_error("no transport button " + std::to_string(id));
    return *found;
}
inline QAction& act(const SequencerWindow& window, int id)
{
    QAction* found = window.action(id);
    if (found == nullptr)
        throw std::logic_error("no action " + std::to_string(id));
    return *found;
}

// The built language resource files.
inline QString resourceFile(const char* language)
{
    return QStringLiteral(TF_RESOURCE_DIR "/tfsres%1.rcc").arg(QLatin1String(language));
}

// The only MIDI devices from now on: a virtual output (instance 0) and a
// virtual input (instance 1).
inline void useVirtualDevices()
{
    tf::platform::midi::VirtualConfig config;
    config.outputs = {"Virtual Out"};
    config.inputs = {"Virtual In"};
    tf::platform::midi::VirtualBackend::configure(config);
}

// A window on the virtual devices (output 0, input 1) with its own INI file
// in a temporary folder, answered by scripted dialogs.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        useVirtualDevices();
        ini = dir.file("tonseq.ini");
        SettingsProfile(ini).writeDevices({0, 1, 0, "", ""});
    }
    void TearDown() override { window.reset(); }

    SequencerWindow& open(std::optional<std::string> file = std::nullopt, bool autoSave = false,
                          const char* language = "de")
    {
        resources = std::make_unique<LanguageResources>(resourceFile(language));
        window =
            std::make_unique<SequencerWindow>(ini, std::move(file), autoSave, *resources, dialogs);
        settle();
        return *window;
    }

    // Lets queued commands and workers finish.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->workersBusy(); }, 10000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::string song(const std::string& name, unsigned format, const std::vector<TrackSpec>& tracks)
    {
        const std::string path = dir.file(name);
        writeBytes(path, songBytes(format, tracks));
        return path;
    }

    QString text(int id) const { return resources->string(id); }

    tf::test::TempDir dir;
    std::string ini;
    ScriptedDialogs dialogs;
    std::unique_ptr<LanguageResources> resources;
    std::unique_ptr<SequencerWindow> window;
};

} // namespace tonseq_test
