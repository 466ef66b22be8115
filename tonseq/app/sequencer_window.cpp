/*
 * Runs the sequencer's main window: menu, tool bar, buttons and voice all end in command(), which
 * drives the MIDI sequencer and updates the display. Songs are loaded, created, converted and
 * imported by jobs on worker threads; startWork sends them off, and applySongResult takes the
 * result over through the mailbox. The sequencer thread reports position and end, which are passed
 * on to the window as well. Two counters sort out late news: m_workGeneration for replaced jobs
 * and m_trackGeneration for ends of tracks already exchanged. On closing, windowEnd ends the
 * sequencer's thread and the voice control.
 */
#include "sequencer_window.hpp"

#include "dialogs.hpp"
#include "language_resources.hpp"
#include "menu_description.hpp"
#include "midi_text.hpp"
#include "settings_notebook.hpp"
#include "transport_button.hpp"
#include "wav_import_dialog.hpp"

#include "tonseq/session/position_text.hpp"
#include "tonseq/settings/device_choice.hpp"
#include "tonseq/settings/settings_profile.hpp"
#include "tonseq/wavimport/wav_import.hpp"

#include "tfcl/exception.hpp"
#include "tfcl/file_io.hpp"
#include "tfmidi/errors.hpp"
#include "tfseq/errors.hpp"
#include "tfseq/rt_midi_sequencer.hpp"
#include "tfvt/uiexception.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <filesystem>
#include <utility>

using tf::app::Buttons;
using tf::app::Reply;
using tf::app::Severity;
using tf::session::SongSession;
using tf::settings::readOrDefaults;

namespace {

// Command ids.
enum : int {
    // A command's id doubles as the string id of its text, which buildMenus, buildToolBar and
    // buildClient use for labels and tool tips.
    cmdNew = 111,
    cmdOpen = 112,
    cmdOpenKey = 113,
    cmdConvert = 114,
    cmdSave = 115,
    cmdSaveKey = 116,
    cmdSaveAs = 117,
    // This id and the next two must stay consecutive: refreshSongDisplay adds the song's format, 0
    // to 2, to get the default entry of the save menu.
    cmdConvertSaveAs = 118,
    cmdSaveAsFormat1 = 119,
    cmdSaveAsFormat2 = 120,
    cmdOpenPlay = 121,
    cmdPlayOpen = 122,
    cmdWavImport = 123,
    cmdExit = 124,
    // Not among the ids buildMenus makes sure of; the constructor posts it and cmdNew calls it to
    // show an empty song.
    cmdNewLook = 125,
    cmdRecallMenu = 110,
    // First of a run of ids, one per recall entry: entry 3 is command 1053.
    cmdRecallFirst = 1050,
    cmdSettings = 161,
    cmdSettingsMenu = 162,
    cmdToolBar = 163,
    cmdResetPositions = 164,
    cmdReconnect = 165,
    cmdHelpContents = 171,
    cmdHelpGeneral = 172,
    cmdHelpIndex = 173,
    cmdHelpKeys = 174,
    cmdProductInfo = 175,
    cmdNextPiece = 180,
    cmdPreviousPiece = 182,
    cmdRecord = 184,
    cmdRewind = 186,
    cmdForward = 188,
    cmdPause = 190,
    cmdStop = 192,
    cmdPlay = 194,
    cmdStoppedLook = 197,
};

// String ids.
enum : int {
    strExcludedFromRecall = 5,
    strConfirmReset = 176,
    strTitleLabel = 177,
    strCopyrightLabel = 178,
    strRecordRefused = 196,
    strTimeCodeFile = 200,
    strUnreadableFile = 201,
    strLoading = 205,
    strLoaded = 206,
    strNewSong = 207,
    strSaved = 208,
    strPlaying = 209,
    strStopped = 210,
    strPaused = 211,
    strRecording = 212,
    strForwarding = 213,
    strRewinding = 214,
    strWavImported = 215,
    strWavImporting = 216,
    strLostMessages = 217,
    strNoHardware = 220,
    strSubsystemFailed = 221,
    strSaveFailed = 240,
    strAutoSaveSkipped = 241,
    strErrorTitle = 242,
    strQuestionTitle = 243,
    strMidiFilter = 245,
    strWavFilter = 246,
    strAllFilter = 247,
    strNotMidiDrop = 248,
    strCannotCreate = 251,
    strCannotWrite = 252,
    strErrorNumber = 253,
    strProductTitle = 1000,
    // The strings after the title up to this one, 1001 to 1007, are the lines of the product
    // information.
    strProductLast = 1007,
    // Added to a command id, this gives the string with its status line hint: 2112 for cmdOpen.
    flyOverLong = 2000,
};

// About 30 updates a second at most (1000 / 33), however fast the sequencer reports.
constexpr int positionIntervalMs = 33;

bool isMidiFile(const QString& path)
{
    static const QStringList suffixes{QStringLiteral("mid"), QStringLiteral("midi"),
                                      QStringLiteral("kar")};
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (suffixes.contains(info.suffix().toLower()))
        return true;
    // A file with another suffix or none is judged by its MIME type, for which Qt can look into
    // the content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return type.inherits(QStringLiteral("audio/midi")) ||
           type.inherits(QStringLiteral("audio/x-midi"));
}

// The MIDI files among a drop's items, or nothing when anything else is
// among them.
QStringList droppedMidiFiles(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !isMidiFile(url.toLocalFile()))
            return {};
        files << url.toLocalFile();
    }
    return files;
}

std::string directoryOf(const std::string& fileName)
{
    return tf::session::FilePicker::directoryOf(fileName);
}

} // namespace

// What a worker hands back to the window. Every job has to set session, also after a failure,
// because applySongResult dereferences it without a test; load puts an empty song there.
struct SequencerWindow::SongResult {
    std::unique_ptr<SongSession> session;
    bool failed = false;
    int errorNumber = 0;
    std::vector<int> messages; // string ids to show, in order
    std::string fileName;
};

// Builds the window in dependency order: the menus with their actions first, then the widgets,
// then the sequencer, whose connection already changes buttons and status. The base class gets a
// copy of the INI name before the context takes the original, which works because bases are
// initialized before members. A file to open is just started here; its song arrives later through
// applySongResult.
SequencerWindow::SequencerWindow(std::string iniFileName, std::optional<std::string> fileName,
                                 bool autoSave, const LanguageResources& resources,
                                 tf::app::Dialogs& dialogs)
    : ProfileFrame(iniFileName, productName, restoreSize | restorePosition),
      VoiceType(this, QString::fromLatin1(productName), 230),
      m_context(std::make_unique<AppContext>(std::move(iniFileName), resources, dialogs))
{
    setObjectName(QStringLiteral("sequencerWindow"));
    // Must exist before the sequencer and the first worker, since both post to it from their
    // threads.
    m_mailbox = new WindowMailbox(this);
    setWindowTitle(QString::fromLatin1(productName));
    // Each run is started after a position was shown; when an interval passes without news the
    // timer rests, and positionChanged queues the next update itself.
    m_positionThrottle.setSingleShot(true);
    m_positionThrottle.setInterval(positionIntervalMs);
    connect(&m_positionThrottle, &QTimer::timeout, this, [this] {
        // News that came during the interval is shown now, and the next
        // interval begins; without news, the next report is shown at once.
        if (m_positionNews.exchange(false)) {
            writePositionText();
            m_positionThrottle.start();
        } else {
            m_positionPending.store(false);
        }
    });

    // Menus, status line, tool bar, client and transport buttons.
    buildMenus();
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    statusBar()->addWidget(m_statusLabel, 1);
    buildToolBar();
    buildClient();
    // setChecked emits no triggered signal, so the command is not run here. The mark starts as
    // shown and is taken back below if the profile says otherwise.
    m_actions.value(cmdToolBar)->setChecked(true);

    const auto toolbar =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readToolbar(); });
    if (!toolbar.shown) {
        m_toolBar->hide();
        m_actions.value(cmdToolBar)->setChecked(false);
    }

    // Spoken words reach the window as engine notifications of the window
    // and of its tool bar.
    handleEventsFor(this);
    handleEventsFor(m_toolBar);
    activateVoice();

    // Made without a parent: the context's pointer owns it, and the drop filter installed on this
    // window's children does not reach it.
    m_context->helpWindow = std::make_unique<HelpWindow>(resources, nullptr);
    m_recall = std::make_unique<RecallList>(m_context->iniFileName,
                                            text(strExcludedFromRecall).toStdString());
    updateRecallMenu();

    // The sequencer, connected to the stored devices, with an empty song.
    m_session = std::make_shared<SongSession>(SongSession::empty());
    connectSequencer();
    m_sequencer->setMidiTrackChunk(m_session->playedTrack());
    m_sequencer->setDivision(m_session->division());
    // Marks which track the sequencer has from here on; an end it reports will carry this number
    // to handleEnd.
    m_sequencerTrack.store(++m_trackGeneration);
    stoppedLook();

    m_autoSave = autoSave;
    if (fileName && !fileName->empty()) {
        load(*fileName);
    } else {
        // Queued, so it runs once the event loop does, after the rest of this constructor.
        postCommand(cmdNewLook);
        refreshSongDisplay();
    }

    const auto directories =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readDirectories(); });
    m_midiDirectory = directories.midi;
    m_wavDirectory = directories.wav;

    // Children that take drops by themselves, such as text fields, must leave them to the window's
    // filter too. Widgets made later are not covered.
    for (QWidget* widget : findChildren<QWidget*>())
        acceptDropsOn(widget);
    acceptDropsOn(this);

    const auto modes =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readPlaybackModes(); });
    m_openPlay = modes.openPlay;
    m_playOpen = modes.playOpen;
    m_actions.value(cmdOpenPlay)->setChecked(m_openPlay);
    m_actions.value(cmdPlayOpen)->setChecked(m_playOpen);
}

SequencerWindow::~SequencerWindow()
{
    // A window destroyed without being closed still ends its threads before
    // anything they use goes.
    if (!m_ended) {
        m_sequencer->unsetMidiTrackChunk();
        m_sequencer->waitForThreadEnd();
        deactivateVoice();
    }
    // Workers capture this and post to the mailbox, so they have to be finished before the members
    // go. Joining also waits for jobs whose result will no longer be shown.
    m_workers.joinAll();
    // Goes while the song in m_session still exists, as the sequencer was given its track.
    m_sequencer.reset();
    m_context->helpWindow.reset();
}

QString SequencerWindow::text(int id) const
{
    return m_context->resources.string(id);
}

// ---------------------------------------------------------------- building

void SequencerWindow::buildMenus()
{
    QList<tf::app::MenuEntry> entries;
    try {
        entries = tf::app::parseMenu(m_context->resources.menuText());
    } catch (const std::invalid_argument&) {
        entries.clear(); // a broken menu resource leaves the menu bar empty
    }
    // Makes the action for one entry and files it under its id. A second entry with the same id
    // replaces the first in m_actions, though both still run the command.
    auto makeAction = [this](const tf::app::MenuEntry& entry) {
        auto* action = new QAction(entry.text, this);
        action->setObjectName(QStringLiteral("action%1").arg(entry.id));
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(entry.shortcut));
        // Asks contains() first, because text() would put "[id]" on the status line and list the
        // id as missing.
        if (m_context->resources.contains(flyOverLong + entry.id))
            action->setStatusTip(text(flyOverLong + entry.id));
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { command(id); });
        m_actions.insert(id, action);
        return action;
    };
    // A std::function, so that the lambda can call itself for nested submenus; the captures by
    // reference hold because it is used just inside this method.
    std::function<void(QMenu*, const QList<tf::app::MenuEntry>&)> fill =
        [&](QMenu* menu, const QList<tf::app::MenuEntry>& children) {
            for (const auto& entry : children) {
                switch (entry.kind) {
                case tf::app::MenuEntry::Kind::separator:
                    menu->addSeparator();
                    break;
                case tf::app::MenuEntry::Kind::item:
                    menu->addAction(makeAction(entry));
                    break;
                case tf::app::MenuEntry::Kind::accelerator:
                    // Added to the window instead of the menu: the shortcut works while nothing
                    // shows in the menu.
                    addAction(makeAction(entry));
                    break;
                case tf::app::MenuEntry::Kind::submenu: {
                    QMenu* sub = menu->addMenu(entry.text);
                    if (entry.id == cmdRecallMenu)
                        m_recallMenu = sub;
                    // A submenu gets no action of its own, even with a command id; the loop
                    // further down makes one for an id such as cmdSaveAs.
                    if (entry.id == cmdSaveAs)
                        m_saveAsMenu = sub;
                    fill(sub, entry.children);
                    break;
                }
                }
            }
        };
    for (const auto& entry : entries) {
        if (entry.kind == tf::app::MenuEntry::Kind::submenu) {
            QMenu* menu = menuBar()->addMenu(entry.text);
            if (entry.id == cmdRecallMenu)
                m_recallMenu = menu;
            fill(menu, entry.children);
        } else if (entry.kind != tf::app::MenuEntry::Kind::separator) {
            addAction(makeAction(entry));
        }
    }
    // Every command has an action, also when the menu resource does not show
    // it (the tool bar's settings button, the recall entries' commands).
    for (int id :
         {cmdNew,           cmdOpen,      cmdOpenKey,        cmdConvert,       cmdSave,
          cmdSaveKey,       cmdSaveAs,    cmdConvertSaveAs,  cmdSaveAsFormat1, cmdSaveAsFormat2,
          cmdOpenPlay,      cmdPlayOpen,  cmdWavImport,      cmdExit,          cmdSettings,
          cmdSettingsMenu,  cmdToolBar,   cmdResetPositions, cmdReconnect,     cmdHelpContents,
          cmdHelpGeneral,   cmdHelpIndex, cmdHelpKeys,       cmdProductInfo,   cmdNextPiece,
          cmdPreviousPiece, cmdRecord,    cmdRewind,         cmdForward,       cmdPause,
          cmdStop,          cmdPlay}) {
        // Other code takes pointers to these actions out of m_actions without a test, so an id the
        // menu resource leaves out would be a null pointer there.
        if (!m_actions.contains(id)) {
            tf::app::MenuEntry entry;
            entry.id = id;
            entry.text = text(id);
            addAction(makeAction(entry));
        }
    }
    for (int id : {cmdOpenPlay, cmdPlayOpen, cmdToolBar})
        m_actions.value(id)->setCheckable(true);
    // updateRecallMenu needs a menu to fill even when the resource has none; this one is not
    // attached to the menu bar.
    if (m_recallMenu == nullptr)
        m_recallMenu = new QMenu(this);
    // Standard icons beside the commands a desktop user knows.
    const QHash<int, QStyle::StandardPixmap> icons{
        {cmdNew, QStyle::SP_FileIcon},
        {cmdOpen, QStyle::SP_DialogOpenButton},
        {cmdSave, QStyle::SP_DialogSaveButton},
        {cmdExit, QStyle::SP_DialogCloseButton},
        {cmdHelpContents, QStyle::SP_DialogHelpButton},
        {cmdPlay, QStyle::SP_MediaPlay},
        {cmdPause, QStyle::SP_MediaPause},
        {cmdStop, QStyle::SP_MediaStop},
        {cmdRewind, QStyle::SP_MediaSeekBackward},
        {cmdForward, QStyle::SP_MediaSeekForward},
        {cmdNextPiece, QStyle::SP_MediaSkipForward},
        {cmdPreviousPiece, QStyle::SP_MediaSkipBackward},
    };
    for (auto it = icons.begin(); it != icons.end(); ++it)
        m_actions.value(it.key())->setIcon(style()->standardIcon(it.value()));
}

void SequencerWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar101"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->toggleViewAction()->setVisible(false);
    // Without this, a right click offers QMainWindow's own list of tool bars, which would change
    // visibility past cmdToolBar and the stored setting.
    setContextMenuPolicy(Qt::NoContextMenu);
    const QList<std::pair<int, QStyle::StandardPixmap>> buttons{
        {cmdOpen, QStyle::SP_DialogOpenButton},
        {cmdSave, QStyle::SP_DialogSaveButton},
        {cmdSettings, QStyle::SP_FileDialogDetailedView},
    };
    for (const auto& [id, icon] : buttons) {
        auto* button = new QToolButton(m_toolBar);
        button->setObjectName(QStringLiteral("toolButton%1").arg(id));
        QIcon themed = QIcon::fromTheme(id == cmdSettings ? QStringLiteral("preferences-system")
                                        : id == cmdOpen   ? QStringLiteral("document-open")
                                                          : QStringLiteral("document-save"),
                                        style()->standardIcon(icon));
        button->setIcon(themed);
        button->setToolTip(text(id));
        button->setStatusTip(text(flyOverLong + id));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, id = id] { command(id); });
        m_toolBar->addWidget(button);
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void SequencerWindow::buildClient()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client1"));
    auto* grid = new QGridLayout(client);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);

    auto makeField = [client](const QString& name) {
        auto* field = new QLineEdit(client);
        field->setObjectName(name);
        field->setReadOnly(true);
        field->setMaxLength(260);
        return field;
    };
    m_titleLabel = new QLabel(text(strTitleLabel), client);
    m_titleLabel->setObjectName(QStringLiteral("label177"));
    m_titleField = makeField(QStringLiteral("field20"));
    m_titleLabel->setBuddy(m_titleField);
    m_copyrightLabel = new QLabel(text(strCopyrightLabel), client);
    m_copyrightLabel->setObjectName(QStringLiteral("label178"));
    m_copyrightField = makeField(QStringLiteral("field30"));
    m_copyrightLabel->setBuddy(m_copyrightField);
    m_positionText = new QLabel(client);
    m_positionText->setObjectName(QStringLiteral("position10"));
    m_positionText->setAlignment(Qt::AlignCenter);
    QFont positionFont = m_positionText->font();
    positionFont.setPointSizeF(positionFont.pointSizeF() * 1.3);
    positionFont.setStyleHint(QFont::Monospace);
    positionFont.setFamily(QStringLiteral("monospace"));
    m_positionText->setFont(positionFont);

    m_transportGroup = new QWidget(client);
    m_transportGroup->setObjectName(QStringLiteral("transport50"));
    auto* row = new QHBoxLayout(m_transportGroup);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QSize iconSize(32, 32);
    // A step above 0 adds a faded second picture for the animation. With 0 there is a single
    // picture, and 1000 just fills the argument.
    auto stock = [&](int id, QStyle::StandardPixmap pixmap, int step) {
        const QIcon icon = style()->standardIcon(pixmap);
        QList<QIcon> pictures{icon};
        if (step > 0)
            pictures << TransportButton::faded(icon, iconSize);
        return new TransportButton(id, pictures, step > 0 ? step : 1000, m_transportGroup);
    };
    QList<TransportButton*> buttons{
        stock(cmdPreviousPiece, QStyle::SP_MediaSkipBackward, 0),
        stock(cmdNextPiece, QStyle::SP_MediaSkipForward, 0),
        stock(cmdStop, QStyle::SP_MediaStop, 0),
        stock(cmdRewind, QStyle::SP_MediaSeekBackward, 250),
        stock(cmdForward, QStyle::SP_MediaSeekForward, 250),
        stock(cmdPause, QStyle::SP_MediaPause, 0),
        stock(cmdPlay, QStyle::SP_MediaPlay, 250),
    };
    QList<QIcon> recordPictures;
    // The record picture comes from the language file in up to two states. A missing one is left
    // out, and when both are missing the stock icon takes over.
    for (int picture = 1; picture <= 2; ++picture) {
        const QPixmap bitmap = m_context->resources.bitmap(130, picture);
        if (!bitmap.isNull())
            recordPictures << QIcon(bitmap);
    }
    if (recordPictures.isEmpty())
        recordPictures << style()->standardIcon(QStyle::SP_DialogNoButton);
    buttons << new TransportButton(cmdRecord, recordPictures, 500, m_transportGroup);
    row->addStretch();
    for (TransportButton* button : buttons) {
        button->setToolTip(text(button->id()));
        button->setStatusTip(text(flyOverLong + button->id()));
        const int id = button->id();
        connect(button, &QToolButton::clicked, this, [this, id] { command(id); });
        m_buttons.insert(id, button);
        row->addWidget(button);
    }
    row->addStretch();
    m_buttons.value(cmdStop)->setEnabled(false);
    m_buttons.value(cmdPause)->setEnabled(false);

    // Rows 2 to 8 of the grid; rows 1, 6 and 9 keep space around the fields.
    grid->setRowMinimumHeight(0, 4);
    grid->addWidget(m_titleLabel, 1, 1, 1, 3);
    grid->addWidget(m_titleField, 2, 1, 1, 3);
    grid->addWidget(m_copyrightLabel, 3, 1, 1, 3);
    grid->addWidget(m_copyrightField, 4, 1, 1, 3);
    grid->setRowMinimumHeight(5, 12);
    grid->addWidget(m_positionText, 6, 1, 1, 3);
    grid->addWidget(m_transportGroup, 7, 1, 1, 3);
    grid->setRowStretch(8, 1);
    setCentralWidget(client);
    // Without a stored size the window opens roomier than its bare size
    // hint, so that titles and the position text have space.
    if (!testAttribute(Qt::WA_Resized))
        resize(sizeHint().expandedTo(QSize(620, 360)));
}

void SequencerWindow::acceptDropsOn(QWidget* widget)
{
    widget->setAcceptDrops(true);
    // The filter sees drag events before the widget itself does, which lets eventFilter treat a
    // drop the same wherever it lands.
    widget->installEventFilter(this);
}

// ------------------------------------------------------------ the sequencer

void SequencerWindow::connectSequencer()
{
    m_sequencer = std::make_unique<RTMidiSequencer>(this);
    // The starting point for reportLostMessages, so that losses counted up to here are not told as
    // new.
    m_lostMessagesSeen = m_sequencer->lostMessages();
    try {
        // The device list must be there before openDevices, which picks from it; the stored choice
        // is taken over in between for the same reason.
        m_context->sequencerInfo.reset(m_sequencer->getSequencerInfo());
        takeStoredDevices(
            readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readDevices(); }));
        openDevices();
    } catch (const Exception& failure) {
        // Shown once the window is up, so that the box has its owner.
        QMetaObject::invokeMethod(this, "showSequencerException", Qt::QueuedConnection,
                                  Q_ARG(int, failure.number()));
    }
    // Runs after a failure as well, so that record and play follow what the sequencer can do then.
    enableByCapabilities();
}

// Remembers the choice in the context, where openDevices reads it and reconnectSequencer later
// compares it to tell whether anything has changed.
void SequencerWindow::takeStoredDevices(const tf::settings::DeviceSettings& devices)
{
    m_context->playbackDevice = static_cast<std::int16_t>(devices.playback);
    m_context->recordingDevice = static_cast<std::int16_t>(devices.recording);
    m_context->recordToPlay = devices.recordToPlay;
    m_context->playbackDeviceName = devices.playbackName;
    m_context->recordingDeviceName = devices.recordingName;
}

void SequencerWindow::openDevices()
{
    // The stored devices as they are listed now: by index while it still
    // names the same device, else by name, else the defaults (unset
    // instances, no thru).
    SequencerInfo::Instance output;
    SequencerInfo::Instance input;
    int thru = 0;
    if (const SequencerInfo* info = m_context->sequencerInfo.get(); info != nullptr) {
        const auto choice = tf::settings::chooseDevices(
            *info, {m_context->playbackDevice, m_context->recordingDevice, m_context->recordToPlay,
                    m_context->playbackDeviceName, m_context->recordingDeviceName});
        // Both indexes have to be valid. With playback 2 and recording -1, neither is used and the
        // defaults open, without thru.
        if (choice.playback >= 0 && choice.recording >= 0) {
            output = info->instances[choice.playback];
            input = info->instances[choice.recording];
            thru = choice.recordToPlay;
        }
    }
    m_sequencer->open(output, input, thru);
}

void SequencerWindow::enableByCapabilities()
{
    m_buttons.value(cmdRecord)->setEnabled(m_sequencer->canRecord() != 0);
    m_buttons.value(cmdPlay)->setEnabled(m_sequencer->canPlay() != 0);
}

// Also called by name through invokeMethod with an int; a changed name or parameter would show up
// only at run time.
void SequencerWindow::showSequencerException(int number)
{
    if (number == tf::seq::errNoHardware)
        showError(text(strNoHardware));
    else if (number == tf::seq::errSubsystem)
        showError(text(strSubsystemFailed));
    else
        showError(QStringLiteral("Exception Nr: %1").arg(number));
}

void SequencerWindow::reconnectSequencer(bool force)
{
    const auto devices =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readDevices(); });
    // One differing value of the five leads to a reconnect. After a visit to the settings that
    // changed no device, the call returns here and playback goes on.
    if (!force && devices.playback == m_context->playbackDevice &&
        devices.recording == m_context->recordingDevice &&
        devices.recordToPlay == m_context->recordToPlay &&
        devices.playbackName == m_context->playbackDeviceName &&
        devices.recordingName == m_context->recordingDeviceName)
        return;
    takeStoredDevices(devices);
    if (m_recording)
        recomputeTotalLength();
    m_recording = false;
    try {
        // The track is taken away and the thread ended before the devices are closed, so that
        // nothing plays into a device while it goes away.
        m_sequencer->unsetMidiTrackChunk();
        m_sequencer->waitForThreadEnd();
        m_sequencer->close();
        command(cmdStoppedLook);
        m_context->sequencerInfo.reset(m_sequencer->getSequencerInfo());
        openDevices();
    } catch (const Exception& failure) {
        showSequencerException(failure.number());
    }
    enableByCapabilities();
    // Done after a failure too: the sequencer gets its song back either way, and the new
    // generation makes an end still queued from before the reconnect stale.
    m_sequencer->setMidiTrackChunk(m_session->playedTrack());
    m_sequencer->setDivision(m_session->division());
    m_sequencerTrack.store(++m_trackGeneration);
}

void SequencerWindow::endReached()
{
    // Sequencer thread: the window thread acts on it. The thread never waits
    // for the window, so the window may wait for the thread.
    const std::uint64_t track = m_sequencerTrack.load();
    // The number is read at the time of the report and travels with it; by the time the window
    // gets round to it, another track may be set.
    m_mailbox->post([this, track] { handleEnd(track); });
}

void SequencerWindow::positionChanged(unsigned long)
{
    // Sequencer thread: one update queued at a time; the flag below tells
    // the window that more came while one was shown.
    m_positionNews.store(true);
    // The first report queues an update; those that follow until the throttle rests just leave
    // their mark in m_positionNews. Reports at 0, 10 and 20 ms give one update at once and one
    // when the interval is over.
    if (m_positionPending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, "showPosition", Qt::QueuedConnection);
}

void SequencerWindow::showPosition()
{
    // Cleared before the position is read, so a report arriving during the write counts as new.
    m_positionNews.store(false);
    writePositionText();
    // The flag stays set until the interval has passed: news that arrives
    // meanwhile is shown once when it ends.
    m_positionThrottle.start();
}

void SequencerWindow::handleEnd(std::uint64_t trackGeneration)
{
    // The end of a track handed over since is stale: the sequencer plays
    // another track now, which it must not pause.
    if (trackGeneration != m_trackGeneration)
        return;
    // Pausing comes before the test for repeats: each report of the current track's end leaves the
    // sequencer paused.
    command(cmdPause);
    // One end of a track starts at most one load, however often it is
    // reported.
    if (m_endHandledFor == trackGeneration)
        return;
    // Without a file name there is no folder to pick the next song from.
    if (m_playOpen && !m_fileName.empty()) {
        m_endHandledFor = trackGeneration;
        if (auto next = m_picker.pick(directoryOf(m_fileName)))
            load(*next);
    }
}

void SequencerWindow::writePositionText()
{
    ++m_positionUpdates;
    m_positionText->setText(
        QString::fromStdString(tf::session::positionText(m_sequencer->position(), m_totalSeconds)));
}

void SequencerWindow::recomputeTotalLength()
{
    try {
        m_totalSeconds = tf::session::secondsOf(m_session->lengthMilliseconds());
    } catch (const Exception&) {
        m_totalSeconds = 0; // a tempo event too short to read
    }
}

// ----------------------------------------------------------------- commands

void SequencerWindow::postCommand(int id)
{
    // Queued even when called on the window thread: the current handler returns first, and a
    // dialog the command opens does not nest inside it.
    QMetaObject::invokeMethod(
        this, [this, id] { command(id); }, Qt::QueuedConnection);
}

// Carries out one command and tells whether the id was known. Cases may call command() again for a
// part they share, such as the stopped look; they do so directly, so that part has taken effect
// before the case returns.
bool SequencerWindow::command(int id)
{
    switch (id) {
    case cmdNew:
        // A running take is ended first, so the sequencer has finished with it before the song is
        // replaced.
        if (m_recording)
            stop();
        // Without a file name, a later save asks for one and automatic saving at the end is left
        // out.
        m_fileName.clear();
        m_totalSeconds = 0;
        m_recording = false;
        startNewSong();
        command(cmdNewLook);
        return true;
    case cmdNewLook:
        setStatus(strNewSong);
        command(cmdStoppedLook);
        setTitleBar({});
        return true;
    case cmdOpen:
    case cmdOpenKey:
        openFile();
        return true;
    case cmdConvert:
        convertToType0(false);
        return true;
    case cmdConvertSaveAs:
        convertToType0(true);
        return true;
    case cmdSave:
    case cmdSaveKey:
        if (!m_fileName.empty())
            save(m_fileName);
        else
            postCommand(cmdSaveAs);
        return true;
    case cmdSaveAs:
    case cmdSaveAsFormat1:
    case cmdSaveAsFormat2:
        // No conversion happens here: refreshSongDisplay enables the format 1 and 2 entries just
        // for songs that already have that format.
        saveAs();
        return true;
    case cmdOpenPlay:
        // A click has already turned the mark of the checkable action; setting it from the member
        // keeps both equal, whichever way the command came.
        m_openPlay = !m_openPlay;
        m_actions.value(cmdOpenPlay)->setChecked(m_openPlay);
        return true;
    case cmdPlayOpen:
        m_playOpen = !m_playOpen;
        m_actions.value(cmdPlayOpen)->setChecked(m_playOpen);
        return true;
    case cmdWavImport:
        importWav();
        return true;
    case cmdExit:
        // Stopping first finishes a take; close() then leads through closeEvent to windowEnd.
        command(cmdStop);
        close();
        return true;
    case cmdSettings:
    case cmdSettingsMenu:
        showSettings();
        return true;
    case cmdToolBar:
        toggleToolBar();
        return true;
    case cmdResetPositions:
        resetWindowPositions();
        return true;
    case cmdReconnect:
        reconnectSequencer(true);
        return true;
    case cmdHelpContents:
        showHelp(m_context->resources.helpContents());
        return true;
    case cmdHelpGeneral:
        showHelp(m_context->resources.helpPanel(7));
        return true;
    case cmdHelpIndex:
        showHelp(m_context->resources.helpIndex());
        return true;
    case cmdHelpKeys:
        showHelp(m_context->resources.helpPanel(27));
        return true;
    case cmdProductInfo:
        showProductInformation();
        return true;
    case cmdNextPiece:
        stepPiece(true);
        return true;
    case cmdPreviousPiece:
        stepPiece(false);
        return true;
    case cmdRecord:
        record();
        return true;
    case cmdRewind:
        m_sequencer->fastbackward();
        m_buttons.value(cmdPause)->setEnabled(true);
        m_buttons.value(cmdStop)->setEnabled(true);
        m_buttons.value(cmdRewind)->startAnimation();
        m_buttons.value(cmdForward)->stopAnimation();
        m_buttons.value(cmdPlay)->stopAnimation();
        m_buttons.value(cmdRecord)->stopAnimation();
        setStatus(strRewinding);
        return true;
    case cmdForward:
        m_sequencer->fastforward();
        m_buttons.value(cmdPause)->setEnabled(true);
        m_buttons.value(cmdStop)->setEnabled(true);
        m_buttons.value(cmdForward)->startAnimation();
        m_buttons.value(cmdRewind)->stopAnimation();
        m_buttons.value(cmdRecord)->stopAnimation();
        setStatus(strForwarding);
        return true;
    case cmdPause:
        m_sequencer->pause();
        m_buttons.value(cmdPause)->setEnabled(false);
        m_buttons.value(cmdStop)->setEnabled(true);
        m_buttons.value(cmdPlay)->stopAnimation();
        m_buttons.value(cmdRecord)->stopAnimation();
        m_buttons.value(cmdRewind)->stopAnimation();
        m_buttons.value(cmdForward)->stopAnimation();
        setStatus(strPaused);
        // Comes after setStatus, since the notice is appended to the status text.
        reportLostMessages();
        return true;
    case cmdStop:
        stop();
        return true;
    case cmdPlay:
        m_sequencer->play();
        m_buttons.value(cmdPause)->setEnabled(true);
        m_buttons.value(cmdStop)->setEnabled(true);
        m_buttons.value(cmdPlay)->startAnimation();
        m_buttons.value(cmdRecord)->stopAnimation();
        m_buttons.value(cmdRewind)->stopAnimation();
        m_buttons.value(cmdForward)->stopAnimation();
        setStatus(strPlaying);
        return true;
    case cmdStoppedLook:
        stoppedLook();
        return true;
    default:
        // Recall entries are a range instead of single cases: 1052 loads entry 2.
        if (id >= cmdRecallFirst && id < cmdRecallFirst + int(RecallList::maxEntries)) {
            loadRecalled(id - cmdRecallFirst);
            return true;
        }
        return false;
    }
}

// Changes the display and not the sequencer, which stop() halts. Code that exchanges the song uses
// it to put buttons and animations back.
void SequencerWindow::stoppedLook()
{
    m_buttons.value(cmdStop)->setEnabled(false);
    m_buttons.value(cmdPause)->setEnabled(false);
    for (int id : {cmdPlay, cmdRecord, cmdRewind, cmdForward})
        m_buttons.value(id)->stopAnimation();
    setStatus(strStopped);
    reportLostMessages();
}

void SequencerWindow::reportLostMessages()
{
    // The devices count what they had to drop since the program started;
    // what was lost since the last look is said once, behind the status a
    // playback ends with (paused at the song's end, stopped).
    const std::uint64_t lost = m_sequencer->lostMessages();
    // With 5 seen and 8 now, the text names 3 lost messages.
    if (lost > m_lostMessagesSeen) {
        m_statusLabel->setText(text(m_statusId) + QStringLiteral(" – ") +
                               text(strLostMessages).arg(lost - m_lostMessagesSeen));
    }
    // Moves on in either case, so the same losses are not told twice.
    m_lostMessagesSeen = lost;
}

void SequencerWindow::setStatus(int stringId)
{
    // Kept so that reportLostMessages can build its longer text from the plain status.
    m_statusId = stringId;
    m_statusLabel->setText(text(stringId));
}

QString SequencerWindow::statusText() const
{
    return m_statusLabel->text();
}

QString SequencerWindow::titleText() const
{
    return m_titleField->text();
}

QString SequencerWindow::copyrightText() const
{
    return m_copyrightField->text();
}

QString SequencerWindow::positionText() const
{
    return m_positionText->text();
}

void SequencerWindow::setTitleBar(const std::string& fileName)
{
    QString title = QString::fromLatin1(productName);
    if (!fileName.empty())
        title += QStringLiteral(" - ") + QString::fromStdString(fileName);
    setWindowTitle(title);
}

void SequencerWindow::stop()
{
    m_sequencer->stop();
    if (m_recording) {
        // The sequencer thread may still be storing the take: taking the
        // same track again waits until it has let go of it.
        m_sequencer->resetMidiTrackChunk(m_session->playedTrack());
        // Done once the track is free, since the take may have made the song longer.
        recomputeTotalLength();
        m_recording = false;
        writePositionText();
    }
    stoppedLook();
}

void SequencerWindow::record()
{
    if (m_session->hasType0Copy()) {
        m_context->dialogs.message(this, Severity::information, text(strErrorTitle),
                                   text(strRecordRefused), Buttons::ok);
        return;
    }
    m_sequencer->record();
    m_buttons.value(cmdPause)->setEnabled(true);
    m_buttons.value(cmdStop)->setEnabled(true);
    m_buttons.value(cmdPlay)->stopAnimation();
    m_buttons.value(cmdRewind)->stopAnimation();
    m_buttons.value(cmdForward)->stopAnimation();
    m_buttons.value(cmdRecord)->startAnimation();
    // stop() tests this to wait for the take; saving and converting call stop() when it is set.
    m_recording = true;
    setStatus(strRecording);
}

static QStringList midiFilters(const LanguageResources& resources)
{
    return {resources.string(strMidiFilter), resources.string(strAllFilter)};
}

void SequencerWindow::openFile()
{
    const QString chosen = m_context->dialogs.openFileName(
        this, m_actions.value(cmdOpen)->text().remove(QLatin1Char('&')),
        QString::fromStdString(m_midiDirectory), midiFilters(m_context->resources));
    if (chosen.isEmpty())
        return;
    command(cmdStoppedLook);
    const std::string name = chosen.toStdString();
    // Returns with the file still being read, so the folder is remembered even if the file proves
    // unreadable.
    load(name);
    m_midiDirectory = directoryOf(name);
}

void SequencerWindow::saveAs()
{
    // Starts at the present file if there is one, otherwise in the last folder used.
    const QString chosen = m_context->dialogs.saveFileName(
        this, m_actions.value(cmdSaveAs)->text().remove(QLatin1Char('&')),
        QString::fromStdString(m_fileName.empty() ? m_midiDirectory : m_fileName),
        midiFilters(m_context->resources));
    if (chosen.isEmpty())
        return;
    const std::string name = chosen.toStdString();
    if (save(name))
        m_midiDirectory = directoryOf(name);
}

bool SequencerWindow::save(const std::string& fileName)
{
    // A take still being stored is ended first, so that the file holds it
    // and nothing writes into the song while it is written.
    if (m_recording)
        stop();
    try {
        FileIO file(fileName, FileIO::modeWrite);
        file << m_session->song();
        // Inside the try block, so that a failure at the end of the transfer is reported like one
        // during the writing.
        file.endTransfer();
    } catch (const Exception& failure) {
        const int reason = failure.number() == 903   ? strCannotCreate
                           : failure.number() == 902 ? strCannotWrite
                                                     : strErrorNumber;
        QString why = text(reason);
        // A reason need not carry a number, and arg() on a text without a place marker logs a
        // warning.
        if (why.contains(QStringLiteral("%1")))
            why = why.arg(failure.number());
        showError(text(strSaveFailed).arg(QString::fromStdString(fileName), why));
        return false;
    }
    // Reached only when the write raised no exception, so a failed one leaves name, title bar and
    // recall list alone.
    m_fileName = fileName;
    // The file now holds a song written here, so saving to it at the end is allowed again.
    m_unreadableFile.clear();
    setTitleBar(m_fileName);
    m_recall->add(m_fileName);
    updateRecallMenu();
    refreshSongDisplay();
    setStatus(strSaved);
    return true;
}

void SequencerWindow::toggleToolBar()
{
    auto toolbar =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readToolbar(); });
    if (toolbar.shown)
        m_toolBar->hide();
    else
        m_toolBar->show();
    toolbar.shown = !toolbar.shown;
    try {
        SettingsProfile(m_context->iniFileName).writeToolbar(toolbar);
    } catch (const tf::profile::ProfileError&) {
        // The tool bar still changes; only the next start does not know.
    }
    m_actions.value(cmdToolBar)->setChecked(toolbar.shown);
}

void SequencerWindow::resetWindowPositions()
{
    if (m_context->dialogs.message(this, Severity::question, text(strQuestionTitle),
                                   text(strConfirmReset), Buttons::yesNo) != Reply::yes)
        return;
    try {
        SettingsProfile(m_context->iniFileName).resetWindowPositions();
    } catch (const tf::profile::ProfileError& failure) {
        showError(QString::fromStdString(failure.what()));
    }
}

void SequencerWindow::showHelp(const QUrl& page)
{
    m_context->dialogs.showHelp(*m_context->helpWindow, page);
}

void SequencerWindow::showProductInformation()
{
    QStringList lines;
    for (int id = strProductTitle + 1; id <= strProductLast; ++id)
        lines << text(id);
    m_context->dialogs.productInformation(this, text(strProductTitle), lines);
}

void SequencerWindow::showSettings()
{
    // The devices page lists the devices there are now, which may differ
    // from those at start-up.
    try {
        m_context->sequencerInfo.reset(m_sequencer->getSequencerInfo());
    } catch (const Exception&) {
        // The list of the last connection stays.
    }
    {
        // The block ends the notebook's life before reconnectSequencer can replace the device list
        // in the context it was given.
        SettingsNotebook notebook(*m_context, this);
        // The answer is not used: finish() and the steps below run however the notebook was
        // closed.
        m_context->dialogs.runModal(notebook);
        notebook.finish();
    }
    // The file dialogs open in the folders just chosen.
    const auto directories =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readDirectories(); });
    m_midiDirectory = directories.midi;
    m_wavDirectory = directories.wav;
    applyVoiceSettings();
    reconnectSequencer(false);
}

// ---------------------------------------------------------------- voice

namespace {

constexpr const char* vocabularyName = "Sequencer";

// Runs one voice step; a failure ends it where it stands, without a word to
// the user: the program works on without voice control.
template <class Step> void silently(Step&& step)
{
    // Swallows just these two kinds, of which the profile's can come from reading the settings;
    // other exceptions pass on.
    try {
        step();
    } catch (const tf::ui::UiException&) {
    } catch (const tf::profile::ProfileError&) {
    }
}

} // namespace

void SequencerWindow::readVoiceSettings()
{
    // Reads the profile directly, so a failure throws and the surrounding silently() ends the
    // whole step.
    const auto voice = SettingsProfile(m_context->iniFileName).readVoice();
    m_voiceOn = voice.open != 0;
    for (std::size_t i = 0; i < m_voiceWords.size(); ++i)
        m_voiceWords[i] = QString::fromStdString(voice.words[i]);
}

void SequencerWindow::defineVoiceVocabulary()
{
    const QString name = QString::fromLatin1(vocabularyName);
    // Hands over the words in the order of m_voiceWords, which wordRecognized relies on.
    defineVocabular(name, static_cast<unsigned long>(m_voiceWords.size()), m_voiceWords.data());
    enableVocabular(name, 1);
}

void SequencerWindow::activateVoice()
{
    silently([this] {
        readVoiceSettings();
        if (!m_voiceOn)
            return;
        // Each step needs the one before: an open engine, then words, then recognition. A throw
        // leaves the later ones undone.
        openEngine();
        defineVoiceVocabulary();
        startRecognition();
    });
}

void SequencerWindow::deactivateVoice()
{
    silently([this] {
        const QString name = QString::fromLatin1(vocabularyName);
        disableVocabular(name, 1);
        undefineVocabular(name);
        closeEngine();
    });
}

void SequencerWindow::applyVoiceSettings()
{
    silently([this] {
        readVoiceSettings();
        if (!m_voiceOn && isOpen()) {
            deactivateVoice();
            return;
        }
        if (m_voiceOn && !isOpen()) {
            activateVoice();
            return;
        }
        // No change between on and off: the vocabulary is dropped and defined again under the same
        // name, so that edited words take effect.
        const QString name = QString::fromLatin1(vocabularyName);
        disableVocabular(name, 1);
        undefineVocabular(name);
        defineVoiceVocabulary();
    });
}

void SequencerWindow::wordRecognized(const QString& word)
{
    // The words in the order of their commands; the first equal word whose
    // command can be given now posts it.
    const auto enabled = [this](int id) {
        const TransportButton* button = m_buttons.value(id);
        return button != nullptr && button->isEnabled();
    };
    const bool canPlay = m_sequencer && m_sequencer->canPlay() != 0;
    const bool canRecord = m_sequencer && m_sequencer->canRecord() != 0;
    // Position i here belongs to m_voiceWords[i], so neither order may change alone. The second
    // value tells whether the command can be given now.
    const std::array<std::pair<int, bool>, 8> commands{{
        {cmdPlay, canPlay},
        {cmdRecord, canRecord},
        {cmdPause, true},
        {cmdStop, true},
        {cmdForward, true},
        {cmdRewind, true},
        {cmdNextPiece, enabled(cmdNextPiece)},
        {cmdPreviousPiece, enabled(cmdPreviousPiece)},
    }};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // If one word stands for both play and record and playback is not possible, the loop goes
        // on to record.
        if (word != m_voiceWords[i] || !commands[i].second)
            continue;
        m_voiceCommands.append(commands[i].first);
        postCommand(commands[i].first);
        return;
    }
}

void SequencerWindow::loadRecalled(int index)
{
    command(cmdStoppedLook);
    try {
        // entry() may refuse the index, since command() tests it against the list's maximum and
        // not its present length.
        load(m_recall->entry(static_cast<std::size_t>(index)));
    } catch (const tf::session::InvalidRequest& failure) {
        showError(QString::fromUtf8(failure.what()));
    }
}

void SequencerWindow::updateRecallMenu()
{
    m_recallMenu->clear();
    const auto& entries = m_recall->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int id = cmdRecallFirst + int(i);
        // The number goes in before the path, so a "%1" inside a path is not replaced. Ampersands
        // are doubled to show as themselves: "/a&b.mid" at index 0 becomes "&0 - /a&&b.mid", with
        // 0 as the mnemonic.
        QString label = QStringLiteral("&%1 - %2")
                            .arg(i)
                            .arg(QString::fromStdString(entries[i])
                                     .replace(QLatin1Char('&'), QStringLiteral("&&")));
        auto* action = m_recallMenu->addAction(label);
        action->setObjectName(QStringLiteral("action%1").arg(id));
        connect(action, &QAction::triggered, this, [this, id] { command(id); });
    }
    m_recallMenu->setEnabled(!entries.empty());
}

void SequencerWindow::stepPiece(bool forward)
{
    // A running take is ended on the piece it belongs to, before the session moves on.
    command(cmdStop);
    if (forward)
        m_session->nextPiece();
    else
        m_session->previousPiece();
    // The old track is taken away before the new one is set; the raised generation then turns a
    // queued end of the previous piece into a stale one.
    m_sequencer->unsetMidiTrackChunk();
    m_sequencer->setMidiTrackChunk(m_session->playedTrack());
    m_sequencer->setDivision(m_session->division());
    m_sequencerTrack.store(++m_trackGeneration);
    refreshSongDisplay();
}

void SequencerWindow::refreshSongDisplay()
{
    const unsigned short format = m_session->format();
    if (m_saveAsMenu != nullptr) {
        // Format 0 gives 118 (convert and save), 1 gives 119 and 2 gives 120; a higher number is
        // treated as 2.
        const int defaultId = cmdConvertSaveAs + std::min<int>(format, 2);
        m_saveAsMenu->setDefaultAction(m_actions.value(defaultId));
    }
    m_actions.value(cmdSaveAsFormat1)->setEnabled(format == 1);
    m_actions.value(cmdSaveAsFormat2)->setEnabled(format == 2);
    // Format 0 is the target of the conversion, so such a song has nothing to convert.
    m_actions.value(cmdConvert)->setEnabled(format != 0);

    recomputeTotalLength();
    m_titleField->setText(tf::app::decodeMidiText(m_session->title()));
    m_copyrightField->setText(tf::app::decodeMidiText(m_session->copyright()));
    // setText leaves the cursor at the end, which would show the tail of a long title.
    m_titleField->setCursorPosition(0);
    m_copyrightField->setCursorPosition(0);
    // wordRecognized reads these two states as well, so they also decide which spoken commands
    // count.
    m_buttons.value(cmdNextPiece)->setEnabled(m_session->hasNextPiece());
    m_buttons.value(cmdPreviousPiece)->setEnabled(m_session->hasPreviousPiece());
    m_recording = false;
    writePositionText();
}

// ------------------------------------------------------------------ workers

void SequencerWindow::load(const std::string& fileName)
{
    setStatus(strLoading);
    m_fileName = fileName;
    // The job captures copies and not the window, because it runs on a worker thread while the
    // window goes on.
    startWork(Work::load, [fileName, autoSave = m_autoSave] {
        SongResult result;
        result.fileName = fileName;
        auto song = std::make_unique<Midi>();
        try {
            FileIO file(fileName, FileIO::modeRead);
            file >> *song;
            result.session = std::make_unique<SongSession>(SongSession::of(std::move(song)));
        } catch (const Exception& failure) {
            result.failed = true;
            result.errorNumber = failure.number();
        } catch (const std::bad_alloc&) {
            result.failed = true; // a file that claims more than memory holds
        }
        if (result.failed) {
            // The window needs a song in any case: an unreadable file leaves an empty one in its
            // place.
            result.session = std::make_unique<SongSession>(SongSession::empty());
            if (result.errorNumber == tf::midi::errTimeCodeDivision)
                result.messages.push_back(strTimeCodeFile);
            if (!autoSave)
                result.messages.push_back(strUnreadableFile);
        }
        return result;
    });
}

void SequencerWindow::startNewSong()
{
    startWork(Work::newSong, [] {
        SongResult result;
        result.session = std::make_unique<SongSession>(SongSession::empty());
        return result;
    });
}

void SequencerWindow::convertToType0(bool thenSaveAs)
{
    if (m_session->format() != 0) {
        if (m_recording)
            stop();
        // The worker reads the song through its own reference: a result
        // applied meanwhile cannot free it under the worker.
        std::shared_ptr<const SongSession> source = m_session;
        startWork(Work::convert, [source] {
            SongResult result;
            result.session =
                std::make_unique<SongSession>(SongSession::convertedToType0(source->song()));
            return result;
        });
        command(cmdStoppedLook);
    }
    // The converted song is saved once it has arrived (see applySongResult);
    // a format-0 song is saved as it is.
    if (thenSaveAs) {
        // startWork above has raised the count, so after a conversion was started the wish is
        // noted for later; with no work under way the dialog opens now.
        if (m_waitCount > 0)
            m_saveAsAfterWork = true;
        else
            saveAs();
    }
}

void SequencerWindow::importWav()
{
    setStatus(strWavImporting);
    const QString chosen = m_context->dialogs.openFileName(
        this, m_actions.value(cmdWavImport)->text().remove(QLatin1Char('&')),
        QString::fromStdString(m_wavDirectory), {text(strWavFilter), text(strAllFilter)});
    if (chosen.isEmpty())
        return;
    const std::string name = chosen.toStdString();
    m_wavDirectory = directoryOf(name);
    auto settings =
        readOrDefaults([&] { return SettingsProfile(m_context->iniFileName).readWavImport(); });
    WavImportDialog dialog(settings, m_context->resources, *m_context->helpWindow,
                           m_context->dialogs, this);
    if (!m_context->dialogs.runModal(dialog))
        return;
    try {
        SettingsProfile(m_context->iniFileName).writeWavImport(settings);
    } catch (const tf::profile::ProfileError&) {
        // The import still takes the settings; only the next one does not.
    }
    // The imported song has no MIDI file yet, so a save asks for a name and does not write over
    // the old one.
    m_fileName.clear();
    startWork(Work::wavImport, [name, settings] {
        SongResult result;
        auto imported = tf::wavimport::importWavFile(name, settings);
        result.messages = imported.messages;
        result.failed = !imported.succeeded();
        result.session = std::make_unique<SongSession>(SongSession::of(std::move(imported.song)));
        return result;
    });
    setTitleBar({});
}

// The way of every requested song into the window: the job runs on a worker, its result travels in
// a shared pointer, and applySongResult receives it together with the generation it was started
// under. The count raised by beginWait is taken back by endWait there, even if the result is
// dropped.
void SequencerWindow::startWork(Work work, std::function<SongResult()> job)
{
    const std::uint64_t generation = ++m_workGeneration;
    beginWait();
    m_workers.start([this, generation, work, job = std::move(job)] {
        // A shared pointer keeps the posted function copyable although SongResult holds a
        // unique_ptr.
        auto result = std::make_shared<SongResult>(job());
        m_mailbox->post([this, generation, work, result] {
            applySongResult(generation, work, std::move(*result));
        });
    });
}

// Takes a finished song over. The sequencer gets the new track first, then the old song may be
// freed, and then the display is renewed. Two loads in quick succession have, for example,
// generations 1 and 2; when the first result arrives, 1 no longer equals the current 2 and it is
// dropped.
void SequencerWindow::applySongResult(std::uint64_t generation, Work work, SongResult result)
{
    // Comes before the generation test, because a replaced job raised the count too.
    endWait();
    // A later request has replaced this one: its song is not shown.
    if (generation != m_workGeneration)
        return;

    auto session = std::shared_ptr<SongSession>(std::move(result.session));
    if (work == Work::load)
        setTitleBar(result.fileName);
    handOver(*session);
    // The sequencer plays the new track now; the old song goes here, or
    // with the last worker still reading it.
    m_session = std::move(session);
    command(cmdStoppedLook);

    if (work == Work::load) {
        std::error_code error;
        // Set just for a file that is there but could not be read; windowEnd then does not save
        // over it. exists() with an error code does not throw, and a file it cannot check counts
        // as absent.
        m_unreadableFile = result.failed && std::filesystem::exists(result.fileName, error)
                               ? result.fileName
                               : std::string();
        m_recall->add(result.fileName);
        updateRecallMenu();
    }
    refreshSongDisplay();
    // Replaces the stopped status that cmdStoppedLook has set above.
    setStatus(work == Work::load        ? strLoaded
              : work == Work::wavImport ? strWavImported
                                        : strStopped);

    for (int id : result.messages) {
        // The boxes are modal and let events through while they are open, so they come after the
        // song and its display are complete.
        m_context->dialogs.message(this, Severity::warning, text(strErrorTitle), text(id),
                                   Buttons::ok);
    }
    // Posted, so that playing starts after this method is through.
    if (work == Work::load && m_openPlay && !result.failed)
        postCommand(cmdPlay);
    if (work == Work::convert && m_saveAsAfterWork) {
        // Cleared before the dialog opens, so that one request leads to one save.
        m_saveAsAfterWork = false;
        saveAs();
    }
}

void SequencerWindow::handOver(SongSession& session)
{
    if (m_sequencer->threadRunning())
        m_sequencer->resetMidiTrackChunk(session.playedTrack());
    if (!m_sequencer->threadRunning()) {
        // No thread took the track (none ran, or it ended meanwhile, for
        // example on a device error): it is joined, so that nothing of it
        // touches the old track any more, and a new one starts on this track.
        m_sequencer->waitForThreadEnd();
        m_sequencer->setMidiTrackChunk(session.playedTrack());
    }
    m_sequencer->setDivision(session.division());
    // The window thread compares with m_trackGeneration; the copy stored here is what endReached
    // reads on the sequencer's thread.
    m_sequencerTrack.store(++m_trackGeneration);
}

void SequencerWindow::beginWait()
{
    // Two overlapping jobs count 0, 1, 2 and back. Just the step from 0 sets the cursor and the
    // return to 0 restores it, because Qt stacks override cursors.
    if (m_waitCount++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void SequencerWindow::endWait()
{
    if (m_waitCount > 0 && --m_waitCount == 0)
        QApplication::restoreOverrideCursor();
}

// -------------------------------------------------------------- drag and drop

bool SequencerWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!droppedMidiFiles(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Handled here in either case: the event does not reach the widget below, which might take
        // the file name as text.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = droppedMidiFiles(drop->mimeData());
        if (files.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Of several dropped files the last one is loaded.
        load(files.back().toStdString());
        return true;
    }
    default:
        return ProfileFrame::eventFilter(watched, event);
    }
}

// ------------------------------------------------------------------ the end

void SequencerWindow::closeEvent(QCloseEvent* event)
{
    // Taken first, while the window still has its real geometry and state.
    storeGeometry();
    windowEnd();
    event->accept();
}

void SequencerWindow::windowEnd()
{
    // Close events can come more than once; the saving and the messages must not. The destructor
    // reads the flag to see whether the sequencer's thread has already been ended.
    if (m_ended)
        return;
    m_ended = true;
    // A song still being built is not waited for: its result is dropped.
    m_workGeneration++;
    if (m_autoSave && !m_fileName.empty()) {
        // The window shows an empty song for a file it could not read. Saving that would wipe the
        // file, so the user is told instead.
        if (!m_unreadableFile.empty() && m_unreadableFile == m_fileName) {
            m_context->dialogs.message(
                this, Severity::warning, text(strErrorTitle),
                text(strAutoSaveSkipped).arg(QString::fromStdString(m_fileName)), Buttons::ok);
        } else {
            // Runs while the sequencer still has its track, as save() may have to stop a
            // recording.
            save(m_fileName);
        }
    }
    try {
        SettingsProfile(m_context->iniFileName).writePlaybackModes({m_openPlay, m_playOpen});
        m_recall->store();
    } catch (const tf::profile::ProfileError&) {
        // Nothing to tell at the end; the next start takes the defaults.
    }
    // The same steps as in the destructor, which then skips them: the track is withdrawn, the
    // thread ended, and after that the voice engine closed.
    m_sequencer->unsetMidiTrackChunk();
    m_sequencer->waitForThreadEnd();
    deactivateVoice();
    m_positionThrottle.stop();
    if (m_context->helpWindow)
        m_context->helpWindow->close();
}

void SequencerWindow::showError(const QString& message)
{
    m_context->dialogs.message(this, Severity::error, text(strErrorTitle), message, Buttons::ok);
}
