#include "startup.hpp"

#include "language_resources.hpp"
#include "sequencer_window.hpp"
#include "unix_signal_closer.hpp"

#include "tfvt/uiexception.hpp"
#include "tonseq/settings/ini_file_name.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include <QApplication>

namespace tf::app {

Startup::Startup(const std::vector<std::string>& arguments, Dialogs& dialogs)
    : m_dialogs(dialogs), m_options(session::parseCommandLine(arguments)),
      m_iniFileName(settings::iniFileName(m_options.iniFile))
{
}

Startup::~Startup() = default;

StepOutcome Startup::runWithRetry(const std::function<void()>& step)
{
    for (;;) {
        try {
            step();
            return StepOutcome::done;
        } catch (const tf::ui::UiException& failure) {
            // No language yet, perhaps: the box names the program.
            switch (m_dialogs.message(nullptr, Severity::error,
                                      QStringLiteral("Tonfolio Sequencer"), failure.text(),
                                      Buttons::retryCancelIgnore)) {
            case Reply::retry:
                continue;
            case Reply::cancel:
                return StepOutcome::cancelled;
            default:
                return StepOutcome::skipped;
            }
        }
    }
}

StepOutcome Startup::loadResources()
{
    const StepOutcome outcome = runWithRetry([this] {
        QString name;
        if (m_options.resourceLibrary) {
            try {
                SettingsProfile(m_iniFileName).writeResourceLibrary({*m_options.resourceLibrary});
            } catch (const tf::profile::ProfileError&) {
                // The name still serves this start.
            }
            name = QString::fromStdString(*m_options.resourceLibrary);
        } else {
            name = QString::fromStdString(
                settings::readOrDefaults([&] {
                    return SettingsProfile(m_iniFileName).readResourceLibrary();
                }).name);
        }
        m_resources = std::make_unique<LanguageResources>(name);
    });
    if (outcome == StepOutcome::skipped)
        m_resources = std::make_unique<LanguageResources>();
    return outcome;
}

StepOutcome Startup::createWindow()
{
    return runWithRetry([this] {
        m_window.reset();
        m_window = std::make_unique<SequencerWindow>(m_iniFileName, m_options.fileName,
                                                     m_options.autoSave, *m_resources, m_dialogs);
    });
}

int Startup::run()
{
    if (loadResources() == StepOutcome::cancelled)
        return 0;
    if (createWindow() == StepOutcome::cancelled || !m_window)
        return 0;
    UnixSignalCloser closer(*m_window);
    m_window->show();
    m_window->activateWindow();
    m_window->setFocus();
    QApplication::exec();
    return 0;
}

} // namespace tf::app
