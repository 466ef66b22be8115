/*
 * Restores a main window's size, state and position from a settings profile in the constructor and
 * writes them back in storeGeometry, each part only if its restore flag is set. The rectangle read
 * passes through clampedToScreens, so the screens present now decide where it ends up. Nothing in
 * this class calls storeGeometry; a derived window has to do so while its geometry is still valid.
 */
#include "profile_frame.hpp"

#include "tonseq/settings/settings_profile.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

using tf::settings::readOrDefaults;

ProfileFrame::ProfileFrame(std::string iniFileName, std::string windowName, int restoreFlags,
                           QWidget* parent)
    : QMainWindow(parent), m_iniFileName(std::move(iniFileName)),
      m_windowName(std::move(windowName)), m_restoreFlags(restoreFlags)
{
    restoreGeometryFromProfile();
}

void ProfileFrame::restoreGeometryFromProfile()
{
    // The current size stands in when just a position is stored, and the origin when just a size
    // is.
    QRect wanted(QPoint(0, 0), size());
    bool sizeRead = false;
    bool positionRead = false;
    Qt::WindowStates state = Qt::WindowNoState;
    if (m_restoreFlags & restoreSize) {
        const auto stored = readOrDefaults([&] {
            return std::optional(SettingsProfile(m_iniFileName).readWindowSize(m_windowName));
        });
        if (stored) {
            // Minimized wins when both flags are stored. The state counts even if the size beside
            // it is unusable.
            if (stored->minimized)
                state = Qt::WindowMinimized;
            else if (stored->maximized)
                state = Qt::WindowMaximized;
            if (stored->width > 0 && stored->height > 0) {
                wanted.setSize(QSize(stored->width, stored->height));
                sizeRead = true;
            }
        }
    }
    if (m_restoreFlags & restorePosition) {
        const auto stored = readOrDefaults([&] {
            return std::optional(SettingsProfile(m_iniFileName).readWindowPosition(m_windowName));
        });
        if (stored) {
            wanted.moveTopLeft(QPoint(stored->x, stored->y));
            positionRead = true;
        }
    }
    if (positionRead) {
        const QRect shown = clampedToScreens(wanted);
        // resize() also marks the window as explicitly sized (Qt::WA_Resized), which
        // SequencerWindow::buildClient checks before it picks a size of its own.
        resize(shown.size());
        move(shown.topLeft());
    } else if (sizeRead) {
        resize(clampedToScreens(wanted).size());
    }
    // Comes last, so that the rectangle set above becomes the normal geometry behind a maximized
    // or minimized window.
    if (state != Qt::WindowNoState)
        setWindowState(state);
}

QRect ProfileFrame::clampedToScreens(const QRect& wanted)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return wanted;
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : screens) {
        const QRect overlap = screen->availableGeometry().intersected(wanted);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        // Screens that do not touch the rectangle have area 0 and cannot win; of equal areas the
        // first stays.
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (best == nullptr)
        best = QGuiApplication::primaryScreen();
    const QRect area = best->availableGeometry();
    QRect shown = wanted;
    shown.setWidth(std::min(shown.width(), area.width()));
    shown.setHeight(std::min(shown.height(), area.height()));
    // Right and bottom go first, left and top last. On an area from 0 to 1919, a window 800 wide
    // at x 1800 ends at 2599 and moves to 1120. Since it is no wider than the area by now, the
    // left correction cannot push it out on the right again.
    if (shown.right() > area.right())
        shown.moveRight(area.right());
    if (shown.bottom() > area.bottom())
        shown.moveBottom(area.bottom());
    if (shown.left() < area.left())
        shown.moveLeft(area.left());
    if (shown.top() < area.top())
        shown.moveTop(area.top());
    return shown;
}

void ProfileFrame::storeGeometry()
{
    try {
        SettingsProfile profile(m_iniFileName);
        const bool minimized = isMinimized();
        const bool maximized = isMaximized();
        // The normal size, so that a maximized window comes back at its old
        // size when it is restored after the next start.
        const QRect normal = (minimized || maximized) ? normalGeometry() : geometry();
        if (m_restoreFlags & restoreSize) {
            profile.writeWindowSize(m_windowName,
                                    {normal.width(), normal.height(), minimized, maximized});
        }
        if ((m_restoreFlags & restorePosition) && !minimized && !maximized) {
            // pos() includes the window frame as move() does, while the size written above
            // excludes it as resize() does, so each value goes back through its matching call.
            const QPoint place = pos();
            profile.writeWindowPosition(m_windowName, {place.x(), place.y()});
        }
    } catch (const std::exception&) {
        // Geometry is a convenience: a profile that cannot be written must
        // not keep the window from closing.
    }
}
