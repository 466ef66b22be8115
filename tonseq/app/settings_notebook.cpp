/*
 * Builds the tabbed settings dialog and runs its closing sequence. The constructor creates the
 * pages through addPage, which also records them in m_pages, and then restores the stored
 * position. Closing goes through done, which calls finish before QDialog::done hides the window.
 * In finish the pages apply their settings, the position is stored, and the failures collected on
 * the way are shown in one message.
 */
#include "settings_notebook.hpp"

#include "app_context.hpp"
#include "dialogs.hpp"
#include "language_resources.hpp"
#include "profile_frame.hpp"
#include "settings_pages.hpp"

#include "tonseq/settings/settings_profile.hpp"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
enum : int { strErrorTitle = 242 };
}

// The title is read once, so restoring and storing the position use the same INI key even if the
// language setting changes while the window is open.
SettingsNotebook::SettingsNotebook(AppContext& context, QWidget* owner)
    : QDialog(owner), m_context(context), m_windowName(context.resources.string(titleId)),
      m_notebook(new QTabWidget(this))
{
    setObjectName(QStringLiteral("settingsNotebook"));
    setWindowTitle(m_windowName);
    m_notebook->setObjectName(QString::number(windowId));
    // Every tab in sight: the window is as wide as the tabs need.
    m_notebook->setUsesScrollButtons(false);
    // Room for a folder's path in the fields.
    m_notebook->setMinimumWidth(480);

    m_language = addPage<LanguagePage>();
    m_directories = addPage<DirectoriesPage>();
    m_voice = addPage<VoicePage>();
    m_devices = addPage<DevicesPage>();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(context.resources.string(closeButtonId), QDialogButtonBox::AcceptRole);
    close->setObjectName(QString::number(closeButtonId));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_notebook);
    layout->addWidget(buttons);

    // Comes last because adjustSize needs the pages and the button row in place to work out the
    // size.
    restorePosition();
}

template <class Page> Page* SettingsNotebook::addPage()
{
    auto* page = new Page(m_context, *this);
    m_notebook->addTab(page, m_context.resources.string(page->resourceId()));
    m_pages.push_back(page);
    return page;
}

SettingsPage* SettingsNotebook::currentPage() const
{
    return qobject_cast<SettingsPage*>(m_notebook->currentWidget());
}

void SettingsNotebook::done(int result)
{
    // However the window is closed (the button, Escape, the title bar), the
    // settings shown are the ones kept.
    finish();
    QDialog::done(result);
}

void SettingsNotebook::finish()
{
    if (m_finished)
        return;
    // Set before the pages are applied, so a call that arrives while this one is still running
    // returns at once.
    m_finished = true;
    QStringList failures;
    for (SettingsPage* page : m_pages) {
        // A ProfileError from one page doesn't stop the others: if the second of four fails, the
        // third and fourth are still applied and the message lists one failure.
        try {
            page->apply();
        } catch (const tf::profile::ProfileError& failure) {
            failures << QString::fromStdString(failure.what());
        }
    }
    storePosition();
    if (!failures.isEmpty()) {
        m_context.dialogs.message(this, tf::app::Severity::error,
                                  m_context.resources.string(strErrorTitle),
                                  failures.join(QLatin1Char('\n')), tf::app::Buttons::ok);
    }
}

void SettingsNotebook::restorePosition()
{
    adjustSize();
    try {
        const auto position =
            SettingsProfile(m_context.iniFileName).readWindowPosition(m_windowName.toStdString());
        // Only x and y are stored, so the current size completes the rectangle to be clamped.
        move(ProfileFrame::clampedToScreens(QRect(QPoint(position.x, position.y), size()))
                 .topLeft());
    } catch (const tf::profile::ProfileError&) {
        // First use: the window system places the window.
    }
}

void SettingsNotebook::storePosition()
{
    try {
        // x() and y() include the window frame, as move() expects, so the window doesn't drift
        // between openings.
        SettingsProfile(m_context.iniFileName)
            .writeWindowPosition(m_windowName.toStdString(), {x(), y()});
    } catch (const tf::profile::ProfileError&) {
        // The next opening places the window anew.
    }
}
