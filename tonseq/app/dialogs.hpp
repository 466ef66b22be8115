#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QWidget;
class HelpWindow;

namespace tf::app {

// The answers of a message box, numbered as the program's answer codes.
enum class Reply : int { ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7 };

enum class Buttons { ok, yesNo, retryCancelIgnore };

enum class Severity { information, warning, error, question };

// Everything the program asks a person, or shows for a person to close: file
// dialogs, message boxes, the product information and the help window. The
// program uses Qt's dialogs; tests answer through a scripted double.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A file to read; empty when the person cancels. `filters` are Qt name
    // filters ("MIDI-Dateien (*.mid)"), the first one selected.
    virtual QString openFileName(QWidget* owner, const QString& title, const QString& directory,
                                 const QStringList& filters) = 0;
    // A file to write; empty when the person cancels.
    virtual QString saveFileName(QWidget* owner, const QString& title, const QString& directory,
                                 const QStringList& filters) = 0;
    virtual Reply message(QWidget* owner, Severity severity, const QString& title,
                          const QString& text, Buttons buttons) = 0;
    // A modal window with a title and lines of text.
    virtual void productInformation(QWidget* owner, const QString& title,
                                    const QStringList& lines) = 0;
    // Runs a dialog of the program modally; true when the person confirmed it.
    virtual bool runModal(QDialog& dialog) = 0;
    // Shows a page in the help window, which stays open beside the program.
    virtual void showHelp(HelpWindow& window, const QUrl& page) = 0;

protected:
    Dialogs() = default;
    Dialogs(const Dialogs&) = default;
    Dialogs& operator=(const Dialogs&) = default;
};

} // namespace tf::app
