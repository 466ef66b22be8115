/*
 * Maps typed settings groups to keys of an INI profile and back. Readers fetch their keys one at a
 * time through readString and readInteger, while writers put a whole group into a single modify
 * call. The key strings are the file format: a reader and its writer must agree on them, and
 * renaming one cuts off the values already stored under it. Flags are written as 1 or 0, and any
 * non-zero number reads back as true.
 */
#include "tonseq/settings/settings_profile.hpp"

#include <initializer_list>
#include <stdexcept>
#include <utility>

using tf::profile::ProfileDocument;
using tf::profile::ProfileError;
namespace settings = tf::settings;

namespace {

// Applications and keys of the INI file.
constexpr std::string_view resourceApplication = "Resource Library";
constexpr std::string_view directoriesApplication = "Verzeichisse";
constexpr std::string_view recallApplication = "Recall";
constexpr std::string_view recallCountKey = "Anzahl";
constexpr std::string_view toolbarApplication = "Toolbar";
constexpr std::string_view devicesApplication = "RT-MIDI Device";
constexpr std::string_view playbackNameKey = "Abspielen Name";
constexpr std::string_view recordingNameKey = "Aufnehmen Name";
constexpr std::string_view modesApplication = "Öffnen-Abspielen-Öffnen";
constexpr std::string_view voiceApplication = "VoiceType";
constexpr std::string_view wavImportApplication = "WavImport";
// This key and positionXKey also serve as markers: resetWindowPositions takes an application that
// holds either one for a window's.
constexpr std::string_view widthKey = "Breite";
constexpr std::string_view positionXKey = "Position X";

constexpr std::string_view voiceOpenKey = "Öffnen";
// The position in this array ties a key to the same slot of VoiceSettings::words, for reading and
// writing alike. Reordering it would load stored words into other slots.
constexpr std::string_view voiceWordKeys[] = {"Abspielen",     "Aufnehmen",   "Pause",
                                              "Stopp",         "Vorspulen",   "Zurückspulen",
                                              "Nächster Satz", "Voriger Satz"};
// Both voice loops run to words.size() and index the key array with the same counter, so the two
// lengths must be equal. A changed order is not detected here.
static_assert(std::size(voiceWordKeys) ==
              std::tuple_size_v<decltype(settings::VoiceSettings::words)>);

using Entries = std::initializer_list<std::pair<std::string_view, std::string>>;

// Stores a group's keys, in the order given, in one replacement of the file.
void writeGroup(tf::profile::ProfileFile& profile, std::string_view application, Entries entries)
{
    profile.modify([&](ProfileDocument& document) {
        for (const auto& [key, value] : entries)
            document.set(application, key, value);
    });
}

std::string integer(std::int32_t value)
{
    return ProfileDocument::integerText(value);
}

std::string flag(bool value)
{
    return integer(value ? 1 : 0);
}

// Numbering starts at 0, so a list of three names uses "Name 0" to "Name 2" and the stored count
// is 3.
std::string recallKey(std::size_t index)
{
    return "Name " + std::to_string(index);
}

} // namespace

settings::ResourceLibrary SettingsProfile::readResourceLibrary() const
{
    return {readString("DateiName", resourceApplication)};
}

void SettingsProfile::writeResourceLibrary(const settings::ResourceLibrary& library)
{
    writeGroup(*this, resourceApplication, {{"DateiName", library.name}});
}

settings::DirectorySettings SettingsProfile::readDirectories() const
{
    return {readString("MIDI", directoriesApplication), readString("WAV", directoriesApplication)};
}

void SettingsProfile::writeDirectories(const settings::DirectorySettings& directories)
{
    writeGroup(*this, directoriesApplication,
               {{"MIDI", directories.midi}, {"WAV", directories.wav}});
}

// The window name itself is the application, so a window's size and position share one group of
// keys although they are read and written separately.
settings::WindowSize SettingsProfile::readWindowSize(std::string_view windowName) const
{
    // The values fill WindowSize by member order, not by name, so this order has to follow the
    // struct's declaration.
    return {readInteger(widthKey, windowName), readInteger("Höhe", windowName),
            readInteger("Minimized", windowName) != 0, readInteger("Maximized", windowName) != 0};
}

void SettingsProfile::writeWindowSize(std::string_view windowName, const settings::WindowSize& size)
{
    writeGroup(*this, windowName,
               {{widthKey, integer(size.width)},
                {"Höhe", integer(size.height)},
                {"Minimized", flag(size.minimized)},
                {"Maximized", flag(size.maximized)}});
}

settings::WindowPosition SettingsProfile::readWindowPosition(std::string_view windowName) const
{
    return {readInteger(positionXKey, windowName), readInteger("Position Y", windowName)};
}

void SettingsProfile::writeWindowPosition(std::string_view windowName,
                                          const settings::WindowPosition& position)
{
    writeGroup(*this, windowName,
               {{positionXKey, integer(position.x)}, {"Position Y", integer(position.y)}});
}

settings::RecallList SettingsProfile::readRecallList() const
{
    const std::int32_t count = readInteger(recallCountKey, recallApplication);
    // The count comes from the file and bounds the loop below, so it is checked before any name is
    // read. With the limit of five that writeRecallList reports, 0 to 5 pass and -1 or 6 throw; 0
    // gives an empty list.
    if (count < 0 || static_cast<std::size_t>(count) > settings::RecallList::maxEntries)
        throw ProfileError(ProfileError::Reason::badValue,
                           "recall list count " + std::to_string(count) + " out of range");
    settings::RecallList recall;
    for (std::size_t index = 0; index < static_cast<std::size_t>(count); ++index)
        recall.names.push_back(readString(recallKey(index), recallApplication));
    return recall;
}

void SettingsProfile::writeRecallList(const settings::RecallList& recall)
{
    // Tested before modify, so a list that is too long throws without the file being touched. It
    // also keeps a count that readRecallList would reject from being stored.
    if (recall.names.size() > settings::RecallList::maxEntries)
        throw std::length_error("a recall list holds at most five names");
    // The names first and the count last, as readers rely on.
    modify([&](ProfileDocument& document) {
        // Nothing is removed here: when a list shrinks from five names to two, this loop does not
        // touch "Name 2" to "Name 4". The reader stops at the count and does not look at them.
        for (std::size_t index = 0; index < recall.names.size(); ++index)
            document.set(recallApplication, recallKey(index), recall.names[index]);
        document.set(recallApplication, recallCountKey,
                     integer(static_cast<std::int32_t>(recall.names.size())));
    });
}

settings::ToolbarSettings SettingsProfile::readToolbar() const
{
    return {readInteger("Anzeigen", toolbarApplication) != 0};
}

void SettingsProfile::writeToolbar(const settings::ToolbarSettings& toolbar)
{
    writeGroup(*this, toolbarApplication, {{"Anzeigen", flag(toolbar.shown)}});
}

settings::VoiceSettings SettingsProfile::readVoice() const
{
    settings::VoiceSettings voice;
    // Kept as a plain integer rather than reduced to 0 or 1 as the flags are, so the number
    // written by writeVoice comes back unchanged.
    voice.open = readInteger(voiceOpenKey, voiceApplication);
    for (std::size_t i = 0; i < voice.words.size(); ++i)
        voice.words[i] = readString(voiceWordKeys[i], voiceApplication);
    return voice;
}

void SettingsProfile::writeVoice(const settings::VoiceSettings& voice)
{
    // An initializer list cannot be filled in a loop, so the array of keys goes to modify directly
    // instead of through writeGroup. The open value and the words still land in one replacement.
    modify([&](ProfileDocument& document) {
        document.set(voiceApplication, voiceOpenKey, integer(voice.open));
        for (std::size_t i = 0; i < voice.words.size(); ++i)
            document.set(voiceApplication, voiceWordKeys[i], voice.words[i]);
    });
}

settings::DeviceSettings SettingsProfile::readDevices() const
{
    // The two name keys may be absent, as in a profile that holds only device numbers. That is
    // turned into an empty name, for which chooseDeviceIndex goes by the number alone. The three
    // integer keys have no such fallback here.
    const auto nameOf = [this](std::string_view key) {
        return containsKey(key, devicesApplication) ? readString(key, devicesApplication)
                                                    : std::string();
    };
    return {readInteger("Abspielen", devicesApplication),
            readInteger("Aufnehmen", devicesApplication),
            readInteger("recordToPlay", devicesApplication), nameOf(playbackNameKey),
            nameOf(recordingNameKey)};
}

void SettingsProfile::writeDevices(const settings::DeviceSettings& devices)
{
    writeGroup(*this, devicesApplication,
               {{"Abspielen", integer(devices.playback)},
                {"Aufnehmen", integer(devices.recording)},
                {"recordToPlay", integer(devices.recordToPlay)},
                {playbackNameKey, devices.playbackName},
                {recordingNameKey, devices.recordingName}});
}

settings::PlaybackModes SettingsProfile::readPlaybackModes() const
{
    return {readInteger("Öffnen-Abspielen", modesApplication) != 0,
            readInteger("Abspielen-Öffnen", modesApplication) != 0};
}

void SettingsProfile::writePlaybackModes(const settings::PlaybackModes& modes)
{
    writeGroup(
        *this, modesApplication,
        {{"Öffnen-Abspielen", flag(modes.openPlay)}, {"Abspielen-Öffnen", flag(modes.playOpen)}});
}

WavImportSettings SettingsProfile::readWavImport() const
{
    const auto byte = [this](std::string_view key) {
        // Braced initialisation below does not accept narrowing from a wider integer, hence the
        // explicit cast. It keeps the low 8 bits: 69 stays 69, while 300 would become 44.
        return static_cast<std::uint8_t>(readInteger(key, wavImportApplication));
    };
    const auto word = [this](std::string_view key) {
        return static_cast<std::uint16_t>(readInteger(key, wavImportApplication));
    };
    // Braced initialisation reads the keys in this order.
    return WavImportSettings{byte("referenz Ton"), byte("tiefster Ton"),
                             byte("höchster Ton"), word("referenz Frequenz"),
                             word("Lautstärke"),   word("Geschwindigkeit"),
                             byte("kürzeste Note")};
}

void SettingsProfile::writeWavImport(const WavImportSettings& wav)
{
    // The 8-bit and 16-bit fields widen to 32 bits on the way into integer(), so note 69 is
    // handled as a number and not as a character.
    writeGroup(*this, wavImportApplication,
               {{"referenz Ton", integer(wav.referenceTone)},
                {"tiefster Ton", integer(wav.lowestTone)},
                {"höchster Ton", integer(wav.highestTone)},
                {"referenz Frequenz", integer(wav.referenceFrequency)},
                {"Lautstärke", integer(wav.volume)},
                {"Geschwindigkeit", integer(wav.speed)},
                {"kürzeste Note", integer(wav.shortestNote)}});
}

void SettingsProfile::resetWindowPositions()
{
    // Window names are not listed in this code, so windows are recognised by their keys. Either
    // key is enough, because a size may have been stored without a position or the other way
    // round. The application is dropped whole, so width, height and the minimized and maximized
    // flags go together with the position.
    modify([](ProfileDocument& document) {
        for (const std::string& application : document.applicationNames())
            if (document.find(application, widthKey) != nullptr ||
                document.find(application, positionXKey) != nullptr)
                document.removeApplication(application);
    });
}
