/*
 * Gives the settings pages a common grid and the helpers that fill it with labels, fields, gaps
 * and buttons. Texts come from the language resources by numeric id, and button() finds a button
 * again by that id as its object name. The shared bottom row connects its buttons to
 * resetToDefaults, undoChanges and help.
 */
#include "settings_page.hpp"

#include "app_context.hpp"
#include "dialogs.hpp"
#include "language_resources.hpp"
#include "settings_notebook.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The controls sit in columns 2 to 4 and share the width evenly.
constexpr int firstColumn = 2;
constexpr int lastColumn = 4;
constexpr int gapHeight = 10;

} // namespace

SettingsPage::SettingsPage(int resourceId, int helpPanel, AppContext& context,
                           SettingsNotebook& notebook)
    : m_resourceId(resourceId), m_helpPanel(helpPanel), m_context(context), m_notebook(notebook),
      m_grid(new QGridLayout(this))
{
    setObjectName(QString::number(resourceId));
    m_grid->setContentsMargins(16, 16, 16, 12);
    for (int column = firstColumn; column <= lastColumn; ++column)
        m_grid->setColumnStretch(column, 1);
}

QString SettingsPage::text(int id) const
{
    return m_context.resources.string(id);
}

// Takes the column before the row, the reverse of QGridLayout::addWidget; the widget spans one
// row.
void SettingsPage::place(QWidget* widget, int column, int row, int columns)
{
    m_grid->addWidget(widget, row, column, 1, columns);
}

QLabel* SettingsPage::addLabel(int id, int column, int row, int columns, Wrap wrap)
{
    auto* made = addControl<QLabel>(id, column, row, columns, text(id));
    made->setWordWrap(wrap == Wrap::yes);
    return made;
}

QLineEdit* SettingsPage::addField(int id, int column, int row, int columns)
{
    auto* made = addControl<QLineEdit>(id, column, row, columns);
    made->setMaxLength(maxLength);
    return made;
}

void SettingsPage::addGap(int row)
{
    m_grid->setRowMinimumHeight(row, gapHeight);
}

QPushButton* SettingsPage::addButton(int id, int column, int row)
{
    auto* button = addControl<QPushButton>(id, column, row, 1, text(id));
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could click one
    // of them.
    button->setAutoDefault(false);
    return button;
}

// The row above the buttons becomes a stretching gap, so row must be at least 1. With row 9, row 8
// takes the spare height and the buttons sit in columns 2, 3 and 4 of row 9.
void SettingsPage::addCommonButtons(int row)
{
    addGap(row - 1);
    m_grid->setRowStretch(row - 1, 1);
    connect(addButton(defaultButton, 2, row), &QPushButton::clicked, this,
            [this] { resetToDefaults(); });
    connect(addButton(undoButton, 3, row), &QPushButton::clicked, this, [this] { undoChanges(); });
    addHelpButton(4, row);
}

void SettingsPage::addHelpButton(int column, int row)
{
    // A stretch of 0 means the gap isn't set up yet, as when a page adds only the help button.
    // After addCommonButtons it is already 1 and is left alone.
    if (m_grid->rowStretch(row - 1) == 0) {
        addGap(row - 1);
        m_grid->setRowStretch(row - 1, 1);
    }
    connect(addButton(helpButton, column, row), &QPushButton::clicked, this, [this] { help(); });
}

// Returns null when the page has no such button.
QPushButton* SettingsPage::button(int id) const
{
    return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void SettingsPage::help()
{
    // Every page hears the notebook's commands; only the page in front acts.
    if (m_notebook.currentPage() != this || !m_context.helpWindow)
        return;
    m_context.dialogs.showHelp(*m_context.helpWindow, m_context.resources.helpPanel(m_helpPanel));
}
