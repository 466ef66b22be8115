#pragma once

#include <QString>
#include <QWidget>

class AppContext;
class QGridLayout;
class QPushButton;
class SettingsNotebook;

// One page of the settings notebook: a grid of controls placed by (column,
// row), its tab text (string `resourceId`), its help panel and the buttons
// Default, Undo and Help. The notebook calls apply() on every page when it
// closes; Default and Undo only change the controls.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    enum ButtonId { undoButton = 20, defaultButton = 21, helpButton = 22 };

    SettingsPage(int resourceId, int helpPanel, AppContext& context, SettingsNotebook& notebook);

    int resourceId() const noexcept { return m_resourceId; }
    int helpPanel() const noexcept { return m_helpPanel; }

    // Writes the page's group of settings.
    virtual void apply() = 0;
    // Button 21: the program's defaults into the controls.
    virtual void resetToDefaults() {}
    // Button 20: the stored settings into the controls again.
    virtual void undoChanges() {}
    // Button 22: the page's help panel, when this page is the one shown.
    void help();

    // A button of the page by id; nullptr when the page has none.
    QPushButton* button(int id) const;

protected:
    AppContext& context() const noexcept { return m_context; }
    QString text(int id) const;
    // Puts the widget in the cell (column, row), spanning `columns` columns.
    void place(QWidget* widget, int column, int row, int columns = 1);
    // Keeps an empty row between controls.
    void addGap(int row);
    // A push button labelled with string `id`, in the cell (column, row).
    QPushButton* addButton(int id, int column, int row);
    // The buttons stand in the page's last row, at its foot: the row above
    // them takes the height left over.
    // The three common buttons in one row, columns 2, 3 and 4.
    void addCommonButtons(int row);
    // Only Help, in the cell (column, row).
    void addHelpButton(int column, int row);

private:
    int m_resourceId;
    int m_helpPanel;
    AppContext& m_context;
    SettingsNotebook& m_notebook;
    QGridLayout* m_grid;
};
