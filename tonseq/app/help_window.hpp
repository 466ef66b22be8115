#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;
class LanguageResources;

// The help window: a browser over the language's help pages, with back,
// forward, contents and index. It stays open beside the main window.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(const LanguageResources& resources, QWidget* mainWindow);

    void showPage(const QUrl& page);
    QUrl currentPage() const;

private:
    const LanguageResources& m_resources;
    QTextBrowser* m_browser;
};
