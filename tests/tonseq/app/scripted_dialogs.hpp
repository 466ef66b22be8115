#pragma once

#include "dialogs.hpp"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

namespace tonseq_test {

// Answers for the person: file names and replies queued by the test, taken in
// order; what was shown is kept. An empty queue answers as a person who
// cancels (no file; Cancel, or No to a question, OK to a notice).
class ScriptedDialogs final : public tf::app::Dialogs {
public:
    struct Shown {
        tf::app::Severity severity;
        QString title;
        QString text;
        tf::app::Buttons buttons;
    };
    struct FileRequest {
        bool save;
        QString directory;
        QStringList filters;
    };

    std::deque<QString> fileAnswers;
    std::deque<tf::app::Reply> replies;
    std::vector<Shown> messages;
    std::vector<FileRequest> fileRequests;
    std::vector<QUrl> helpPages;
    std::vector<QStringList> productInformationShown;
    // Runs when a message is shown, before it is answered.
    std::function<void()> onMessage;
    // Answers a modal dialog of the program (it may change its controls and
    // call accept()); without it the person cancels.
    std::function<bool(QDialog&)> onModal;

    QString openFileName(QWidget*, const QString&, const QString& directory,
                         const QStringList& filters) override
    {
        return answerFile(false, directory, filters);
    }
    QString saveFileName(QWidget*, const QString&, const QString& directory,
                         const QStringList& filters) override
    {
        return answerFile(true, directory, filters);
    }
    tf::app::Reply message(QWidget*, tf::app::Severity severity, const QString& title,
                           const QString& text, tf::app::Buttons buttons) override
    {
        messages.push_back({severity, title, text, buttons});
        if (onMessage)
            onMessage();
        if (!replies.empty()) {
            const tf::app::Reply reply = replies.front();
            replies.pop_front();
            return reply;
        }
        switch (buttons) {
        case tf::app::Buttons::ok:
            return tf::app::Reply::ok;
        case tf::app::Buttons::yesNo:
            return tf::app::Reply::no;
        default:
            return tf::app::Reply::cancel;
        }
    }
    void productInformation(QWidget*, const QString& title, const QStringList& lines) override
    {
        productInformationShown.push_back(QStringList{title} + lines);
    }
    bool runModal(QDialog& dialog) override { return onModal ? onModal(dialog) : false; }
    void showHelp(HelpWindow&, const QUrl& page) override { helpPages.push_back(page); }

private:
    QString answerFile(bool save, const QString& directory, const QStringList& filters)
    {
        fileRequests.push_back({save, directory, filters});
        if (fileAnswers.empty())
            return {};
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
};

} // namespace tonseq_test
