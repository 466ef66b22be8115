/*
 * Declares the Qt implementation of the Dialogs interface; it keeps no state, so one object can
 * serve several windows, and the owner passed with a request decides which window a box belongs
 * to.
 */
#pragma once

#include "dialogs.hpp"

// The dialogs a person answers: Qt's file dialogs and message boxes.
class QtDialogs final : public tf::app::Dialogs {
public:
    QString openFileName(QWidget* owner, const QString& title, const QString& directory,
                         const QStringList& filters) override;
    QString saveFileName(QWidget* owner, const QString& title, const QString& directory,
                         const QStringList& filters) override;
    tf::app::Reply message(QWidget* owner, tf::app::Severity severity, const QString& title,
                           const QString& text, tf::app::Buttons buttons) override;
    void productInformation(QWidget* owner, const QString& title,
                            const QStringList& lines) override;
    // The dialog stays the caller's and can be read for its values after this returns.
    bool runModal(QDialog& dialog) override;
    void showHelp(HelpWindow& window, const QUrl& page) override;
};
