#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <string>

// A main window that takes its size, state and position from the INI file
// when it is made and stores them when it is closed. Restored geometry is
// kept on a screen that exists: a place stored on a larger or a second
// monitor never puts the window out of sight.
class ProfileFrame : public QMainWindow {
    Q_OBJECT
public:
    enum RestoreFlag { restoreSize = 1, restorePosition = 2 };

    ProfileFrame(std::string iniFileName, std::string windowName, int restoreFlags,
                 QWidget* parent = nullptr);

    const std::string& iniFileName() const noexcept { return m_iniFileName; }
    const std::string& windowName() const noexcept { return m_windowName; }

    // Writes size and state, and the position when the window is neither
    // minimized nor maximized. Failures are ignored.
    void storeGeometry();

    // The rectangle shown: `wanted` moved (and shrunk if need be) into the
    // available area of the screen it lies on most, or of the primary screen.
    static QRect clampedToScreens(const QRect& wanted);

private:
    void restoreGeometryFromProfile();

    std::string m_iniFileName;
    std::string m_windowName;
    int m_restoreFlags;
};
