#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGTERM and SIGINT (a desktop session logging out, Ctrl-C in a
// terminal) into closing the window, so that the window's end runs as if the
// person had closed it. The signal handler only writes a byte to a socket;
// the window thread reads it and closes the window.
class UnixSignalCloser : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalCloser(QWidget& window);
    ~UnixSignalCloser() override;

private:
    QWidget& m_window;
    QSocketNotifier* m_notifier = nullptr;
};
