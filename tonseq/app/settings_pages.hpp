#pragma once

#include "settings_page.hpp"

#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

// The language of the next start: one entry per language resource file
// found, "<language name> (<file name>)". Choosing an entry stores that
// library at once; the running program keeps its language.
class LanguagePage final : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int pageId = 1022;
    enum ControlId { listId = 1021, promptId = 1023, nextStartId = 1024, keptId = 1025 };

    LanguagePage(AppContext& context, SettingsNotebook& notebook);

    // The resource files to offer, in search order (the first file of a
    // name wins): the files "tfsres*.rcc" of each directory, by name.
    static QStringList languageFiles(const QStringList& directories);

    void apply() override {}

    QListWidget* list() const noexcept { return m_list; }
    QLabel* nextStartText() const noexcept { return m_nextStart; }
    QLabel* keptText() const noexcept { return m_kept; }

private:
    void fillList();
    void choose();

    QListWidget* m_list;
    QLabel* m_nextStart;
    QLabel* m_kept;
};

// The folders the file dialogs of MIDI files and of WAV files open in.
class DirectoriesPage final : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int pageId = 1032;
    enum ControlId { fieldId = 1031, midiLabelId = 1033, wavLabelId = 1034 };

    DirectoriesPage(AppContext& context, SettingsNotebook& notebook);

    // The folder both fields default to: the user's music folder, or the
    // home folder where there is none.
    static QString defaultDirectory();

    void apply() override;
    void resetToDefaults() override;

    QLineEdit* midiField() const noexcept { return m_midi; }
    QLineEdit* wavField() const noexcept { return m_wav; }

private:
    void read() override;

    QLineEdit* m_midi;
    QLineEdit* m_wav;
};

// Voice control: on or off, and the eight command words (play, record,
// pause, stop, fast forward, rewind, next piece, previous piece).
class VoicePage final : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int pageId = 1090;
    enum ControlId { switchId = 1081, firstWordId = 1082, firstLabelId = 1091 };

    VoicePage(AppContext& context, SettingsNotebook& notebook);

    void apply() override;
    void resetToDefaults() override;

    QCheckBox* voiceSwitch() const noexcept { return m_switch; }
    QLineEdit* wordField(int index) const { return m_words.at(static_cast<std::size_t>(index)); }

private:
    void read() override;
    void enableWords();

    QCheckBox* m_switch;
    std::array<QLineEdit*, 8> m_words{};
};

// The MIDI devices: the output played on, the input recorded from, and
// whether what is recorded is played at the same time. Each list entry
// keeps the index of its device in the sequencer's whole device list, which
// is what is stored.
class DevicesPage final : public SettingsPage {
    Q_OBJECT
public:
    static constexpr int pageId = 1103;
    enum ControlId {
        playbackListId = 1101,
        recordingListId = 1102,
        recordToPlayId = 1106,
        playbackLabelId = 1104,
        recordingLabelId = 1105
    };

    DevicesPage(AppContext& context, SettingsNotebook& notebook);

    void apply() override;
    void resetToDefaults() override;

    QComboBox* playbackList() const noexcept { return m_playback; }
    QComboBox* recordingList() const noexcept { return m_recording; }
    QCheckBox* recordToPlay() const noexcept { return m_recordToPlay; }

private:
    void fillLists();
    void read() override;

    QComboBox* m_playback;
    QComboBox* m_recording;
    QCheckBox* m_recordToPlay;
};
