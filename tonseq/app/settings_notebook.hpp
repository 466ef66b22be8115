#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class AppContext;
class DevicesPage;
class DirectoriesPage;
class LanguagePage;
class QTabWidget;
class SettingsPage;
class VoicePage;

// The settings of the program in one window, a page per group: language,
// directories, voice control and MIDI devices. Each page reads its group
// when it is built; closing the window makes every page write its group, in
// the order of the pages. The window keeps its position in the INI file
// under its title.
class SettingsNotebook final : public QDialog {
    Q_OBJECT
public:
    enum : int { windowId = 1010, titleId = 161, closeButtonId = 254 };

    SettingsNotebook(AppContext& context, QWidget* owner);

    // Every page writes its settings and the position is stored; what the
    // window does when it closes, done once however often it is called.
    void finish();

    SettingsPage* currentPage() const;
    QTabWidget* notebook() const noexcept { return m_notebook; }
    const std::vector<SettingsPage*>& pages() const noexcept { return m_pages; }
    LanguagePage& languagePage() const { return *m_language; }
    DirectoriesPage& directoriesPage() const { return *m_directories; }
    VoicePage& voicePage() const { return *m_voice; }
    DevicesPage& devicesPage() const { return *m_devices; }

    void done(int result) override;

private:
    template <class Page> Page* addPage();
    void restorePosition();
    void storePosition();

    AppContext& m_context;
    QString m_windowName;
    QTabWidget* m_notebook;
    std::vector<SettingsPage*> m_pages; // in notebook order, owned by the notebook
    LanguagePage* m_language = nullptr;
    DirectoriesPage* m_directories = nullptr;
    VoicePage* m_voice = nullptr;
    DevicesPage* m_devices = nullptr;
    bool m_finished = false;
};
