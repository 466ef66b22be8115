#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Hands work from other threads (the sequencer thread, song workers) to the
// window thread. post() may be called from any thread; the work runs on the
// thread of the mailbox's parent, from its event loop, in the order posted.
//
// The work and what it carries pass through a queue under one mutex, and
// only a bare wake-up goes through Qt's event queue: whatever a worker built
// is published to the window thread by that mutex, visibly to race checkers.
class WindowMailbox : public QObject {
    Q_OBJECT
public:
    explicit WindowMailbox(QObject* parent) : QObject(parent) {}

    void post(std::function<void()> work);

private:
    Q_INVOKABLE void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
    bool m_wakeQueued = false;
};
