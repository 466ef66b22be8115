#pragma once

#include <QString>
#include <QWidget>

#include <utility>

class AppContext;
class QGridLayout;
class QLabel;
class QLineEdit;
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
    // The most characters an input field of a page takes.
    static constexpr int maxLength = 260;

    SettingsPage(int resourceId, int helpPanel, AppContext& context, SettingsNotebook& notebook);

    int resourceId() const noexcept { return m_resourceId; }
    int helpPanel() const noexcept { return m_helpPanel; }

    // Writes the page's group of settings.
    virtual void apply() = 0;
    // Button 21: the program's defaults into the controls.
    virtual void resetToDefaults() {}
    // Button 20: the stored settings into the controls again.
    void undoChanges() { read(); }
    // Button 22: the page's help panel, when this page is the one shown.
    void help();

    // A button of the page by id; nullptr when the page has none.
    QPushButton* button(int id) const;

protected:
    // The page's stored group of settings into its controls; a group that
    // cannot be read leaves them as they are.
    virtual void read() {}
    AppContext& context() const noexcept { return m_context; }
    QString text(int id) const;
    // Puts the widget in the cell (column, row), spanning `columns` columns.
    void place(QWidget* widget, int column, int row, int columns = 1);
    // A new control of the page, its id as its object name, in the cell
    // (column, row) spanning `columns` columns. `args` go to the control's
    // constructor in front of the parent.
    template <class Control, class... Args>
    Control* addControl(int id, int column, int row, int columns, Args&&... args)
    {
        auto* control = new Control(std::forward<Args>(args)..., this);
        control->setObjectName(QString::number(id));
        place(control, column, row, columns);
        return control;
    }
    // Sentences wrap; the short labels in front of a field keep to one line.
    enum class Wrap { no, yes };
    // Label `id` showing string `id`.
    QLabel* addLabel(int id, int column, int row, int columns, Wrap wrap = Wrap::yes);
    // An input field taking at most `maxLength` characters.
    QLineEdit* addField(int id, int column, int row, int columns);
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
