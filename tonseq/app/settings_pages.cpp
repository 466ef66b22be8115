#include "settings_pages.hpp"

#include "app_context.hpp"
#include "dialogs.hpp"
#include "language_resources.hpp"

#include "tonseq/settings/device_choice.hpp"
#include "tonseq/settings/settings_profile.hpp"

#include "tfvt/uiexception.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QStandardPaths>

using tf::settings::readOrDefaults;

namespace {

enum : int { helpLanguage = 19, helpDirectories = 20, helpVoice = 22, helpDevices = 23 };
enum : int { strLanguageName = 1, strErrorTitle = 242 };

} // namespace

// ------------------------------------------------------------ language

LanguagePage::LanguagePage(AppContext& context, SettingsNotebook& notebook)
    : SettingsPage(pageId, helpLanguage, context, notebook)
{
    addLabel(promptId, 2, 2, 3);
    m_list = addControl<QListWidget>(listId, 2, 3, 3);
    addGap(4);
    m_nextStart = addLabel(nextStartId, 2, 5, 3);
    m_nextStart->hide();
    m_kept = addLabel(keptId, 2, 6, 3);
    m_kept->hide();
    addHelpButton(4, 8);

    fillList();
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { choose(); });
}

QStringList LanguagePage::languageFiles(const QStringList& directories)
{
    QStringList files;
    QSet<QString> names;
    for (const QString& directory : directories) {
        const QStringList found = QDir(directory).entryList(
            {QStringLiteral("tfsres*.rcc")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& name : found) {
            if (names.contains(name))
                continue;
            names.insert(name);
            files << QDir(directory).filePath(name);
        }
    }
    return files;
}

void LanguagePage::fillList()
{
    const auto stored = readOrDefaults(
        [&] { return SettingsProfile(context().iniFileName).readResourceLibrary(); });
    for (const QString& file : languageFiles(LanguageResources::searchDirectories())) {
        QString language;
        try {
            language = LanguageResources(file).string(strLanguageName);
        } catch (const tf::ui::UiException&) {
            break; // a file that is not a language library ends the list
        }
        const QFileInfo info(file);
        auto* entry =
            new QListWidgetItem(QStringLiteral("%1 (%2)").arg(language, info.fileName()), m_list);
        entry->setData(Qt::UserRole, info.completeBaseName());
        // The library of the next start is marked, without choosing it anew.
        if (info.completeBaseName() == QString::fromStdString(stored.name)) {
            const QSignalBlocker quiet(m_list);
            m_list->setCurrentItem(entry);
        }
    }
}

void LanguagePage::choose()
{
    const QListWidgetItem* entry = m_list->currentItem();
    if (entry == nullptr)
        return;
    m_nextStart->show();
    m_kept->show();
    try {
        SettingsProfile(context().iniFileName)
            .writeResourceLibrary({entry->data(Qt::UserRole).toString().toStdString()});
    } catch (const tf::profile::ProfileError& failure) {
        context().dialogs.message(this, tf::app::Severity::error, text(strErrorTitle),
                                  QString::fromStdString(failure.what()), tf::app::Buttons::ok);
    }
}

// ---------------------------------------------------------- directories

DirectoriesPage::DirectoriesPage(AppContext& context, SettingsNotebook& notebook)
    : SettingsPage(pageId, helpDirectories, context, notebook)
{
    addLabel(midiLabelId, 2, 2, 3);
    m_midi = addField(fieldId, 2, 3, 3);
    addLabel(wavLabelId, 2, 4, 3);
    m_wav = addField(fieldId, 2, 5, 3);
    addCommonButtons(14);

    // Defaults first: a group that cannot be read leaves them standing.
    resetToDefaults();
    read();
}

QString DirectoriesPage::defaultDirectory()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return music.isEmpty() ? QDir::homePath() : QDir::toNativeSeparators(music);
}

void DirectoriesPage::read()
{
    try {
        const auto directories = SettingsProfile(context().iniFileName).readDirectories();
        m_midi->setText(QString::fromStdString(directories.midi));
        m_wav->setText(QString::fromStdString(directories.wav));
    } catch (const tf::profile::ProfileError&) {
        // The fields keep what they show.
    }
}

void DirectoriesPage::resetToDefaults()
{
    m_midi->setText(defaultDirectory());
    m_wav->setText(defaultDirectory());
}

void DirectoriesPage::apply()
{
    SettingsProfile(context().iniFileName)
        .writeDirectories({m_midi->text().toStdString(), m_wav->text().toStdString()});
}

// ---------------------------------------------------------------- voice

VoicePage::VoicePage(AppContext& context, SettingsNotebook& notebook)
    : SettingsPage(pageId, helpVoice, context, notebook)
{
    m_switch = addControl<QCheckBox>(switchId, 2, 1, 3, text(switchId));
    addGap(2);
    for (int i = 0; i < static_cast<int>(m_words.size()); ++i) {
        addLabel(firstLabelId + i, 2, 3 + i, 1, Wrap::no);
        m_words[static_cast<std::size_t>(i)] = addField(firstWordId + i, 3, 3 + i, 2);
    }
    addCommonButtons(12);

    connect(m_switch, &QCheckBox::toggled, this, [this] { enableWords(); });
    read();
}

void VoicePage::enableWords()
{
    for (QLineEdit* word : m_words)
        word->setEnabled(m_switch->isChecked());
}

void VoicePage::read()
{
    // A group that cannot be read shows voice control off and no words.
    const auto voice =
        readOrDefaults([&] { return SettingsProfile(context().iniFileName).readVoice(); });
    m_switch->setChecked(voice.open != 0);
    for (std::size_t i = 0; i < m_words.size(); ++i)
        m_words[i]->setText(QString::fromStdString(voice.words[i]));
    enableWords();
}

void VoicePage::resetToDefaults()
{
    m_switch->setChecked(false);
    for (std::size_t i = 0; i < m_words.size(); ++i)
        m_words[i]->setText(text(firstWordId + static_cast<int>(i)));
    enableWords();
}

void VoicePage::apply()
{
    tf::settings::VoiceSettings voice;
    voice.open = m_switch->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < m_words.size(); ++i)
        voice.words[i] = m_words[i]->text().toStdString();
    SettingsProfile(context().iniFileName).writeVoice(voice);
}

// -------------------------------------------------------------- devices

DevicesPage::DevicesPage(AppContext& context, SettingsNotebook& notebook)
    : SettingsPage(pageId, helpDevices, context, notebook)
{
    addLabel(playbackLabelId, 2, 2, 3);
    m_playback = addControl<QComboBox>(playbackListId, 2, 3, 3);
    addGap(4);
    addLabel(recordingLabelId, 2, 5, 3);
    m_recording = addControl<QComboBox>(recordingListId, 2, 6, 3);
    addGap(7);
    m_recordToPlay = addControl<QCheckBox>(recordToPlayId, 2, 8, 3, text(recordToPlayId));
    addCommonButtons(10);

    fillLists();
    read();
}

void DevicesPage::fillLists()
{
    const SequencerInfo* info = context().sequencerInfo.get();
    if (info == nullptr)
        return;
    for (int index = 0; index < info->instanceCount; ++index) {
        const SequencerInfo::Instance& instance = info->instances[index];
        const QString name = QString::fromStdString(instance.instanceName);
        if (instance.canReceive != 0)
            m_playback->addItem(name, index);
        if (instance.canSend != 0)
            m_recording->addItem(name, index);
    }
}

namespace {

// Selects the entry of the instance, or none.
void selectInstance(QComboBox& list, int instanceIndex)
{
    list.setCurrentIndex(instanceIndex < 0 ? -1 : list.findData(instanceIndex));
}

// The instance index of the selected entry, or -1.
int selectedInstance(const QComboBox& list)
{
    return list.currentIndex() < 0 ? -1 : list.currentData().toInt();
}

} // namespace

void DevicesPage::read()
{
    using tf::settings::DeviceRole;
    try {
        const auto stored = SettingsProfile(context().iniFileName).readDevices();
        // The stored choice as the list stands now: a device that moved in
        // the list since it was chosen is still the one shown.
        const SequencerInfo* info = context().sequencerInfo.get();
        const auto shown = [&](std::int32_t index, const std::string& name, DeviceRole role) {
            return info == nullptr ? -1 : tf::settings::chooseDeviceIndex(*info, index, name, role);
        };
        selectInstance(*m_playback,
                       shown(stored.playback, stored.playbackName, DeviceRole::playback));
        selectInstance(*m_recording,
                       shown(stored.recording, stored.recordingName, DeviceRole::recording));
        m_recordToPlay->setChecked(stored.recordToPlay != 0);
    } catch (const tf::profile::ProfileError&) {
        m_playback->setCurrentIndex(-1);
        m_recording->setCurrentIndex(-1);
        m_recordToPlay->setChecked(false);
    }
}

void DevicesPage::resetToDefaults()
{
    m_playback->setCurrentIndex(m_playback->count() > 0 ? 0 : -1);
    m_recording->setCurrentIndex(m_recording->count() > 0 ? 0 : -1);
    m_recordToPlay->setChecked(false);
}

void DevicesPage::apply()
{
    // No selection stores 0 and no name, so that no device is claimed by name.
    const SequencerInfo* info = context().sequencerInfo.get();
    const auto stored = [&](const QComboBox& list, std::int32_t& index, std::string& name) {
        const int selected = selectedInstance(list);
        index = selected < 0 ? 0 : selected;
        name = selected < 0 || info == nullptr ? std::string()
                                               : tf::settings::deviceNameAt(*info, selected);
    };
    tf::settings::DeviceSettings devices;
    stored(*m_playback, devices.playback, devices.playbackName);
    stored(*m_recording, devices.recording, devices.recordingName);
    devices.recordToPlay = m_recordToPlay->isChecked() ? 1 : 0;
    SettingsProfile(context().iniFileName).writeDevices(devices);
}
