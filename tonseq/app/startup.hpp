#pragma once

#include "dialogs.hpp"

#include "tonseq/session/command_line.hpp"

#include <memory>
#include <string>
#include <vector>

class LanguageResources;
class SequencerWindow;

namespace tf::app {

enum class StepOutcome { done, skipped, cancelled };

// The program's start: switches, the INI file, the language resources and the
// main window. The language and the window step each run until they succeed;
// a failure is shown in a message box whose answer decides: Retry runs the
// step again, Cancel ends the program, Ignore goes on as if it had succeeded.
class Startup {
public:
    Startup(const std::vector<std::string>& arguments, Dialogs& dialogs);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // The INI file and the language resources; cancelled when the person
    // ended the program.
    StepOutcome loadResources();
    // Makes the main window; null when skipped or cancelled.
    StepOutcome createWindow();
    // Everything: both steps, the event loop until the window closes; the
    // exit status.
    int run();

    const session::StartupOptions& options() const noexcept { return m_options; }
    const std::string& iniFileName() const noexcept { return m_iniFileName; }
    const LanguageResources* resources() const noexcept { return m_resources.get(); }
    SequencerWindow* window() const noexcept { return m_window.get(); }

private:
    StepOutcome runWithRetry(const std::function<void()>& step);

    Dialogs& m_dialogs;
    session::StartupOptions m_options;
    std::string m_iniFileName;
    std::unique_ptr<LanguageResources> m_resources;
    std::unique_ptr<SequencerWindow> m_window;
};

} // namespace tf::app
