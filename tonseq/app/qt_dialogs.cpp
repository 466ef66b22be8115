/*
 * Answers the program's requests to a person with real Qt dialogs. Each call but showHelp returns
 * only after the person has answered, and Qt goes on delivering timers and queued calls meanwhile,
 * so callers must expect their state to change across such a call. The message box and the product
 * information live on the stack and own the widgets put into them. Help is different: the window
 * belongs to the caller and stays open.
 */
#include "qt_dialogs.hpp"

#include "help_window.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

using tf::app::Buttons;
using tf::app::Reply;
using tf::app::Severity;

QString QtDialogs::openFileName(QWidget* owner, const QString& title, const QString& directory,
                                const QStringList& filters)
{
    // Qt takes several name filters as one text separated by two semicolons.
    return QFileDialog::getOpenFileName(owner, title, directory,
                                        filters.join(QStringLiteral(";;")));
}

QString QtDialogs::saveFileName(QWidget* owner, const QString& title, const QString& directory,
                                const QStringList& filters)
{
    return QFileDialog::getSaveFileName(owner, title, directory,
                                        filters.join(QStringLiteral(";;")));
}

Reply QtDialogs::message(QWidget* owner, Severity severity, const QString& title,
                         const QString& text, Buttons buttons)
{
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(text);
    switch (severity) {
    case Severity::information:
        box.setIcon(QMessageBox::Information);
        break;
    case Severity::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Severity::error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Severity::question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case Buttons::ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::yesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter alone answers No, so a question is not confirmed by accident.
        box.setDefaultButton(QMessageBox::No);
        break;
    case Buttons::retryCancelIgnore:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Ignore);
        box.setDefaultButton(QMessageBox::Retry);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return Reply::ok;
    case QMessageBox::Yes:
        return Reply::yes;
    case QMessageBox::No:
        return Reply::no;
    case QMessageBox::Retry:
        return Reply::retry;
    case QMessageBox::Ignore:
        return Reply::ignore;
    // Reached by the Cancel button and by closing a retry box, since Qt takes Cancel as the escape
    // button. Closing an OK box counts as OK, and closing a yes-no box as No.
    default:
        return Reply::cancel;
    }
}

void QtDialogs::productInformation(QWidget* owner, const QString& title, const QStringList& lines)
{
    QDialog dialog(owner);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    if (!QApplication::windowIcon().isNull())
        layout->addWidget(icon);
    bool first = true;
    for (const QString& line : lines) {
        auto* label = new QLabel(line, &dialog);
        label->setAlignment(Qt::AlignHCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The first line serves as a heading: bold and a quarter larger, so 10 points become 12.5.
        if (first) {
            QFont font = label->font();
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 1.25);
            label->setFont(font);
            first = false;
        }
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // Holds the dialog at the size its contents need and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog.exec();
}

bool QtDialogs::runModal(QDialog& dialog)
{
    // Closing the window or pressing Escape rejects a QDialog by default, so both count as not
    // confirmed.
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::showHelp(HelpWindow& window, const QUrl& page)
{
    window.showPage(page);
}
