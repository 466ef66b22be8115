/*
 * Shows the language's help pages in a top-level window of its own: a row of tool buttons above a
 * text browser. Two buttons move through the browser's history; the other two take an address from
 * the language resources and go through showPage, the same way a request from outside takes. The
 * window keeps a reference to the resources and asks them again at each click, so they must
 * outlive it.
 */
#include "help_window.hpp"

#include "language_resources.hpp"

#include <QHBoxLayout>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

HelpWindow::HelpWindow(const LanguageResources& resources, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), m_resources(resources), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(resources.string(244));
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({resources.helpRoot()});

    auto* bar = new QHBoxLayout;
    auto addButton = [&](QStyle::StandardPixmap icon, const QString& tip, auto action) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, action);
        bar->addWidget(button);
        return button;
    };
    auto* back =
        addButton(QStyle::SP_ArrowBack, resources.string(2244), [this] { m_browser->backward(); });
    auto* forward = addButton(QStyle::SP_ArrowForward, resources.string(2245),
                              [this] { m_browser->forward(); });
    addButton(QStyle::SP_DirHomeIcon, resources.string(2171),
              [this] { showPage(m_resources.helpContents()); });
    addButton(QStyle::SP_FileDialogContentsView, resources.string(2173),
              [this] { showPage(m_resources.helpIndex()); });
    bar->addStretch();
    // Nothing has been visited yet; the browser's signals below enable each button once there is a
    // page to go to.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(m_browser);
    resize(640, 520);
}

void HelpWindow::showPage(const QUrl& page)
{
    // An empty address keeps the page shown last, and the window still comes to the front.
    if (!page.isEmpty())
        m_browser->setSource(page);
    show();
    raise();
    activateWindow();
}

QUrl HelpWindow::currentPage() const
{
    return m_browser->source();
}
