#pragma once

#include "tonseq/wavimport/wav_import_settings.hpp"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QSpinBox;
class HelpWindow;
class LanguageResources;
namespace tf::app {
class Dialogs;
}

// The settings of a WAV import, asked for before each import: the reference
// tone and its frequency, the volume threshold, the speed, the shortest note
// and the range of tones. OK writes the controls into the caller's record;
// Cancel and closing leave it as it was.
class WavImportDialog : public QDialog {
    Q_OBJECT
public:
    WavImportDialog(WavImportSettings& settings, const LanguageResources& resources,
                    HelpWindow& help, tf::app::Dialogs& dialogs, QWidget* owner);

    // The 128 note names, in note order: the pitch-class names of strings
    // 1138..1149, upper case with 3 - octave appended below octave 3, upper
    // case in octave 3, with octave - 4 appended above octave 4.
    static QStringList noteNames(const LanguageResources& resources);

    QComboBox* toneBox(int id) const;
    QSpinBox* spinBox(int id) const;
    QComboBox* shortestNoteBox() const { return m_shortestNote; }

    void accept() override;

private:
    void readControls();

    WavImportSettings& m_settings;
    HelpWindow& m_help;
    tf::app::Dialogs& m_dialogs;
    const LanguageResources& m_resources;
    QStringList m_names;
    QComboBox* m_referenceTone;
    QComboBox* m_lowestTone;
    QComboBox* m_highestTone;
    QSpinBox* m_referenceFrequency;
    QSpinBox* m_volume;
    QSpinBox* m_speed;
    QComboBox* m_shortestNote;
};
