#pragma once

#include "app_context.hpp"
#include "profile_frame.hpp"
#include "window_mailbox.hpp"
#include "worker_threads.hpp"

#include "tonseq/session/file_picker.hpp"
#include "tonseq/session/recall_list.hpp"
#include "tonseq/session/song_session.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include "tfcl/sequencer.hpp"
#include "tfvt/voicetype.hpp"

#include <QHash>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class RTMidiSequencer;
class TransportButton;

// The program's main window. Every menu item, tool bar button, transport
// button, dropped file and spoken word becomes a numbered command, run by
// command(). It owns the song, the sequencer that plays it and the list of
// recently used files.
//
// Threads: everything here runs on the window thread, except the two
// SequencerHandler callbacks (sequencer thread), which only hand their news
// to the window thread, and the song workers, which build a new song
// privately and hand it to the window thread (applySongResult).
class SequencerWindow final : public ProfileFrame, public SequencerHandler, public VoiceType {
    Q_OBJECT
public:
    static constexpr const char* productName = "Tonfolio Sequencer";

    SequencerWindow(std::string iniFileName, std::optional<std::string> fileName, bool autoSave,
                    const LanguageResources& resources, tf::app::Dialogs& dialogs);
    ~SequencerWindow() override;

    // Runs a command; false when the id is not a command of the window.
    bool command(int id);
    // Runs the command later, from the event loop.
    void postCommand(int id);
    // Runs the command now.
    void sendCommand(int id) { command(id); }

    // Starts loading a file on a worker thread and returns at once.
    void load(const std::string& fileName);
    // Writes the song under the name; false (with a message shown) when it
    // could not be written, the song and the window left as they were.
    bool save(const std::string& fileName);
    void refreshSongDisplay();
    void reconnectSequencer(bool force);

    // Voice control, each a step that ends silently at its first failure
    // (no engine library, a failing engine call, unreadable settings), so
    // that the program runs on without it.
    void activateVoice();
    void deactivateVoice();
    // Brings the engine in line with the stored voice settings.
    void applyVoiceSettings();
    // A spoken word becomes the command its button or menu item gives.
    void wordRecognized(const QString& word) override;
    // The commands spoken words posted, oldest first.
    const QList<int>& voiceCommands() const noexcept { return m_voiceCommands; }

    // SequencerHandler, called on the sequencer thread.
    void endReached() override;
    void positionChanged(unsigned long milliseconds) override;

    // What the window shows, for tests and the screenshot tool.
    QAction* action(int id) const { return m_actions.value(id); }
    TransportButton* transportButton(int id) const { return m_buttons.value(id); }
    int statusTextId() const noexcept { return m_statusId; }
    QString statusText() const;
    QString titleText() const;
    QString copyrightText() const;
    QString positionText() const;
    QToolBar* toolBar() const noexcept { return m_toolBar; }
    const std::string& fileName() const noexcept { return m_fileName; }
    const tf::session::SongSession& session() const noexcept { return *m_session; }
    RTMidiSequencer& sequencer() noexcept { return *m_sequencer; }
    AppContext& context() noexcept { return *m_context; }
    const RecallList& recallList() const noexcept { return *m_recall; }
    bool workersBusy() const noexcept { return m_waitCount > 0; }
    bool isRecording() const noexcept { return m_recording; }
    bool openPlay() const noexcept { return m_openPlay; }
    bool playOpen() const noexcept { return m_playOpen; }
    const std::string& midiDirectory() const noexcept { return m_midiDirectory; }
    // How often the position text was written.
    std::uint64_t positionUpdates() const noexcept { return m_positionUpdates; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SongResult;
    enum class Work { load, newSong, convert, wavImport };

    // Construction.
    void buildMenus();
    void buildToolBar();
    void buildClient();
    void connectSequencer();
    void takeStoredDevices(const tf::settings::DeviceSettings& devices);
    void openDevices();
    void enableByCapabilities();
    void acceptDropsOn(QWidget* widget);

    // Commands.
    void stoppedLook();
    void reportLostMessages();
    void setStatus(int stringId);
    void setTitleBar(const std::string& fileName);
    void openFile();
    void saveAs();
    void convertToType0(bool thenSaveAs);
    void startNewSong();
    void importWav();
    void toggleToolBar();
    void resetWindowPositions();
    void stepPiece(bool forward);
    void record();
    void stop();
    void showHelp(const QUrl& page);
    void showProductInformation();
    void showSettings();
    void loadRecalled(int index);
    void updateRecallMenu();

    // Songs built by workers.
    void startWork(Work work, std::function<SongResult()> job);
    void applySongResult(std::uint64_t generation, Work work, SongResult result);
    void handOver(tf::session::SongSession& session);
    void beginWait();
    void endWait();

    // Sequencer news on the window thread.
    void handleEnd(std::uint64_t trackGeneration);
    Q_INVOKABLE void showPosition();
    void writePositionText();
    void recomputeTotalLength();

    // The end of the window.
    void windowEnd();
    void showError(const QString& text);
    Q_INVOKABLE void showSequencerException(int number);

    QString text(int id) const;
    void readVoiceSettings();
    void defineVoiceVocabulary();

    std::unique_ptr<AppContext> m_context;
    QHash<int, QAction*> m_actions;
    QMenu* m_recallMenu = nullptr;
    QMenu* m_saveAsMenu = nullptr;
    QLabel* m_statusLabel = nullptr;
    int m_statusId = 0;
    // The devices' count of lost messages already reported.
    std::uint64_t m_lostMessagesSeen = 0;
    QToolBar* m_toolBar = nullptr;
    std::unique_ptr<RecallList> m_recall;
    QLabel* m_titleLabel = nullptr;
    QLineEdit* m_titleField = nullptr;
    QLabel* m_copyrightLabel = nullptr;
    QLineEdit* m_copyrightField = nullptr;
    QLabel* m_positionText = nullptr;
    QWidget* m_transportGroup = nullptr;
    QHash<int, TransportButton*> m_buttons;

    bool m_autoSave = false;
    std::string m_fileName;
    // The file name whose load failed although the file exists: auto-save
    // must not replace such a file by an empty song.
    std::string m_unreadableFile;
    std::int64_t m_totalSeconds = 0;
    bool m_recording = false;
    std::string m_midiDirectory;
    std::string m_wavDirectory;
    bool m_openPlay = false;
    bool m_playOpen = false;
    tf::session::FilePicker m_picker;

    // Position updates: at most one queued, at most about 30 a second.
    std::atomic<bool> m_positionPending{false};
    std::atomic<bool> m_positionNews{false};
    std::uint64_t m_positionUpdates = 0;
    QTimer m_positionThrottle;
    // Counts the tracks handed to the sequencer, so that a second end report
    // of one track starts no second load.
    std::uint64_t m_trackGeneration = 0;
    std::uint64_t m_endHandledFor = 0;
    std::atomic<std::uint64_t> m_sequencerTrack{0};

    // News from the sequencer thread and the workers.
    WindowMailbox* m_mailbox = nullptr;
    std::uint64_t m_workGeneration = 0;
    int m_waitCount = 0;
    bool m_saveAsAfterWork = false; // command 118: Save as once the conversion is in
    bool m_ended = false;

    // The voice switch and the eight command words, as last read.
    bool m_voiceOn = false;
    std::array<QString, 8> m_voiceWords;
    QList<int> m_voiceCommands;

    // Destroyed in reverse order: the workers first (joined), then the
    // sequencer (its thread ended), and only then the song it played.
    std::shared_ptr<tf::session::SongSession> m_session;
    std::unique_ptr<RTMidiSequencer> m_sequencer;
    WorkerThreads m_workers;
};
