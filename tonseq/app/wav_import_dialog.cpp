#include "wav_import_dialog.hpp"

#include "dialogs.hpp"
#include "help_window.hpp"
#include "language_resources.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {

enum : int {
    idOk = 10,
    idCancel = 11,
    idHelp = 22,
    strTitle = 1120,
    strReferenceTone = 1121,
    strReferenceFrequency = 1122,
    strHertz = 1123,
    strVolume = 1124,
    strSpeed = 1125,
    strQuartersPerMinute = 1126,
    strShortestNote = 1127,
    strLowestTone = 1128,
    strHighestTone = 1129,
    boxReferenceTone = 1130,
    boxLowestTone = 1131,
    boxHighestTone = 1132,
    spinReferenceFrequency = 1133,
    spinVolume = 1134,
    spinSpeed = 1135,
    boxShortestNote = 1136,
    strFirstPitchClass = 1138,
    helpPanel = 16,
};

} // namespace

QStringList WavImportDialog::noteNames(const LanguageResources& resources)
{
    QStringList names;
    for (int note = 0; note < 128; ++note) {
        const int octave = note / 12;
        QString name = resources.string(strFirstPitchClass + note % 12);
        if (octave <= 3)
            name = name.toUpper();
        if (octave < 3)
            name += QString::number(3 - octave);
        if (octave > 4)
            name += QString::number(octave - 4);
        names << name;
    }
    return names;
}

WavImportDialog::WavImportDialog(WavImportSettings& settings, const LanguageResources& resources,
                                 HelpWindow& help, tf::app::Dialogs& dialogs, QWidget* owner)
    : QDialog(owner), m_settings(settings), m_help(help), m_dialogs(dialogs),
      m_resources(resources), m_names(noteNames(resources))
{
    setObjectName(QStringLiteral("wavImportDialog1000"));
    setWindowTitle(resources.string(strTitle));
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);

    auto label = [&](int id, QWidget* buddy) {
        auto* text = new QLabel(resources.string(id), this);
        text->setObjectName(QStringLiteral("label%1").arg(id));
        if (buddy != nullptr)
            text->setBuddy(buddy);
        return text;
    };
    auto toneBox = [&](int id, int selected) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("box%1").arg(id));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(m_names);
        box->setCurrentIndex(selected);
        box->setToolTip(resources.string(id));
        box->setMaxVisibleItems(16);
        return box;
    };
    auto spin = [&](int id, int maximum, int value) {
        auto* field = new QSpinBox(this);
        field->setObjectName(QStringLiteral("spin%1").arg(id));
        field->setRange(1, maximum);
        field->setValue(value);
        field->setToolTip(resources.string(id));
        field->setAlignment(Qt::AlignRight);
        return field;
    };
    m_referenceTone = toneBox(boxReferenceTone, settings.referenceTone);
    m_referenceFrequency = spin(spinReferenceFrequency, 2000, settings.referenceFrequency);
    m_volume = spin(spinVolume, 9999, settings.volume);
    m_speed = spin(spinSpeed, 999, settings.speed);
    m_shortestNote = new QComboBox(this);
    m_shortestNote->setObjectName(QStringLiteral("box%1").arg(boxShortestNote));
    m_shortestNote->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                              QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                              QStringLiteral("64")});
    m_shortestNote->setCurrentText(QString::number(settings.shortestNote));
    m_shortestNote->setToolTip(resources.string(boxShortestNote));
    m_lowestTone = toneBox(boxLowestTone, settings.lowestTone);
    m_highestTone = toneBox(boxHighestTone, settings.highestTone);

    // Columns 1 to 4 hold labels, fields and the texts after them; row 8 is
    // space above the buttons.
    grid->addWidget(label(strReferenceTone, m_referenceTone), 0, 0);
    grid->addWidget(m_referenceTone, 0, 1);
    grid->addWidget(label(strReferenceFrequency, m_referenceFrequency), 1, 0);
    grid->addWidget(m_referenceFrequency, 1, 1);
    grid->addWidget(label(strHertz, nullptr), 1, 2);
    grid->addWidget(label(strVolume, m_volume), 2, 0);
    grid->addWidget(m_volume, 2, 1);
    grid->addWidget(label(strSpeed, m_speed), 3, 0);
    grid->addWidget(m_speed, 3, 1);
    grid->addWidget(label(strQuartersPerMinute, nullptr), 3, 2, 1, 2);
    grid->addWidget(label(strShortestNote, m_shortestNote), 4, 0);
    grid->addWidget(m_shortestNote, 4, 1);
    grid->addWidget(label(strLowestTone, m_lowestTone), 5, 0);
    grid->addWidget(m_lowestTone, 5, 1);
    grid->addWidget(label(strHighestTone, m_highestTone), 6, 0);
    grid->addWidget(m_highestTone, 6, 1);
    grid->setRowMinimumHeight(7, 12);
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    // A nested layout gets no spacing of its own from every style: the
    // buttons would touch.
    buttons->setSpacing(8);
    buttons->addStretch();
    auto button = [&](int id) {
        auto* push = new QPushButton(resources.string(id), this);
        push->setObjectName(QStringLiteral("button%1").arg(id));
        buttons->addWidget(push);
        return push;
    };
    QPushButton* ok = button(idOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(button(idCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(idHelp), &QPushButton::clicked, this,
            [this] { m_dialogs.showHelp(m_help, m_resources.helpPanel(helpPanel)); });
    grid->addLayout(buttons, 8, 0, 1, 4);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QComboBox* WavImportDialog::toneBox(int id) const
{
    switch (id) {
    case boxReferenceTone:
        return m_referenceTone;
    case boxLowestTone:
        return m_lowestTone;
    case boxHighestTone:
        return m_highestTone;
    default:
        return nullptr;
    }
}

QSpinBox* WavImportDialog::spinBox(int id) const
{
    switch (id) {
    case spinReferenceFrequency:
        return m_referenceFrequency;
    case spinVolume:
        return m_volume;
    case spinSpeed:
        return m_speed;
    default:
        return nullptr;
    }
}

void WavImportDialog::accept()
{
    readControls();
    QDialog::accept();
}

void WavImportDialog::readControls()
{
    // A tone box whose text names no note keeps the setting it had.
    auto tone = [this](QComboBox* box, std::uint8_t& field) {
        const qsizetype index = m_names.indexOf(box->currentText());
        if (index >= 0)
            field = static_cast<std::uint8_t>(index);
    };
    tone(m_referenceTone, m_settings.referenceTone);
    tone(m_lowestTone, m_settings.lowestTone);
    tone(m_highestTone, m_settings.highestTone);
    m_settings.referenceFrequency = static_cast<std::uint16_t>(m_referenceFrequency->value());
    m_settings.volume = static_cast<std::uint16_t>(m_volume->value());
    m_settings.speed = static_cast<std::uint16_t>(m_speed->value());
    bool ok = false;
    const int shortest = m_shortestNote->currentText().toInt(&ok);
    if (ok && shortest > 0 && shortest <= 255)
        m_settings.shortestNote = static_cast<std::uint8_t>(shortest);
}
